// Tunings: degree and playback ratios, display texts, JSON form.
#include "model/tuning.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

// Checks how a tuning turns a scale degree into a frequency ratio, and how it is shown and stored.
// A tuning is one of two variants, equal divisions of the octave or a custom list of ratios with a
// period, and these two helpers build them. degree_to_ratio takes the degree as given, while
// playback_ratio adds the tuning's offset first. The JSON tests write a tuning, read it back and
// pin parts of the refusal messages.
Tuning equal(std::uint32_t divisions, std::int32_t offset = 0) { return Tuning::EqualDivisions{divisions, offset}; }
Tuning custom(std::vector<float> ratios, float period, std::int32_t offset = 0) {
  return Tuning::Custom{"Test", std::move(ratios), period, offset};
}

TEST(Tuning, DefaultIsTwelveEqualDivisionsWithoutOffset) {
  const Tuning t;
  // Asserted rather than expected, because the next line dereferences the pointer.
  ASSERT_NE(t.equal_divisions(), nullptr);
  EXPECT_EQ(t.equal_divisions()->divisions, 12u);
  EXPECT_EQ(t.offset(), 0);
  EXPECT_EQ(t, equal(12, 0));
  EXPECT_NE(t, equal(12, 1));
}

struct RatioCase {
  Tuning tuning;
  std::int32_t degree;
  float ratio;
};

TEST(Tuning, DegreeToRatio) {
  // Equal divisions give 2^(degree/divisions), so degree 7 of 12 is about 1.4983, and zero
  // divisions give 1.0 for any degree. A custom tuning splits the degree by floor division into a
  // repeat and an index, and the result is ratio[index] × period^repeat. For degree 4 of three
  // ratios that is repeat 1, index 1: 1.25 × 2 = 2.5. For degree -1 it is 1.5 × 2^-1 = 0.75;
  // division rounding toward zero would leave a negative index instead.
  const RatioCase cases[] = {
      {equal(12), 12, 2.0f},
      {equal(12), -12, 0.5f},
      {equal(12), 7, 1.4983071f},
      {equal(12), -1, 0.9438743f},
      {equal(12), 0, 1.0f},
      {equal(19), 1, 1.0371550f},
      {equal(0), 5, 1.0f},
      {equal(0), -7, 1.0f},
      {custom({}, 2.0f), 3, 1.0f},
      {custom({1.0f, 1.25f, 1.5f}, 2.0f), 4, 2.5f},    // second repeat, index 1
      {custom({1.0f, 1.25f, 1.5f}, 2.0f), -1, 0.75f},  // repeat −1, index 2
      {custom({1.0f, 1.25f, 1.5f}, 2.0f), -3, 0.5f},
      {custom({1.0f, 1.5f}, 3.0f), 2, 3.0f},
      {custom({1.0f, 1.5f}, 3.0f), 3, 4.5f},
      // Floor division holds at the bottom of the 32-bit range:
      // −2147483648 = 3 × −715827883 + 1, so index 1.
      {custom({1.0f, 2.0f, 3.0f}, 1.0f), std::numeric_limits<std::int32_t>::min(), 2.0f},
  };
  for (const RatioCase& c : cases) {
    // The comparison allows a few units in the last place, since computed powers need not round to
    // the literal.
    EXPECT_FLOAT_EQ(c.tuning.degree_to_ratio(c.degree), c.ratio) << c.tuning.display_text() << " degree " << c.degree;
  }
}

TEST(Tuning, PlaybackRatioAddsOffsetWrappingIn32Bits) {
  // 9 + 3 = 12, a full octave; in the next line -3 + 3 = 0 gives the base ratio.
  EXPECT_EQ(equal(12, 3).playback_ratio(9), 2.0f);
  EXPECT_EQ(equal(12, 3).playback_ratio(-3), 1.0f);
  EXPECT_EQ(custom({1.0f, 1.5f}, 2.0f, 1).playback_ratio(0), 1.5f);
  // INT32_MAX + 1 wraps to INT32_MIN (index 1 → 2.0); without the wrap the
  // degree would be 2^31 (index 2 → 3.0).
  const Tuning wrapping = custom({1.0f, 2.0f, 3.0f}, 1.0f, std::numeric_limits<std::int32_t>::max());
  // A period of 1 keeps the huge negative repeat from changing the result, so only the index
  // decides.
  EXPECT_EQ(wrapping.playback_ratio(1), 2.0f);
}

TEST(Tuning, DisplayText) {
  EXPECT_EQ(equal(19).display_text(), "Equal 19");
  // The number in the text is the count of ratios, here 7.
  Tuning::Custom just{"Just", {1.0f, 1.125f, 1.25f, 1.333f, 1.5f, 1.667f, 1.875f}, 2.0f, 0};
  EXPECT_EQ(Tuning{just}.display_text(), "Just (7°)");
}

TEST(TuningJson, WritesTaggedObjectsWithSortedKeys) {
  EXPECT_EQ(core::write_json(equal(19, -2)).dump(), R"({"EqualDivisions":{"divisions":19,"offset":-2}})");
  EXPECT_EQ(core::write_json(Tuning{Tuning::Custom{"Just", {1.0f, 1.25f}, 2.0f, 1}}).dump(),
            R"({"Custom":{"name":"Just","offset":1,"period":2.0,"ratios":[1.0,1.25]}})");
}

TEST(TuningJson, RoundTripsBothVariants) {
  // 0.3 has no exact binary form, so the written text needs enough digits to give back the same
  // float. Zero divisions, an empty ratio list and ratios out of ascending order are all stored
  // unchanged.
  for (const Tuning& t : {equal(31, 7), equal(0), custom({1.0f, 0.3f, 1.5f}, 3.0f, -4), custom({}, 2.0f)}) {
    const auto back = core::parse_json_as<Tuning>(core::write_json(t).dump());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, t);
  }
}

TEST(TuningJson, ReadsAnyKeyOrderIgnoresUnknownKeysAcceptsIntegerFloats) {
  const auto t = core::parse_json_as<Tuning>(
      R"({"Custom": {"period": 2, "ratios": [1, 1.5], "extra": true, "offset": 0, "name": "Fifths"}})");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(*t, (Tuning{Tuning::Custom{"Fifths", {1.0f, 1.5f}, 2.0f, 0}}));
}

// Only a part of the message is compared, so the wording around it may change.
struct Refusal {
  const char* text;
  const char* message_part;
};

TEST(TuningJson, Refusals) {
  // The outer object must hold exactly one key, the variant's name. Unknown keys inside a variant
  // are ignored, but missing or repeated fields are errors.
  const Refusal cases[] = {
      {R"({"EqualDivisions": {"divisions": 12}})", "missing field `offset`"},
      {R"("EqualDivisions")", "expected struct variant"},
      {R"({})", "single key"},
      {R"({"EqualDivisions": {"divisions": 12, "offset": 0}, "Custom": {}})", "single key"},
      {R"({"Pythagorean": {"divisions": 12, "offset": 0}})", "unknown variant `Pythagorean`"},
      {R"({"Custom": {"name": "x", "ratios": [1, "a"], "period": 2, "offset": 0}})", "invalid type"},
      {R"({"Custom": {"name": "x", "ratios": [1], "offset": 0}})", "missing field `period`"},
      {R"({"EqualDivisions": {"divisions": -1, "offset": 0}})", "expected u32"},
      {R"({"EqualDivisions": {"divisions": 12, "offset": 0, "offset": 1}})", "duplicate field `offset`"},
      {R"({"EqualDivisions": null})", "invalid type"},
      {R"(12)", "invalid type"},
  };
  for (const Refusal& c : cases) {
    const auto t = core::parse_json_as<Tuning>(c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_NE(t.error().find(c.message_part), std::string::npos) << c.text << " -> " << t.error();
  }
}

TEST(TuningJson, AbsentOptionalOverrideIsNull) {
  // An absent tuning is written as null and read back as absent, not as the default twelve
  // divisions.
  EXPECT_EQ(core::write_json(std::optional<Tuning>{}).dump(), "null");
  const auto back = core::parse_json_as<std::optional<Tuning>>("null");
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->has_value());
}

}  // namespace
}  // namespace quorindel::model
