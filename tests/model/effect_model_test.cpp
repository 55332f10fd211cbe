// Effect-chain records: JSON shapes, the four read defaults, and every way a
// record fails to read.
#include "model/effect_model.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

using core::Json;

// Checks how effect kinds, sidechain sources, slots and chains turn into JSON and back. A value is
// written, compared with literal text where the exact form matters, then read again and compared
// with the original. Most hand-written input takes the route from text through the parser to the
// typed reader, and bad input has to end in a JsonError instead of a half-filled value. A chain is
// built from slots, and a slot from a kind and a source, so a failure in an inner record reaches
// the outer one.
Json parse(std::string_view text) { return core::parse_json(text); }

// Parsing and typed reading happen in one call, so EXPECT_THROW around it accepts a rejection from
// either stage.
template <class T>
T read_text(std::string_view text) {
  return core::read_json<T>(parse(text));
}

TEST(EffectKindJson, WritesTheDelayExampleWithSortedKeysAndWidenedFloats) {
  const EffectKind kind = EffectKind::Delay{350.0f, 0.5f, 0.25f, false, 1.0f};
  // These numbers are exact in binary and print short; the keys come out in alphabetical order,
  // not in the order of the initializer.
  EXPECT_EQ(core::write_json(kind).dump(),
            R"({"Delay":{"delay_ms":350.0,"feedback":0.5,"mix":0.25,"sync_beats":1.0,"tempo_sync":false}})");
  // The slot a new Delay gets, with two settings changed: the stored 32-bit
  // feedback 0.3 is written widened.
  const EffectModel slot{.kind = EffectKind::Delay{.delay_ms = 350.0f, .mix = 0.25f}};
  // feedback, sync_beats and tempo_sync were not given above, so this text also pins their
  // defaults.
  EXPECT_EQ(core::write_json(slot.kind).dump(),
            R"({"Delay":{"delay_ms":350.0,"feedback":0.30000001192092896,"mix":0.25,"sync_beats":1.0,)"
            R"("tempo_sync":false}})");
  EXPECT_TRUE(slot.enabled);
  EXPECT_TRUE(slot.sidechain_source.is_none());
  // A 32-bit 0.3 is written widened; a non-finite value as null, which does not read back.
  EXPECT_EQ(core::write_json(EffectKind{EffectKind::Gain{0.3f}}).dump(), R"({"Gain":{"gain":0.30000001192092896}})");
  // The division gives positive infinity in IEEE arithmetic, a value JSON has no literal for.
  const Json inf = core::write_json(EffectKind{EffectKind::Gain{1.0f / 0.0f}});
  EXPECT_EQ(inf.dump(), R"({"Gain":{"gain":null}})");
  EXPECT_THROW(core::read_json<EffectKind>(inf), core::JsonError);
}

TEST(EffectKindJson, EveryKindRoundTripsUnderItsNameAndIndex) {
  // The entries follow the order of the variant's alternatives, because the position in this list
  // is compared with index() below.
  const std::vector<std::pair<EffectKind, std::string>> cases = {
      {EffectKind::Gain{}, "Gain"},
      {EffectKind::LowPass{}, "LowPass"},
      {EffectKind::Delay{100.0f, 0.9f, 1.0f, true, 0.75f}, "Delay"},
      {EffectKind::Distortion{}, "Distortion"},
      {EffectKind::SidechainDucker{}, "SidechainDucker"},
      {EffectKind::Reverb{}, "Reverb"},
      {EffectKind::Eq3{-3.0f, 2.5f, 6.0f, 1200.0f}, "Eq3"},
      {EffectKind::Compressor{}, "Compressor"},
      {EffectKind::Chorus{}, "Chorus"},
      {EffectKind::Autotune{10.0f, 90.0f, 0.0f, 1.0f, -2.0f, AutotuneSnapMode::CustomTuning, 432.0f, true},
       "Autotune"},
  };
  // A kind added without an entry here stops the test, so the table cannot fall behind the variant
  // unnoticed.
  ASSERT_EQ(cases.size(), kEffectKindCount);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [kind, name] = cases[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(kind.index(), i);
    EXPECT_EQ(effect_kind_name(kind), name);
    const Json j = core::write_json(kind);
    ASSERT_TRUE(j.is_object());
    // The key is only meaningful on an object, hence the ASSERT before it.
    EXPECT_EQ(j.begin().key(), name);
    // Going through dump() and the parser, not just the JSON value, also proves that the printed
    // digits bring back the same 32-bit floats.
    EXPECT_EQ(read_text<EffectKind>(j.dump()), kind);
  }
}

TEST(EffectKindJson, OptionalFieldsTakeTheirDefaults) {
  // tempo_sync and sync_beats are left out and become false and 1; the integer 250 is accepted for
  // a float field.
  const auto delay = read_text<EffectKind>(R"({"Delay": {"delay_ms": 250, "feedback": 0.5, "mix": 0.25}})");
  EXPECT_EQ(delay, (EffectKind{EffectKind::Delay{250.0f, 0.5f, 0.25f, false, 1.0f}}));

  // reference_hz and offline_hq are left out, and the extra key "unknown" must be skipped without
  // an error.
  const auto tune = read_text<EffectKind>(
      R"({"Autotune": {"retune_speed": 50, "amount": 100, "humanize": 8, "formant_preserve": 0.75,
                       "formant_shift": 0, "snap_mode": "Chromatic", "unknown": [1, 2]}})");
  const auto* p = std::get_if<EffectKind::Autotune>(&tune);
  // Stops the test before the pointer is dereferenced if another kind was read.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->reference_hz, 440.0f);
  EXPECT_FALSE(p->offline_hq);
  EXPECT_EQ(p->snap_mode, AutotuneSnapMode::Chromatic);
}

TEST(EffectKindJson, MalformedKindsFail) {
  // Most entries break one rule each. The Delay entry has its three required numbers, so it fails
  // on tempo_sync being 1 instead of a boolean; the Autotune entry matches the one accepted above
  // except for the snap mode name.
  const char* const cases[] = {
      R"({"Gain": {}})",                                  // missing "gain"
      R"("Gain")",                                        // a struct variant needs its fields
      R"({"Gain": [1.0]})",                               // payload must be an object
      R"({"Gain": null})",
      R"({"Fuzz": {"gain": 1}})",                         // unknown variant
      R"({"Gain": {"gain": 1}, "Reverb": {}})",           // more than one key
      R"({})",
      R"({"Gain": {"gain": 1, "gain": 2}})",              // repeated key
      R"({"Gain": {"gain": "loud"}})",                    // wrong type
      R"({"Delay": {"delay_ms": 1, "feedback": 0, "mix": 0, "tempo_sync": 1}})",
      R"({"LowPass": {"cutoff": 800}})",
      R"({"Autotune": {"retune_speed": 50, "amount": 100, "humanize": 8, "formant_preserve": 0.75,
                       "formant_shift": 0, "snap_mode": "Major"}})",
      R"(5)",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(read_text<EffectKind>(text), core::JsonError);
  }
}

TEST(SidechainSourceJson, UnitAndIdVariants) {
  // The last id is 2^64 - 1. A double cannot hold it and would round it to 2^64, so this entry
  // shows that ids stay integers in both directions.
  const std::vector<std::pair<SidechainSource, std::string>> cases = {
      {SidechainSource::None{}, R"("None")"},
      {SidechainSource::Master{}, R"("Master")"},
      {SidechainSource::Instrument{3}, R"({"Instrument":3})"},
      {SidechainSource::Bus{18446744073709551615ull}, R"({"Bus":18446744073709551615})"},
  };
  for (const auto& [source, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(core::write_json(source).dump(), text);
    EXPECT_EQ(read_text<SidechainSource>(text), source);
  }
  EXPECT_TRUE(SidechainSource{}.is_none());
  // In order: a negative id, an id variant without its id, a fractional id, an unknown variant,
  // wrong letter case, a unit variant given a payload, and null.
  for (const char* bad : {R"({"Instrument": -1})", R"("Instrument")", R"({"Bus": 1.5})", R"({"Send": 1})",
                          R"("none")", R"({"Master": 1})", R"(null)"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(read_text<SidechainSource>(bad), core::JsonError);
  }
}

TEST(EffectModelJson, ObjectAndArrayFormsWithOptionalSource) {
  const EffectModel slot{EffectKind::Gain{2.0f}, false, SidechainSource::Bus{4}};
  // Object keys are sorted, while the array form below goes by position: kind, enabled, source.
  EXPECT_EQ(core::write_json(slot).dump(),
            R"({"enabled":false,"kind":{"Gain":{"gain":2.0}},"sidechain_source":{"Bus":4}})");
  EXPECT_EQ(read_text<EffectModel>(core::write_json(slot).dump()), slot);

  const auto without_source = read_text<EffectModel>(R"({"kind": {"Gain": {"gain": 2}}, "enabled": true, "x": 1})");
  EXPECT_TRUE(without_source.sidechain_source.is_none());
  EXPECT_TRUE(without_source.enabled);

  // Only the last position may be left out, and the source then becomes None.
  EXPECT_EQ(read_text<EffectModel>(R"([{"Gain": {"gain": 2}}, false])"),
            (EffectModel{EffectKind::Gain{2.0f}, false, SidechainSource::None{}}));
  EXPECT_EQ(read_text<EffectModel>(R"([{"Gain": {"gain": 2}}, false, "Master"])"),
            (EffectModel{EffectKind::Gain{2.0f}, false, SidechainSource::Master{}}));

  // Leaving the source out is allowed, but an explicit null is not. An array needs two or three
  // elements, so the ones with one and four fail.
  for (const char* bad : {R"({"kind": {"Gain": {"gain": 2}}})", R"({"enabled": true})",
                          R"({"kind": {"Gain": {"gain": 2}}, "enabled": true, "sidechain_source": null})",
                          R"({"kind": {"Gain": {"gain": 2}}, "enabled": 1})",
                          R"([{"Gain": {"gain": 2}}])", R"([{"Gain": {"gain": 2}}, true, "None", 0])"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(read_text<EffectModel>(bad), core::JsonError);
  }
}

TEST(EffectChainJson, OneBadSlotFailsTheWholeChain) {
  const EffectChain chain = {{EffectKind::Reverb{}, true, {}}, {EffectKind::Chorus{}, false, {}}};
  EXPECT_EQ(read_text<EffectChain>(core::write_json(chain).dump()), chain);
  // The first slot is valid and the second lacks "gain"; the reader must throw and not return a
  // chain of one slot.
  EXPECT_THROW(read_text<EffectChain>(R"([{"kind": {"Gain": {"gain": 1}}, "enabled": true},
                                          {"kind": {"Gain": {}}, "enabled": true}])"),
               core::JsonError);
}

}  // namespace
}  // namespace quorindel::model
