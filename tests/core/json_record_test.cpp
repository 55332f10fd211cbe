// The typed JSON record rules, checked on a small two-level record.
#include "core/json_record.hpp"
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorindel::core {
namespace {

enum class Shape { Square, Round };
// One table serves both directions, so the names written and the names accepted cannot drift
// apart.
constexpr std::array<std::pair<std::string_view, Shape>, 2> kShapes{{{"Square", Shape::Square}, {"Round", Shape::Round}}};

struct Inner {
  std::uint32_t count = 0;
  float gain = 1.0f;
};

Json to_json_value(const Inner& v) { return RecordWriter().field("count", v.count).field("gain", v.gain).take(); }
void from_json_value(const Json& j, Inner& v) {
  // The order matters: in the array form a value belongs to the field at its position, so [2, 1]
  // reads as count 2 and gain 1.
  static constexpr std::array<std::string_view, 2> kFields{"count", "gain"};
  RecordReader r(j, "Inner", kFields);
  v.count = r.required<std::uint32_t>("count");
  // The default applies when the key is absent. A null that is present is still refused, as the
  // non-finite test below shows.
  v.gain = r.or_default<float>("gain", 1.0f);
}

struct Outer {
  std::string name;
  std::optional<std::uint64_t> id;
  std::vector<Inner> items;
  Shape shape = Shape::Square;
};

Json to_json_value(const Outer& v) {
  return RecordWriter()
      .field("name", v.name)
      .field("id", v.id)
      .field("items", v.items)
      .raw("shape", write_unit_enum(v.shape, kShapes))
      .take();
}
void from_json_value(const Json& j, Outer& v) {
  static constexpr std::array<std::string_view, 4> kFields{"name", "id", "items", "shape"};
  RecordReader r(j, "Outer", kFields);
  v.name = r.required<std::string>("name");
  // Both a missing key and an explicit null give an empty `id`, which matches the null the writer
  // puts out for an absent one.
  v.id = r.optional<std::uint64_t>("id");
  v.items = r.required<std::vector<Inner>>("items");
  const Json* shape = r.find("shape");
  // `missing` has to leave by throwing, since the next statement dereferences `shape`.
  if (shape == nullptr) r.missing("shape");
  v.shape = read_unit_enum(*shape, "Shape", kShapes);
}

TEST(JsonRecordWrite, KeysSortedFloatsWidenedNonFiniteNullAbsentNull) {
  // The record writes `name` first, yet the keys come out sorted. 0.3f is not exactly 0.3, and
  // widening it to double makes the difference visible as 0.30000001192092896.
  Outer o{"x", std::nullopt, {{3, 0.3f}, {1, std::numeric_limits<float>::infinity()}}, Shape::Round};
  EXPECT_EQ(write_json(o).dump(),
            R"({"id":null,"items":[{"count":3,"gain":0.30000001192092896},{"count":1,"gain":null}],"name":"x","shape":"Round"})");
}

TEST(JsonRecordWrite, PrettyLayout) {
  const Json j = parse_json(R"({"b": [1, 2], "a": {}, "c": []})");
  EXPECT_EQ(dump_pretty_exact(j), "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": []\n}");
}

// A row of the table; `error_part` is null for accepted texts and for syntax errors whose wording
// is left open.
struct Case {
  const char* text;
  bool accepted;
  const char* error_part;  // expected substring of the message when refused
};

class OuterReadTable : public ::testing::TestWithParam<Case> {};

TEST_P(OuterReadTable, AcceptsOrRefuses) {
  const Case& c = GetParam();
  // Syntax errors and record errors both arrive through this one result, so a single table can
  // hold both kinds.
  const Result<Outer> r = parse_json_as<Outer>(c.text);
  EXPECT_EQ(r.ok(), c.accepted) << c.text << " -> " << (r.ok() ? "" : r.error());
  if (!r.ok() && c.error_part != nullptr) {
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
}

// The rows come in two groups, accepted first. An integer may stand for a float, but 1.0 may not
// stand for an integer. 4294967296 is 2^32, the first value too large for u32. The array form must
// match the four fields of `Outer`, so lengths 5 and 2 are both refused.
INSTANTIATE_TEST_SUITE_P(
    Rules, OuterReadTable,
    ::testing::Values(
        Case{R"({"shape":"Round","items":[],"name":"a","id":5})", true, nullptr},  // any order
        Case{R"({"name":"a","items":[],"shape":"Square","zzz":[1,{"q":2}]})", true, nullptr},  // unknown ignored, id absent
        Case{R"(["a", null, [[2, 1]], "Round"])", true, nullptr},                 // array form, nested array form
        Case{R"({"name":"a","items":[{"count":1}],"shape":{"Round":null}})", true, nullptr},  // default + tagged unit
        Case{R"({"name":"a","items":[{"count":2,"gain":3}],"shape":"Round"})", true, nullptr},  // integer for float
        Case{R"({"items":[],"shape":"Round"})", false, "missing field `name`"},
        Case{R"({"name":"a","name":"b","items":[],"shape":"Round"})", false, "duplicate field `name`"},
        Case{R"({"name":"a","items":[{"count":1,"count":1}],"shape":"Round"})", false, "duplicate field `count`"},
        Case{R"({"name":5,"items":[],"shape":"Round"})", false, "expected a string"},
        Case{R"({"name":"a","items":[{"count":1.0}],"shape":"Round"})", false, "floating point"},
        Case{R"({"name":"a","items":[{"count":-1}],"shape":"Round"})", false, "expected u32"},
        Case{R"({"name":"a","items":[{"count":4294967296}],"shape":"Round"})", false, "expected u32"},
        Case{R"({"name":"a","items":[],"shape":"Oval"})", false, "unknown variant `Oval`"},
        Case{R"({"name":"a","items":[],"shape":{"Round":null,"Square":null}})", false, "single key"},
        Case{R"(["a", null, [], "Round", 7])", false, "invalid length 5"},
        Case{R"(["a", null])", false, "invalid length 2"},
        Case{"\xEF\xBB\xBF{\"name\":\"a\",\"items\":[],\"shape\":\"Round\"}", false, "line 1 column 1"},
        Case{R"({"name":"a","items":[],"shape":"Round"} x)", false, nullptr},
        Case{R"({"name":"a","items":[],"shape":"Round",})", false, nullptr}));

TEST(JsonRecordRead, RoundTripKeepsValues) {
  // 18446744073709551615 is the largest 64-bit unsigned value and has no exact double, so a detour
  // through floating point would show. -0.25f is exact in binary and can be compared with ==.
  Outer o{"é ✂", 18446744073709551615ull, {{7, -0.25f}}, Shape::Round};
  const Outer back = read_json<Outer>(parse_json(dump_pretty_exact(write_json(o))));
  EXPECT_EQ(back.name, o.name);
  EXPECT_EQ(back.id, o.id);
  // Fatal, because the lines below index the first item.
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0].count, 7u);
  EXPECT_EQ(back.items[0].gain, -0.25f);
  EXPECT_EQ(back.shape, Shape::Round);
}

TEST(JsonRecordRead, NullWrittenForNonFiniteDoesNotReadBack) {
  // The NaN gain is written as null, which does not count as a number when read, so such a record
  // is lost in a round trip.
  Inner i{1, std::nanf("")};
  EXPECT_FALSE(try_read_json<Inner>(write_json(i)).ok());
}

TEST(JsonParse, DepthLimitRefusesDeepNesting) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  // 200 levels pass under the default limit, so the refusal below comes from the lower `max_depth`
  // and not from the text.
  EXPECT_NO_THROW(parse_json(deep));
  EXPECT_THROW(parse_json(deep, {.max_depth = 128}), JsonError);
}

TEST(JsonParse, NumbersIgnoreCommaDecimalLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Calling `setlocale` with null only queries, and later calls may overwrite the string it
  // returns, so the name is copied before the locale changes.
  const std::string saved = old != nullptr ? old : "C";
  // A failed call leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  // In this locale the decimal sign is a comma, so a parser that follows it would stop at the
  // point and read 0.
  const Json j = parse_json("[0.5]");
  const std::string text = write_json(1.5f).dump();
  // Restored before the checks, so the comparisons and later tests run under the original locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(read_json<std::vector<float>>(j), std::vector<float>{0.5f});
  EXPECT_EQ(text, "1.5");
}

}  // namespace
}  // namespace quorindel::core
