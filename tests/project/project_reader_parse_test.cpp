// The reader parses with repeated keys unmarked, which takes parse_json's fast
// path. That path must give exactly what the general parser gives — the same
// value with the same number kinds, or a failure — on tricky texts and on
// thousands of damaged copies of a real project file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "core/utf8.hpp"
#include "project/project_roundtrip_documents.hpp"
#include "project/project_writer.hpp"

namespace quorindel::project {
namespace {

using core::Json;

// Same kind at every level (unsigned, signed and float apart; -0.0 apart from 0.0).
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (!same(a[k], b[k])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !same(ia.value(), ib.value())) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return x == y && std::signbit(x) == std::signbit(y);
  }
  return a == b;
}

// The general parser's verdict: nlohmann's own, without callbacks.
std::optional<Json> general(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> reader_parse(const std::string& text, int max_depth = 0) {
  try {
    return core::parse_json(text, {.max_depth = max_depth, .mark_repeated_keys = false});
  } catch (const core::JsonError&) {
    return std::nullopt;
  }
}

void expect_same_verdict(const std::string& text) {
  if (text.starts_with("\xEF\xBB\xBF")) return;  // refused by parse_json, skipped by nlohmann
  const auto want = general(text);
  const auto got = reader_parse(text);
  ASSERT_EQ(got.has_value(), want.has_value()) << text;
  if (want) {
    EXPECT_TRUE(same(*got, *want)) << text << "\n got " << got->dump() << "\n want " << want->dump();
  }
}

TEST(ProjectReaderParse, TrickyTextsParseAsTheGeneralParserParsesThem) {
  const char* texts[] = {
      // numbers: kinds, limits, forms
      "0", "-0", "-0.0", "0.0", "1", "-1", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "1e2", "1E2", "1e+2", "1e-2", "1.5e-7", "5e-324", "1e-400", "1e400", "-1e400",
      "0.30000001192092896", "0.1", "123456789012345678901234567890", "2.2250738585072011e-308", "01", "1.", ".5",
      "-", "+1", "1e", "1e+", "0x10", "1.0e", "9007199254740993", "4.9406564584124654e-324",
      // strings and escapes
      R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0000\u001f\u00e9\u20AC")", R"("\ud83c\udfb5")",
      R"("\ud83c")", R"("\udfb5")", R"("\ud83cx")", R"("\u12")", R"("\x")", "\"tab\there\"", "\"caf\xC3\xA9\"",
      "\"caf\xE9\"", "\"\x7F\"", "\"unterminated",
      // literals and containers
      "true", "false", "null", "tru", "nul", "[]", "{}", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{1: 2}",
      "[1 2]", "{\"a\": 1, \"a\": [2]}", "{\"b\": {}, \"a\": {\"x\": null}}", " \t\r\n[ 1 , { } ] \n",
      "[1] x", "[1]]", "", " ", "[", "{\"a\"", "/* c */ 1",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    expect_same_verdict(text);
  }
}

// The index the reader's "invalid utf-8 sequence from index {}" names.
TEST(ProjectReaderParse, FirstInvalidUtf8Byte) {
  EXPECT_EQ(core::first_invalid_utf8("Caf\xE9!"), 3u);
  EXPECT_EQ(core::first_invalid_utf8("ab\xE2\x82"), 2u);
  EXPECT_EQ(core::first_invalid_utf8("twelve bytes\xC0\x80"), 12u);  // overlong, after an ASCII run
  EXPECT_EQ(core::first_invalid_utf8("\xF0\x9F\x8E\xB5 fine"), std::nullopt);
}

TEST(ProjectReaderParse, NestingLimitIsTheSameOnBothPaths) {
  for (int levels : {1, 2, 63, 64, 65}) {
    const std::string text = std::string(levels, '[') + std::string(levels, ']');
    EXPECT_EQ(reader_parse(text, 64).has_value(), levels <= 64) << levels;
    EXPECT_EQ(reader_parse(text, 0).has_value(), true) << levels;
  }
  const auto error = [](const std::string& text) {
    try {
      core::parse_json(text, {.max_depth = 3, .mark_repeated_keys = false});
    } catch (const core::JsonError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(error("[[[[]]]]"), "recursion limit exceeded at line 1, column 4");
  EXPECT_EQ(error("[\"[[[\", {\"a\": [\n  [[]]]}]"), "recursion limit exceeded at line 2, column 3");
  EXPECT_TRUE(error("[[[1,]]]").starts_with("[json.exception.parse_error.101] parse error at line 1, column 6"))
      << error("[[[1,]]]");
}

// Damaged copies of a real project: single bytes replaced, removed or doubled
// at pseudo-random places (fixed seed), each judged like the general parser.
TEST(ProjectReaderParse, DamagedProjectFilesGetTheSameVerdict) {
  const std::string text = project_text(testdocs::every_shape_document()).value();
  expect_same_verdict(text);
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  const std::string alphabet = "{}[],:\"\\ -+.0123456789eEtfnulx\xC3\xE9\n";
  int accepted = 0;
  for (int k = 0; k < 1000; ++k) {
    std::string damaged = text;
    const std::size_t at = next() % damaged.size();
    switch (next() % 3) {
      case 0: damaged[at] = alphabet[next() % alphabet.size()]; break;
      case 1: damaged.erase(at, 1); break;
      default: damaged.insert(at, 1, damaged[at]); break;
    }
    const auto want = general(damaged);
    const auto got = reader_parse(damaged);
    ASSERT_EQ(got.has_value(), want.has_value()) << "damage " << k << " at byte " << at;
    if (want) {
      ++accepted;
      ASSERT_TRUE(same(*got, *want)) << "damage " << k << " at byte " << at;
    }
  }
  EXPECT_GT(accepted, 30);  // the corpus exercises both verdicts
}

}  // namespace
}  // namespace quorindel::project
