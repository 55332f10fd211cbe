// Instrument: defaults, lookups, copies, the strict JSON record and the
// project file's lenient reading.
#include "model/instrument.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

// Checks the instrument record: its defaults, lookup by id, independent copies, and two JSON
// readers with opposite policies. The strict reader rejects a record as a whole and leaves its
// target untouched, while the lenient one judges fields separately and puts a default where a
// value is unusable. A fully populated instrument serves as the common fixture; tests build it
// afresh for comparison, so a change that leaks out of a copy or a failed read becomes visible.
// Several odd inputs go to both readers, with different results.
HostedPlugin slot(std::string id, std::vector<std::uint8_t> state) {
  HostedPlugin h;
  h.descriptor_id = std::move(id);
  h.state = std::move(state);
  return h;
}

// An instrument with every field away from its default.
Instrument full_instrument() {
  Instrument i;
  i.id = 7;
  i.name = "Lead";
  i.color = {1, 2, 3};
  i.volume = 0.3f;
  i.pan = -0.5f;
  i.is_muted = true;
  i.is_solo = true;
  i.sample_id = 4;
  // A custom tuning makes copies and round trips carry a nested vector and a non-default variant
  // alternative.
  i.tuning = Tuning{Tuning::Custom{"Just", {1.0f, 1.25f, 1.5f}, 2.0f, 1}};
  i.effects = {EffectModel{EffectKind::Delay{}, false, SidechainSource::Bus{2}}};
  i.plugin_inserts = {slot("/p/Verb.vst3", {9, 8})};
  // 255 is the largest byte value, so the state is tested up to its upper end.
  i.plugin_instrument = slot("/p/Synth.clap", {1, 2, 255});
  i.microtonal_midi_mode = MicrotonalMidiMode::Mpe;
  i.midi_bend_range_cents = 4800.0f;
  i.midi_root = 48;
  i.send_levels = {0.25f, 0.75f};
  i.output_bus = 3;
  i.is_frozen = true;
  i.frozen_audio_clip = 5;
  return i;
}

TEST(Instrument, DefaultValues) {
  const Instrument i;
  EXPECT_EQ(i.id, 0u);
  EXPECT_EQ(i.name, "Instrument 1");
  EXPECT_EQ(i.color, (Rgb{100, 180, 255}));
  EXPECT_EQ(i.volume, 1.0f);
  EXPECT_EQ(i.pan, 0.0f);
  EXPECT_FALSE(i.is_muted);
  EXPECT_FALSE(i.is_solo);
  EXPECT_EQ(i.sample_id, std::nullopt);
  EXPECT_EQ(i.tuning, (Tuning{Tuning::EqualDivisions{12, 0}}));
  EXPECT_TRUE(i.effects.empty());
  EXPECT_TRUE(i.plugin_inserts.empty());
  EXPECT_EQ(i.plugin_instrument, std::nullopt);
  EXPECT_EQ(i.microtonal_midi_mode, MicrotonalMidiMode::PitchBend);
  EXPECT_EQ(i.midi_bend_range_cents, 200.0f);
  EXPECT_EQ(i.midi_root, 60);
  EXPECT_EQ(i.send_levels, (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_EQ(i.output_bus, std::nullopt);
  EXPECT_FALSE(i.is_frozen);
  EXPECT_EQ(i.frozen_audio_clip, std::nullopt);

  // Range, root and mode come from the fixture, but 440 is not a value the fixture sets.
  const MicrotonalMidiSettings s = full_instrument().midi_settings();
  EXPECT_EQ(s, (MicrotonalMidiSettings{4800.0f, 440.0f, 48, MicrotonalMidiMode::Mpe}));
}

TEST(Instrument, LookupTakesTheFirstMatch) {
  std::vector<Instrument> list(3);
  list[0].id = 2;
  // Two entries share id 5, so the lookups have to stop at index 1 and not go on to index 2.
  list[1].id = 5;
  list[1].name = "first 5";
  list[2].id = 5;
  EXPECT_EQ(instrument_by_id(list, 5), &list[1]);
  EXPECT_EQ(instrument_by_id(std::span<const Instrument>(list), 2), &list[0]);
  EXPECT_EQ(instrument_by_id(list, 9), nullptr);
  EXPECT_EQ(instrument_index_by_id(list, 5), 1u);
  EXPECT_EQ(instrument_index_by_id(list, 9), std::nullopt);
  // The id 0 equals the default id, yet an empty list must still give null.
  EXPECT_EQ(instrument_by_id(std::span<const Instrument>(), 0), nullptr);
}

TEST(Instrument, CopyOwnsItsTextChainsAndSlots) {
  const Instrument original = full_instrument();
  Instrument copy = original;
  copy.name += " copy";
  copy.effects.front().enabled = true;
  copy.plugin_inserts.front().state[0] = 0;
  // The fixture always sets plugin_instrument, which makes it valid to reach through the optional
  // here.
  copy.plugin_instrument->state = {42};
  copy.plugin_instrument->params.push_back(PluginParamSnapshot{1, "Cutoff", 0.5, std::nullopt});
  // std::get throws if the tuning holds another alternative; the fixture guarantees Custom with
  // three ratios, so index 1 exists.
  std::get<Tuning::Custom>(copy.tuning.kind).ratios[1] = 1.2f;
  EXPECT_EQ(original, full_instrument());
  EXPECT_NE(copy, original);
}

TEST(InstrumentJson, WritesExactlyTheNineteenKeys) {
  const core::Json v = core::write_json(Instrument{});
  // Empty optionals are written as null instead of being dropped, so the set of keys does not
  // depend on the values.
  EXPECT_EQ(v.dump(),
            R"({"color":[100,180,255],"effects":[],"frozen_audio_clip":null,"id":0,"is_frozen":false,)"
            R"("is_muted":false,"is_solo":false,"microtonal_midi_mode":"PitchBend",)"
            R"("midi_bend_range_cents":200.0,"midi_root":60,"name":"Instrument 1","output_bus":null,)"
            R"("pan":0.0,"plugin_inserts":[],"plugin_instrument":null,"sample_id":null,)"
            R"("send_levels":[0.0,0.0],"tuning":{"EqualDivisions":{"divisions":12,"offset":0}},"volume":1.0})");
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  std::vector<std::string> fields(kInstrumentFields.begin(), kInstrumentFields.end());
  // The object iterates its keys alphabetically, so the field list is sorted to match. Comparing
  // the whole vectors catches a key that is missing, extra or misspelled on either side.
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(keys, fields);

  const core::Json full = core::write_json(full_instrument());
  EXPECT_EQ(full["send_levels"].dump(), "[0.25,0.75]");
  // 0.3 has no exact binary form; the stored 32-bit value is printed with the digits of its
  // widened double.
  EXPECT_EQ(full["volume"].dump(), "0.30000001192092896");
  EXPECT_EQ(full["plugin_instrument"]["state"].dump(), "[1,2,255]");
  EXPECT_EQ(full["output_bus"], 3);
  EXPECT_EQ(full["microtonal_midi_mode"], "Mpe");
}

TEST(InstrumentJson, StrictRoundTripInObjectAndArrayForm) {
  const Instrument full = full_instrument();
  EXPECT_EQ(core::read_json<Instrument>(core::write_json(full)), full);
  EXPECT_EQ(core::read_json<Instrument>(core::write_json(Instrument{})), Instrument{});

  core::Json array = core::Json::array();
  const core::Json object = core::write_json(full);
  // Position decides which field an element fills, so the array is built in kInstrumentFields
  // order and not in the key order of the object.
  for (std::string_view f : kInstrumentFields) array.push_back(object.at(std::string(f)));
  EXPECT_EQ(core::read_json<Instrument>(array), full);

  // The four nullable keys may be left out.
  core::Json sparse = core::write_json(full);
  // The fixture has a value for each of these, so the empty results below can only come from the
  // missing keys.
  for (const char* k : {"sample_id", "plugin_instrument", "output_bus", "frozen_audio_clip"}) sparse.erase(k);
  const Instrument read = core::read_json<Instrument>(sparse);
  EXPECT_EQ(read.sample_id, std::nullopt);
  EXPECT_EQ(read.plugin_instrument, std::nullopt);
  EXPECT_EQ(read.output_bus, std::nullopt);
  EXPECT_EQ(read.frozen_audio_clip, std::nullopt);
}

TEST(InstrumentJson, StrictReadingFailsTheWholeRecordAndKeepsTheTarget) {
  const std::string base = core::write_json(full_instrument()).dump();
  // Parses the valid text anew on each call and replaces one value, so these records differ from a
  // readable one in a single key.
  const auto with = [&](const char* key, const char* value) {
    core::Json v = core::parse_json(base);
    v[key] = core::parse_json(value);
    return v;
  };
  // 300 does not fit the byte-sized root, two send levels are required, and 0 is not a boolean. A
  // null plugin_instrument would be accepted, but an object that has only its descriptor_id is
  // not.
  const core::Json bad[] = {
      with("midi_root", "300"),
      with("volume", R"("loud")"),
      with("send_levels", "[0.5]"),
      with("color", "[1, 2]"),
      with("tuning", "null"),
      with("microtonal_midi_mode", R"("Bend")"),
      with("plugin_instrument", R"({"descriptor_id": "x"})"),
      with("is_muted", "0"),
      [&] {
        core::Json v = core::parse_json(base);
        v.erase("name");
        return v;
      }(),
      core::parse_json(R"({"id": 1, "id": 2})"),
      core::parse_json("[1, \"short\"]"),
  };
  // The last two records are parsed outside EXPECT_THROW, so for them the refusal has to come from
  // the typed reader.
  for (const core::Json& v : bad) {
    Instrument target = full_instrument();
    EXPECT_THROW(from_json_value(v, target), core::JsonError) << v.dump();
    // With the array [1, "short"], a reader that stored values as it went would leave id 1 in
    // place of 7.
    EXPECT_EQ(target, full_instrument());
  }
}

TEST(InstrumentJson, LenientReadingKeepsVolumeAndPanInTheStoredRange) {
  struct Case {
    const char* json;
    float volume;
    float pan;
  };
  // Volume is held to 0..4 and pan to -1..1: 9 becomes 4 and -3 becomes -1. The middle case lies
  // inside both ranges and must pass unchanged.
  for (const Case& c : {Case{R"({"volume": 9, "pan": -3})", 4.0f, -1.0f}, Case{R"({"volume": 3.5, "pan": 0.25})", 3.5f, 0.25f},
                        Case{R"({"volume": -1, "pan": 2})", 0.0f, 1.0f}}) {
    const Instrument read = read_instrument_lenient(core::parse_json(c.json));
    EXPECT_EQ(read.volume, c.volume) << c.json;
    EXPECT_EQ(read.pan, c.pan) << c.json;
  }
}

TEST(InstrumentJson, LenientReadingTakesWhatIsUsable) {
  const Instrument full = full_instrument();
  // Leniency must not cost anything on good input: a complete record reads back equal.
  EXPECT_EQ(read_instrument_lenient(core::write_json(full)), full);

  Instrument defaults;
  defaults.color = kReadDefaultColor;  // the reader's colour, not the record's
  EXPECT_EQ(read_instrument_lenient(core::parse_json("{}")), defaults);
  // The lenient reader does not take the positional form, so the 1 in this array does not become
  // the id.
  EXPECT_EQ(read_instrument_lenient(core::parse_json("[1, 2]")), defaults);
  EXPECT_EQ(read_instrument_lenient(core::parse_json("null")), defaults);

  // Nearly each key here is wrong in its own way, and the usable ones are mixed in, to show that a
  // bad field does not spoil its neighbours.
  const Instrument odd = read_instrument_lenient(core::parse_json(R"({
      "id": -1, "name": 5, "color": [10, "x", 20], "volume": "loud", "pan": 1,
      "midi_bend_range_cents": 2400, "is_muted": 1, "is_solo": true, "sample_id": 2.0,
      "tuning": {"EqualDivisions": {"divisions": 19}},
      "effects": [{"kind": {"Gain": {"gain": 2}}, "enabled": true}, {"kind": "Gain"}],
      "plugin_inserts": [{"descriptor_id": "/p/A", "state": [], "enabled": true, "mix": 1}],
      "plugin_instrument": {"descriptor_id": "/p/B", "state": [300], "enabled": true, "mix": 1},
      "microtonal_midi_mode": "Mts", "midi_root": 300, "send_levels": ["x", 0.5, 9],
      "output_bus": 4294967296, "is_frozen": "yes", "frozen_audio_clip": 1.5})"));
  EXPECT_EQ(odd.id, 0u);
  EXPECT_EQ(odd.name, "Instrument 1");
  // Only the unreadable middle channel is replaced, and it takes 150 from the reader's colour, not
  // 180 from the record's default.
  EXPECT_EQ(odd.color, (Rgb{10, 150, 20}));
  EXPECT_EQ(odd.volume, 1.0f);
  EXPECT_EQ(odd.pan, 1.0f);
  EXPECT_EQ(odd.midi_bend_range_cents, 2400.0f);
  // Numbers and strings do not count as booleans, so 1 here and "yes" for is_frozen both leave
  // false.
  EXPECT_FALSE(odd.is_muted);
  EXPECT_TRUE(odd.is_solo);
  // 2.0 is written as a fraction and is not taken as an index, although its value is whole.
  EXPECT_EQ(odd.sample_id, std::nullopt);
  EXPECT_EQ(odd.tuning, Tuning{});                    // a broken tuning: 12 equal divisions
  EXPECT_TRUE(odd.effects.empty());                   // one broken slot drops the whole chain
  ASSERT_EQ(odd.plugin_inserts.size(), 1u);
  EXPECT_EQ(odd.plugin_inserts[0].descriptor_id, "/p/A");
  EXPECT_EQ(odd.plugin_instrument, std::nullopt);     // state byte 300 is not a byte
  EXPECT_EQ(odd.microtonal_midi_mode, MicrotonalMidiMode::Mts);
  EXPECT_EQ(odd.midi_root, 44);                       // low 8 bits of 300
  // The unreadable first level becomes 0, the second is kept, and the third element is ignored.
  EXPECT_EQ(odd.send_levels, (std::array<float, 2>{0.0f, 0.5f}));
  // The value is 2^32, one more than 32 bits can hold, so bus ids must not be narrowed on the way
  // in.
  EXPECT_EQ(odd.output_bus, 4294967296u);
  EXPECT_FALSE(odd.is_frozen);
  EXPECT_EQ(odd.frozen_audio_clip, std::nullopt);
}

TEST(InstrumentJson, LenientSendLevelsAndColour) {
  struct Case {
    const char* json;
    std::array<float, 2> sends;
  };
  // An array shorter than two gives zeros for both levels, even if its one number is good. From
  // longer arrays only the first two elements count, so the 0.7 in third place is not moved
  // forward.
  const Case cases[] = {
      {"[0.5, 1]", {0.5f, 1.0f}},
      {"[0.5]", {0.0f, 0.0f}},
      {R"(["a", "b", 0.7])", {0.0f, 0.0f}},
      {R"({"a": 1, "b": 2})", {0.0f, 0.0f}},
      {"0.5", {0.0f, 0.0f}},
  };
  for (const Case& c : cases) EXPECT_EQ(lenient_send_levels(core::parse_json(c.json)), c.sends) << c.json;

  // Two channels are too few, so the reader's whole colour is used, and the 10 and 20 are dropped.
  // This differs from a full triple with one bad channel, where the good ones survive.
  EXPECT_EQ(read_instrument_lenient(core::parse_json(R"({"color": [10, 20]})")).color, (Rgb{100, 150, 200}));
  EXPECT_EQ(read_instrument_lenient(core::parse_json(R"({"plugin_instrument": null})")).plugin_instrument,
            std::nullopt);
}

}  // namespace
}  // namespace quorindel::model
