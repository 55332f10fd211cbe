/*
 * Runs a table of byte strings through is_valid_utf8 and compares each verdict with the expected
 * one, using the label to name a failing row. Pairs of rows mark the edges: F4 8F BF BF is
 * accepted as the last code point, while F4 90 80 80, one past it, is refused.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorindel::core {
namespace {

using namespace std::string_view_literals;

struct Utf8Case {
  std::string_view bytes;
  bool valid;
  const char* what;
};

TEST(Utf8, AcceptsWellFormedAndRefusesEveryIllFormedKind) {
  // The sv suffix keeps each literal's full length, so "a\0b" is tested as three bytes; built from
  // a plain const char* the view would stop at the NUL.
  const Utf8Case cases[] = {
      {""sv, true, "empty"},
      {"plain ascii"sv, true, "ascii"},
      {"Caf\xC3\xA9"sv, true, "two-byte e-acute"},
      {"\xE2\x80\x94"sv, true, "three-byte em dash"},
      {"\xF0\x9F\x8E\xB5"sv, true, "four-byte musical note"},
      {"\xF4\x8F\xBF\xBF"sv, true, "U+10FFFF"},
      {"a\0b"sv, true, "NUL is a character"},
      {"Caf\xE9"sv, false, "Latin-1 byte"},
      {"\x80"sv, false, "stray continuation"},
      {"\xC0\x80"sv, false, "overlong NUL"},
      {"\xC1\xBF"sv, false, "overlong two-byte"},
      {"\xE0\x80\xAF"sv, false, "overlong three-byte"},
      {"\xF0\x80\x80\xAF"sv, false, "overlong four-byte"},
      {"\xED\xA0\x80"sv, false, "surrogate U+D800"},
      {"\xF4\x90\x80\x80"sv, false, "above U+10FFFF"},
      {"\xF5\x80\x80\x80"sv, false, "lead byte F5"},
      {"\xE2\x80"sv, false, "truncated at end"},
      {"\xE2\x80x"sv, false, "truncated before ascii"},
      {"\xFF"sv, false, "byte FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.what;
  }
}

}  // namespace
}  // namespace quorindel::core
