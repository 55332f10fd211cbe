#pragma once
// Symbolic links in tests. The C++ library of the Windows build cannot make
// or follow them (std::filesystem reports "Function not implemented"), so
// tests that need one are skipped there:
//
//   if (const char* why = testing::no_symbolic_links()) GTEST_SKIP() << why;

namespace quorindel::testing {

// Why symbolic links cannot be used here, or nullptr where they can.
inline const char* no_symbolic_links() {
#ifdef _WIN32
  return "the Windows build's C++ library cannot make or follow symbolic links";
#else
  return nullptr;
#endif
}

}  // namespace quorindel::testing
