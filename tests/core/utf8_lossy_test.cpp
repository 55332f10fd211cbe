#include "core/utf8_lossy.hpp"

#include <gtest/gtest.h>

namespace quorindel::core {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"Caf\xC3\xA9 \xF0\x9F\x8E\xB9", "Caf\xC3\xA9 \xF0\x9F\x8E\xB9"},  // valid text unchanged
      {"caf\xE9.wav", "caf" + r + ".wav"},                                // Latin-1 byte
      {"a\xE2\x82" "b", "a" + r + "b"},                                   // truncated 3-byte: one
      {"\xE2\x82", r},                                                    // truncated at the end
      {"\xF0\x80", r + r},                                                // F0 80 is no valid prefix
      {"\xC0\x80", r + r},                                                // overlong lead refused
      {"\xED\xA0\x80", r + r + r},                                        // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                                // above U+10FFFF
      {"\x80\x80", r + r},                                                // stray continuations
      {"\xF0\x9F\x8E", r},                                                // truncated 4-byte
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(std::string(c.in));
}

}  // namespace
}  // namespace quorindel::core
