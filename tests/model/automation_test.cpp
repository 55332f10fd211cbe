// Automation lanes: evaluation (against a literal reference of the rule),
// the pattern and playlist rules, and the JSON forms.
#include "model/automation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/json_record.hpp"
#include "core/numeric.hpp"

namespace quorindel::model {
namespace {

using Points = std::vector<AutomationPoint>;
// Tests automation from the single lane up to the lanes bound to targets in a playlist. Lane
// evaluation is checked first by worked cases and then against a plain reference on random lanes.
// Pattern tests apply a lane value to a volume or to one effect slot, and playlist tests look up
// the lane for a target before using it. The JSON tests hold the written text fixed and list the
// forms that must fail.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The rule as written: a stably sorted copy (NaN beats last), endpoints, the
// first pair around t, a clamp.
float reference_value_at(const Points& stored, float t) {
  // A lane without points reads as 1.0, so multiplying by it leaves a level as it was.
  if (stored.empty()) return 1.0f;
  Points p = stored;
  // Stability keeps points on the same beat in stored order, which decides the value after a jump.
  // The total order gives NaN beats a place, where a plain less-than would break the ordering that
  // sorting requires.
  std::stable_sort(p.begin(), p.end(), [](const AutomationPoint& a, const AutomationPoint& b) {
    return core::FloatTotalLess{}(a.beat, b.beat);
  });
  // Both endpoint tests are false when t or the beat compared is NaN, so such input falls through
  // to the loop.
  if (t <= p.front().beat) return core::clamp_finite(p.front().value, 0.0f, 1.0f);
  if (t >= p.back().beat) return core::clamp_finite(p.back().value, 0.0f, 1.0f);
  // The first matching pair wins. With points at beats 0, 2, 2 and 4, t = 2 already matches the
  // pair 0 to 2, so the earlier of the two tied points gives the value.
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const AutomationPoint& a = p[i];
    const AutomationPoint& b = p[i + 1];
    if (a.beat <= t && t <= b.beat) {
      // The clamp follows the interpolation, and that order shows in the result. From -0.5 at beat
      // 0 to 0.5 at beat 4, t = 1 gives -0.25 and reads 0, whereas clamping the points first would
      // give 0.125. The lower bound on the divisor keeps it above zero.
      const float v = a.value + (b.value - a.value) * (t - a.beat) / std::fmax(b.beat - a.beat, 1e-6f);
      return core::clamp_finite(v, 0.0f, 1.0f);
    }
  }
  // Reached when no pair encloses t, as with a NaN t or when the next beat is NaN. Points at 0 and
  // NaN with t = 1 end here.
  return 1.0f;
}

TEST(AutomationLaneValueAt, WorkedCases) {
  struct Case {
    Points points;
    float t;
    float expected;
  };
  // The tied cases show why stored order matters. At t = 3 the line starts from the later-stored
  // point at beat 2: from 0.8 to 1.0 it reads 0.9, and with the two swapped it runs from 0.2 to
  // 1.0 and reads 0.6.
  const Case cases[] = {
      {{}, 0.0f, 1.0f},
      {{}, -7.0f, 1.0f},
      {{{2.0f, 0.3f}}, -10.0f, 0.3f},
      {{{2.0f, 0.3f}}, 2.0f, 0.3f},
      {{{2.0f, 0.3f}}, 100.0f, 0.3f},
      {{{0.0f, 0.0f}, {4.0f, 1.0f}}, 1.0f, 0.25f},
      {{{0.0f, 0.0f}, {4.0f, 1.0f}}, -1.0f, 0.0f},
      {{{0.0f, 0.0f}, {4.0f, 1.0f}}, 5.0f, 1.0f},
      {{{4.0f, 1.0f}, {0.0f, 0.0f}}, 1.0f, 0.25f},  // stored out of order
      {{{4.0f, 1.0f}, {0.0f, 0.0f}}, -1.0f, 0.0f},
      {{{4.0f, 1.0f}, {0.0f, 0.0f}}, 5.0f, 1.0f},
      {{{0.0f, 1.5f}}, 3.0f, 1.0f},                   // values clamp to 0..1
      {{{0.0f, 0.0f}, {4.0f, 1.5f}}, 3.0f, 1.0f},
      {{{0.0f, -0.5f}, {4.0f, 0.5f}}, 1.0f, 0.0f},
      {{{2.0f, 0.2f}, {2.0f, 0.8f}}, 2.0f, 0.2f},    // two points at one beat
      {{{2.0f, 0.2f}, {2.0f, 0.8f}}, 1.0f, 0.2f},
      {{{2.0f, 0.2f}, {2.0f, 0.8f}}, 3.0f, 0.8f},
      {{{0.0f, 0.0f}, {2.0f, 0.2f}, {2.0f, 0.8f}, {4.0f, 1.0f}}, 2.0f, 0.2f},
      {{{0.0f, 0.0f}, {2.0f, 0.2f}, {2.0f, 0.8f}, {4.0f, 1.0f}}, 3.0f, 0.9f},
      {{{4.0f, 1.0f}, {2.0f, 0.2f}, {0.0f, 0.0f}, {2.0f, 0.8f}}, 3.0f, 0.9f},  // ties keep stored order
      {{{4.0f, 1.0f}, {2.0f, 0.8f}, {0.0f, 0.0f}, {2.0f, 0.2f}}, 3.0f, 0.6f},
      {{{0.0f, 0.0f}, {4.0f, 1.0f}}, kNaN, 1.0f},     // a NaN beat compares with nothing
      {{{kNaN, 0.5f}}, 1.0f, 1.0f},
      {{{0.0f, 0.2f}, {kNaN, 0.5f}}, -1.0f, 0.2f},    // NaN beats count as last
      {{{0.0f, 0.2f}, {kNaN, 0.5f}}, 1.0f, 1.0f},
      {{{-kInf, 0.0f}, {4.0f, 1.0f}}, 1.0f, 0.0f},    // inf/inf: a NaN result reads 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.t) + " over " + core::write_json(AutomationLane{c.points}).dump());
    const AutomationLane lane{c.points};
    EXPECT_FLOAT_EQ(lane.value_at(c.t), c.expected);
  }
}

TEST(AutomationLaneValueAt, AgreesWithTheReferenceOnRandomLanes) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> size(1, 12), beat(0, 16), chance(0, 99);
  // Values reach beyond 0..1 on both sides so that the random lanes exercise the clamp as well.
  std::uniform_real_distribution<float> value(-0.25f, 1.25f);
  for (int trial = 0; trial < 2000; ++trial) {
    Points points;
    const int n = size(rng);
    for (int i = 0; i < n; ++i) {
      // Beats on a coarse grid so ties are common; a few NaN beats.
      const float b = chance(rng) < 3 ? kNaN : static_cast<float>(beat(rng)) * 0.5f;
      points.push_back({b, value(rng)});
    }
    // About half the lanes are stored sorted and the rest as drawn, so value_at is compared on
    // both kinds of input.
    if (chance(rng) < 50) {
      std::stable_sort(points.begin(), points.end(), [](const AutomationPoint& a, const AutomationPoint& b) {
        return core::FloatTotalLess{}(a.beat, b.beat);
      });
    }
    const AutomationLane lane{points};
    // Steps of 0.125 are exact in binary, so t lands exactly on the half-beat grid and hits the
    // ties. The range starts one beat before the lowest possible point and ends one beat after the
    // highest.
    for (float t = -1.0f; t <= 9.0f; t += 0.125f) {
      // The comparison is exact, not approximate. Reordering the arithmetic in value_at may change
      // the last bit and fail here even if the formula is equivalent.
      ASSERT_EQ(lane.value_at(t), reference_value_at(points, t))
          << "t=" << t << " lane " << core::write_json(lane).dump();
    }
  }
}

TEST(PatternAutomationVolume, EmptyLanePassesBaseThrough) {
  PatternAutomation a;
  EXPECT_EQ(a.apply_volume(3.0f, 1.0f), 3.0f);  // unchanged, not clamped
  a.volume.points = {{0.0f, 1.0f}};
  // Once the lane has a point, the product is limited: 3.0 x 1.0 becomes 2.0. The empty lane above
  // returned 3.0 untouched.
  EXPECT_EQ(a.apply_volume(3.0f, 1.0f), 2.0f);
  a.volume.points = {{0.0f, 0.0f}, {4.0f, 1.0f}};
  EXPECT_EQ(a.apply_volume(0.8f, 2.0f), 0.4f);
}

// A single point holds its value at every beat, so v is what the effect lane reads whatever beat
// is asked for.
EffectChain automate(const EffectChain& chain, float v) {
  PatternAutomation a;
  a.fx_param.points = {{0.0f, v}};
  return a.automate_effects(chain, 0.0f);
}

TEST(PatternAutomationEffects, DrivesTheFirstEnabledSlot) {
  const EffectChain chain{{EffectKind::Reverb{0.7f, 0.4f, 0.5f}, false, {}},
                          {EffectKind::Gain{1.5f}, true, {}},
                          {EffectKind::Gain{1.5f}, true, {}}};
  // The disabled reverb is passed over without using up the automation. The first enabled gain
  // becomes 1.5 x 2 x 1.0 = 3.0, and the equal gain after it stays as stored.
  const EffectChain out = automate(chain, 1.0f);
  EXPECT_EQ(out[0], chain[0]);
  EXPECT_EQ(out[1].kind, EffectKind{EffectKind::Gain{3.0f}});
  EXPECT_EQ(out[2], chain[2]);

  const EffectChain none_enabled{{EffectKind::Gain{1.5f}, false, {}}};
  EXPECT_EQ(automate(none_enabled, 0.0f), none_enabled);
  EXPECT_EQ(PatternAutomation{}.automate_effects(chain, 0.0f), chain);  // empty fx lane
}

TEST(PatternAutomationEffects, RulePerKindWithClamps) {
  struct Case {
    EffectKind stored;
    float v;
    EffectKind expected;
  };
  // Low-pass cutoff scales by 0.25 + 0.75 v, so 1000 at 0.5 gives 625, and 40 at 0 gives 10,
  // raised to 20. Gain scales by 2 v, which makes 0.5 the neutral position: 3.0 at 1 gives 6, cut
  // to 4. The wet amounts scale by v itself, so they reach the stored value only at 1. The ducker
  // stays unchanged even at 0.
  const Case cases[] = {
      {EffectKind::LowPass{1000.0f, 0.2f}, 0.0f, EffectKind::LowPass{250.0f, 0.2f}},
      {EffectKind::LowPass{40.0f, 0.2f}, 0.0f, EffectKind::LowPass{20.0f, 0.2f}},
      {EffectKind::LowPass{1000.0f, 0.2f}, 0.5f, EffectKind::LowPass{625.0f, 0.2f}},
      {EffectKind::LowPass{19000.0f, 0.2f}, 1.0f, EffectKind::LowPass{19000.0f, 0.2f}},
      {EffectKind::Gain{1.5f}, 0.5f, EffectKind::Gain{1.5f}},
      {EffectKind::Gain{3.0f}, 1.0f, EffectKind::Gain{4.0f}},
      {EffectKind::Gain{-1.0f}, 1.0f, EffectKind::Gain{0.0f}},
      {EffectKind::Delay{180.0f, 0.3f, 0.4f, true, 2.0f}, 0.5f, EffectKind::Delay{180.0f, 0.3f, 0.2f, true, 2.0f}},
      {EffectKind::Distortion{1.8f, 0.5f}, 0.5f, EffectKind::Distortion{1.8f, 0.25f}},
      {EffectKind::Reverb{0.7f, 0.4f, 1.5f}, 1.0f, EffectKind::Reverb{0.7f, 0.4f, 1.0f}},
      {EffectKind::Chorus{0.8f, 6.0f, 0.4f}, 0.0f, EffectKind::Chorus{0.8f, 6.0f, 0.0f}},
      {EffectKind::Eq3{1.0f, 4.0f, 2.0f, 900.0f}, 0.5f, EffectKind::Eq3{1.0f, 4.0f, 2.0f, 900.0f}},
      {EffectKind::Eq3{1.0f, 10.0f, 2.0f, 900.0f}, 1.0f, EffectKind::Eq3{1.0f, 12.0f, 2.0f, 900.0f}},
      {EffectKind::Eq3{1.0f, -10.0f, 2.0f, 900.0f}, 1.0f, EffectKind::Eq3{1.0f, -12.0f, 2.0f, 900.0f}},
      {EffectKind::Compressor{0.25f, 4.0f, 5.0f, 80.0f, 2.0f}, 0.5f, EffectKind::Compressor{0.25f, 4.0f, 5.0f, 80.0f, 2.0f}},
      {EffectKind::Compressor{0.25f, 4.0f, 5.0f, 80.0f, 0.6f}, 0.0f, EffectKind::Compressor{0.25f, 4.0f, 5.0f, 80.0f, 0.5f}},
      {EffectKind::SidechainDucker{0.2f, 0.8f, 5.0f, 120.0f}, 0.0f, EffectKind::SidechainDucker{0.2f, 0.8f, 5.0f, 120.0f}},
      {EffectKind::Autotune{}, 0.5f,
       EffectKind::Autotune{50.0f, 50.0f, 8.0f, 0.75f, 0.0f, AutotuneSnapMode::ScaleOnly, 440.0f, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(core::write_json(c.stored).dump() + " at " + std::to_string(c.v));
    // The slot carries a side-chain source other than an empty one so that the checks below can
    // show that only the effect's kind is rewritten.
    const EffectChain out = automate({{c.stored, true, SidechainSource::Master{}}}, c.v);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, c.expected);
    EXPECT_TRUE(out[0].enabled);
    EXPECT_EQ(out[0].sidechain_source, SidechainSource{SidechainSource::Master{}});
  }
}

TEST(PlaylistAutomationLookups, FirstMatchingBindingWins) {
  using T = AutomationTarget;
  PlaylistAutomation a;
  EXPECT_FALSE(a.has_master_lane());
  // With no lane bound, volumes return the base as given, even 5.0, while a plugin parameter
  // returns nothing because there is no base to fall back on.
  EXPECT_EQ(a.master_volume_at(1.0f, 0.7f), 0.7f);
  EXPECT_EQ(a.instrument_volume_at(3, 1.0f, 5.0f), 5.0f);
  EXPECT_EQ(a.plugin_param_at(3, 0, 9, 1.0f), std::nullopt);

  // Duplicate targets carry different values, so a lookup that took the last match would show up:
  // the master would read 1.0 instead of 0.5, and the parameter 0.9 instead of 0.25.
  a.lanes = {
      {"m1", T::MasterVolume{}, {{{0.0f, 0.5f}}}},
      {"m2", T::MasterVolume{}, {{{0.0f, 1.0f}}}},
      {"vol3", T::InstrumentVolume{3}, {}},                       // empty lane: reads 1.0
      {"p", T::PluginParam{4, 1, 9}, {{{0.0f, 0.0f}, {4.0f, 1.0f}}}},
      {"p-later", T::PluginParam{4, 1, 9}, {{{0.0f, 0.9f}}}},
      {"p-empty", T::PluginParam{5, 0, 2}, {}},
  };
  EXPECT_TRUE(a.has_master_lane());
  EXPECT_EQ(a.master_volume_at(1.0f, 1.0f), 0.5f);   // only the first master lane counts
  EXPECT_EQ(a.instrument_volume_at(3, 1.0f, 3.0f), 2.0f);  // base passed through, clamped
  // Instrument 7 has no lane, so 3.0 comes back unlimited, whereas the bound but empty lane of
  // instrument 3 limits it to 2.0.
  EXPECT_EQ(a.instrument_volume_at(7, 1.0f, 3.0f), 3.0f);
  EXPECT_EQ(a.plugin_param_at(4, 1, 9, 1.0f), 0.25f);
  EXPECT_EQ(a.plugin_param_at(4, 0, 9, 1.0f), std::nullopt);  // slot 1's lane does not answer for slot 0
  EXPECT_EQ(a.plugin_param_at(4, 1, 8, 1.0f), std::nullopt);
  // A bound lane without points still answers, with 1.0. Only a missing binding gives no value.
  EXPECT_EQ(a.plugin_param_at(5, 0, 2, 1.0f), 1.0f);
  // Volume and plugin parameter lanes both count, even when empty. Instrument 0 has neither, and
  // the master lanes do not make it affected.
  EXPECT_TRUE(a.affects_instrument(3));
  EXPECT_TRUE(a.affects_instrument(4));
  EXPECT_TRUE(a.affects_instrument(5));
  EXPECT_FALSE(a.affects_instrument(0));
}

TEST(AutomationJson, WrittenFormsAndRoundTrip) {
  PlaylistAutomation a;
  // The parameter id 4000000000 is above the signed 32-bit limit of 2147483647, so it would not
  // survive a signed type on the way.
  a.lanes = {{"Master", AutomationTarget::MasterVolume{}, {{{0.0f, 0.3f}}}},
             {"Vol", AutomationTarget::InstrumentVolume{3}, {}},
             {"Cut", AutomationTarget::PluginParam{2, 1, 4000000000u}, {{{1.5f, 1.0f}}}}};
  // Floats are written widened to double, so 0.3f appears as 0.30000001192092896 and narrows back
  // to the same float. A target without data is a bare string, and one with data is an object
  // holding a single key.
  EXPECT_EQ(core::write_json(a).dump(),
            R"({"lanes":[)"
            R"({"lane":{"points":[{"beat":0.0,"value":0.30000001192092896}]},"name":"Master","target":"master_volume"},)"
            R"({"lane":{"points":[]},"name":"Vol","target":{"instrument_volume":{"instrument_id":3}}},)"
            R"({"lane":{"points":[{"beat":1.5,"value":1.0}]},"name":"Cut",)"
            R"("target":{"plugin_param":{"instrument_id":2,"param_id":4000000000,"slot_index":1}}}]})");
  EXPECT_EQ(*core::parse_json_as<PlaylistAutomation>(core::write_json(a).dump()), a);

  // Initialisers and the array form put volume first, but the written object sorts its keys and
  // starts with fx_param.
  const PatternAutomation p{{{{1.0f, 0.5f}}}, {}};
  EXPECT_EQ(core::write_json(p).dump(), R"({"fx_param":{"points":[]},"volume":{"points":[{"beat":1.0,"value":0.5}]}})");
  EXPECT_EQ(*core::parse_json_as<PatternAutomation>(core::write_json(p).dump()), p);
  // Array forms of records; integers for floats.
  EXPECT_EQ(*core::parse_json_as<PatternAutomation>(R"([[[[1, 0.5]]], [[]]])"), p);
  // Array and object forms may be mixed: the binding is positional (name, target, lane) while the
  // lane inside it is an object.
  EXPECT_EQ(*core::parse_json_as<AutomationLaneBinding>(R"(["x", "master_volume", {"points": []}])"),
            (AutomationLaneBinding{"x", AutomationTarget::MasterVolume{}, {}}));
}

TEST(AutomationJson, TargetsAndMissingKeysFail) {
  EXPECT_EQ(*core::parse_json_as<AutomationTarget>(R"("master_volume")"), AutomationTarget{AutomationTarget::MasterVolume{}});
  EXPECT_EQ(*core::parse_json_as<AutomationTarget>(R"({"instrument_volume": {"instrument_id": 3}})"),
            AutomationTarget{AutomationTarget::InstrumentVolume{3}});
  // A target that needs data cannot be a bare string, and master_volume cannot be an object. The
  // data itself must be an object with all its keys, so [3] fails although other records accept
  // arrays, and ids must fit an unsigned 32-bit number.
  for (const char* bad : {R"("plugin_param")", R"("instrument_volume")", R"({"track_volume": {"instrument_id": 3}})",
                          R"({"instrument_volume": [3]})", R"({"instrument_volume": {}})",
                          R"({"plugin_param": {"instrument_id": 1, "slot_index": 0}})",
                          R"({"plugin_param": {"instrument_id": 1, "slot_index": 0, "param_id": 4294967296}})",
                          R"({"master_volume": 1})", R"({"instrument_volume": {"instrument_id": -1}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(core::parse_json_as<AutomationTarget>(bad).ok());
  }
  // A point has no default for a missing or null value, and a repeated key is an error instead of
  // the last one winning.
  for (const char* bad : {R"({"beat": 1})", R"({"beat": 1, "value": null})", R"({"beat": 1, "value": 0, "beat": 2})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(core::parse_json_as<AutomationPoint>(bad).ok());
  }
  // An empty lane must be spelled out as an empty list of points. Leaving a key out fails at each
  // level, from the lane up to the playlist.
  EXPECT_FALSE(core::parse_json_as<AutomationLane>("{}").ok());
  EXPECT_FALSE(core::parse_json_as<PatternAutomation>(R"({"volume": {"points": []}})").ok());
  EXPECT_FALSE(core::parse_json_as<PlaylistAutomation>("{}").ok());
  EXPECT_FALSE(core::parse_json_as<AutomationLaneBinding>(R"({"name": "x", "target": "master_volume"})").ok());
}

}  // namespace
}  // namespace quorindel::model
