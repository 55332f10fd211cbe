#pragma once
// A file name the system holds but that is not valid text: Latin-1 bytes on
// Linux, an unpaired surrogate in a Windows (UTF-16) name.
//
//   tmp.write(testing::name_without_text(".wav"), bytes);

#include <filesystem>
#include <string>
#include <string_view>

namespace quorindel::testing {

inline std::filesystem::path name_without_text(std::string_view extension) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(1, static_cast<wchar_t>(0xD800)) +
                               std::filesystem::path(extension).wstring());
#else
  return std::filesystem::path("caf\xE9" + std::string(extension));
#endif
}

}  // namespace quorindel::testing
