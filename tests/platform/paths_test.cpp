/*
 * Checks the path helpers in three ways: conversion to and from UTF-8 text, equality by
 * components, and the order used for sorting. Equality and order are tested together: two paths
 * that count as the same must not be less than each other in either direction, the consistency
 * std::sort needs from PathLess. The names without a text form differ by platform, because a
 * native path is UTF-16 on Windows and plain bytes elsewhere.
 */
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quorindel::platform {
namespace {

namespace fs = std::filesystem;

TEST(PathText, ValidUtf8RoundTripsAndInvalidBytesHaveNoText) {
  for (const char* text : {"", "song.quorindel", "/home/ana/Caf\xC3\xA9/\xE2\x80\x94.quorindel",
                           "a//b", "with \"quote\" and \\"}) {
    const auto back = path_to_utf8(path_from_utf8(text));
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, text);
  }
#ifdef _WIN32
  // A Windows name is UTF-16: one with a lone surrogate has no UTF-8 form.
  EXPECT_FALSE(path_to_utf8(fs::path(L"C:\\music\\caf\xD800.quorindel")).has_value());
  EXPECT_FALSE(path_to_utf8(fs::path(L"\xDC00")).has_value());
#else
  // 0xE9 announces a three-byte UTF-8 sequence, but a '.' follows it. The bytes on the next line
  // have the right shape yet encode the surrogate U+D800, which UTF-8 forbids.
  EXPECT_FALSE(path_to_utf8(fs::path("/music/caf\xE9.quorindel")).has_value());
  EXPECT_FALSE(path_to_utf8(fs::path("\xED\xA0\x80")).has_value());
#endif
}

TEST(PathComponents, SeparatorsAndDotsDoNotMakeADifferentPath) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"a/b", "a/b", true},
      {"a//b", "a/b", true},
      {"/a///b", "/a/b", true},
      {"a/b/", "a/b", true},
      {"a/./b", "a/b", true},
      {"a/b/.", "a/b", true},
      {"./a", "a", false},
      {"A/b", "a/b", false},
      {"a/../b", "b", false},
      {"/a", "a", false},
#ifdef _WIN32
      {"a\\b", "a/b", true},  // either separator on Windows
#else
      {"a\\b", "a/b", false},  // a backslash is a name character on Linux
#endif
      {"", "", true},
      {"", ".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " vs " << c.a;
    if (c.same) {
      EXPECT_FALSE(path_less(c.a, c.b)) << c.a << " vs " << c.b;
      EXPECT_FALSE(path_less(c.b, c.a)) << c.b << " vs " << c.a;
    }
  }
}

TEST(PathComponents, OrderIsByComponentThenByUnsignedBytes) {
  // Plain string order would put "a-b/x.wav" first ('-' < '/').
  EXPECT_TRUE(path_less("a/x.wav", "a-b/x.wav"));
  EXPECT_FALSE(path_less("a-b/x.wav", "a/x.wav"));
  // A prefix sorts first; case and high bytes order by byte value.
  EXPECT_TRUE(path_less("a", "a/b"));
  EXPECT_TRUE(path_less("B.wav", "a.wav"));
  EXPECT_TRUE(path_less("z.wav", "\xC3\xA9.wav"));

  // The component after "s" decides here: "a" is a prefix of "a-b" and "a.wav" and so comes first,
  // then '-' (0x2D) sorts before '.' (0x2E).
  std::vector<fs::path> paths{"/s/c.wav", "/s/b/a.wav", "/s/a.wav", "/s/a-b/x.wav", "/s/a/x.wav"};
  std::sort(paths.begin(), paths.end(), PathLess{});
  const std::vector<fs::path> expected{"/s/a/x.wav", "/s/a-b/x.wav", "/s/a.wav", "/s/b/a.wav",
                                       "/s/c.wav"};
  ASSERT_EQ(paths.size(), expected.size());
  // Compares the native text, since fs::path's own == would also accept a different spelling such
  // as doubled separators.
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(paths[i].native(), expected[i].native());
}

}  // namespace
}  // namespace quorindel::platform
