// The reader's leniency rules. Top-level rules are checked on a whole
// document: each file is loaded over a rich document and the result must equal
// that document with exactly the stated change, so a rule that touches too
// much fails as well as one that touches too little.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json_record.hpp"
#include "project/project_items.hpp"
#include "project/project_reader.hpp"
#include "project/project_roundtrip_documents.hpp"

namespace quorindel::project {
namespace {

using namespace model;

// Both fields get values a load could visibly disturb. Selection 1 shows whether a new instrument
// list keeps or clears it, and revision 40 must read 41 after an accepted pattern list and stay 40
// otherwise.
SequencerState base_document() {
  SequencerState doc = testdocs::every_shape_document();
  doc.selected_instrument = 1;
  doc.pattern_revision = 40;
  return doc;
}

// A pattern as the reader builds it from an object holding only this id.
Pattern read_default_pattern(std::uint64_t id) {
  // Fields not assigned here stay at Pattern's own defaults, so a comparison with this value also
  // demands that the reader leaves them alone.
  Pattern p;
  p.id = id;
  p.name = "Pattern";
  p.color = {100, 150, 200};
  p.free_length_beats = 16.0f;
  return p;
}

// Beyond the id and the colour, an instrument read from an almost empty object is expected to
// equal a default-constructed one. The name therefore does not follow the id: instruments 7 and 8
// carry the same one.
Instrument read_default_instrument(std::uint64_t id) {
  Instrument i;
  i.id = id;
  i.color = kReadDefaultColor;
  return i;
}

// One file text and its exact effect on the base document. A null change means the load must
// succeed and leave the whole document as it was.
struct DocCase {
  const char* name;
  std::string json;
  std::function<void(SequencerState&)> change;  // what the load must do to the base document
};

// The loaded and the expected document are both built afresh for each case, so nothing carries
// over from one case to the next. The load must report success even when the value under test is
// ignored. A failed load ends this function through ASSERT_TRUE, and the remaining cases of that
// table are then not run.
void run_cases(const std::vector<DocCase>& cases) {
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    SequencerState doc = base_document();
    SequencerState expected = base_document();
    // Calling an empty std::function throws, so the null entries have to be skipped here.
    if (c.change) c.change(expected);
    const auto loaded = load_state_from_text(c.json, doc);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(doc, expected);
  }
}

// Values of the wrong kind and incomplete groups are dropped without failing the load. A group is
// taken whole or not at all: the zooms beside the misspelt theme are valid yet stay unused, and
// one Gain without its value discards the effect list. A next id beside an unusable list is
// ignored with it. Number kind matters too, so 7.0 is no id.
TEST(ProjectReaderRules, ValuesThatChangeNothing) {
  run_cases({
      {"empty object", "{}", nullptr},
      {"array", "[]", nullptr},
      {"number", "3", nullptr},
      {"tempo as text", R"({"bpm": "120"})", nullptr},
      {"null tempo", R"({"bpm": null})", nullptr},
      {"tuning missing a field", R"({"tuning": {"EqualDivisions": {"divisions": 12}}})", nullptr},
      {"tuning of an unknown form", R"({"tuning": {"Equal": {"divisions": 12, "offset": 0}}})", nullptr},
      {"patterns not an array", R"({"patterns": {}, "next_pattern_id": 3})", nullptr},
      {"instruments not an array", R"({"instruments": "x", "next_instrument_id": 3})", nullptr},
      {"buses not an array", R"({"buses": null})", nullptr},
      {"null settings do not remove them", R"({"audio_settings": null, "ui_settings": null})", nullptr},
      {"theme in the wrong case", R"({"ui_settings": {"theme": "dark", "default_playlist_zoom": 1,
           "default_piano_roll_zoom": 1}})", nullptr},
      {"three send chains", R"({"send_effects": [[], [], []]})", nullptr},
      {"one send slot list", R"({"send_plugin_inserts": [[]]})", nullptr},
      {"effect list with one bad element", R"({"master_effects": [{"kind": {"Gain": {"gain": 1}}, "enabled": true},
           {"kind": {"Gain": {}}, "enabled": true}]})", nullptr},
      {"plug-in slot without mix", R"({"master_plugin_inserts": [{"descriptor_id": "x", "state": [],
           "enabled": true}]})", nullptr},
      {"next bus id as a float", R"({"next_bus_id": 7.0})", nullptr},
      {"negative next bus id", R"({"next_bus_id": -7})", nullptr},
      {"unknown keys", R"({"nonsense": [1, 2], "project": {}, "selected_instrument": 0})", nullptr},
  });
}

// Integers are accepted for float fields. A finite tempo is held to 20 through 400, so 1000 gives
// 400 and 5.5 gives 20. By contrast 1e39 exceeds the float range, turns infinite on conversion and
// is expected to stay infinite rather than become 400. The volume has no such limit.
TEST(ProjectReaderRules, TopLevelValues) {
  run_cases({
      {"integer tempo", R"({"bpm": 90})", [](SequencerState& d) { d.bpm = 90.0f; }},
      {"negative volume, not clamped", R"({"master_volume": -2.5})", [](SequencerState& d) { d.master_volume = -2.5f; }},
      {"a tempo above the transport's range opens at 400", R"({"bpm": 1000})",
       [](SequencerState& d) { d.bpm = 400.0f; }},
      {"a tempo below it opens at 20", R"({"bpm": 5.5})", [](SequencerState& d) { d.bpm = 20.0f; }},
      {"huge tempo becomes infinite", R"({"bpm": 1e39})",
       [](SequencerState& d) { d.bpm = std::numeric_limits<float>::infinity(); }},
      {"tuning", R"({"tuning": {"EqualDivisions": {"divisions": 19, "offset": -2}}})",
       [](SequencerState& d) { d.tuning = Tuning{Tuning::EqualDivisions{19, -2}}; }},
      {"tuning as an array of fields", R"({"tuning": {"EqualDivisions": [22, 1]}})",
       [](SequencerState& d) { d.tuning = Tuning{Tuning::EqualDivisions{22, 1}}; }},
      {"master effects", R"({"master_effects": [{"kind": {"Delay": {"delay_ms": 100, "feedback": 0.5,
           "mix": 0.5}}, "enabled": false}]})",
       [](SequencerState& d) {
         // The file gives three of the Delay's values. The trailing false and 1.0f are what the
         // reader supplies for the absent ones, and the last braces stand for an absent sidechain
         // source.
         d.master_effects = {EffectModel{EffectKind::Delay{100.0f, 0.5f, 0.5f, false, 1.0f}, false, {}}};
       }},
      {"both send chains", R"({"send_effects": [[], [{"kind": {"Gain": {"gain": 2}}, "enabled": true,
           "sidechain_source": {"Instrument": 4}}]]})",
       [](SequencerState& d) {
         // Chains are matched by position, and an empty one is a real value that replaces whatever
         // the base document held there. Exactly two are needed: the list of three in the test
         // above changes nothing.
         d.send_effects = {EffectChain{},
                           EffectChain{EffectModel{EffectKind::Gain{2.0f}, true, SidechainSource::Instrument{4}}}};
       }},
      {"master slots", R"({"master_plugin_inserts": [{"descriptor_id": "a", "state": [1, 2], "enabled": true,
           "mix": 0.5}]})",
       [](SequencerState& d) {
         // This slot has its mix, which makes it acceptable; the same kind of slot without one is
         // refused in the test above.
         HostedPlugin h;
         h.descriptor_id = "a";
         h.state = {1, 2};
         h.mix = 0.5f;
         d.master_plugin_inserts = {h};
       }},
      {"both send slot lists", R"({"send_plugin_inserts": [[], []]})",
       [](SequencerState& d) { d.send_plugin_inserts = {}; }},
      {"buses rebuilt, next bus id kept", R"({"buses": [{"id": 9}, 4]})",
       [](SequencerState& d) {
         // The element 4 is not an object, yet it still yields a default bus instead of being
         // dropped. The next bus id is not derived from the ids read: id 9 leaves it untouched,
         // unlike the pattern list, where id 7 gives 8.
         Bus nine;
         nine.id = 9;
         d.buses = {nine, Bus{}};
       }},
      {"next bus id", R"({"next_bus_id": 30})", [](SequencerState& d) { d.next_bus_id = 30; }},
      {"audio settings from {}", R"({"audio_settings": {}})",
       [](SequencerState& d) {
         // An empty object replaces the settings with this full set of defaults; it is not merged
         // into the base document's settings. A null, tested earlier, leaves them as they were.
         d.audio_settings = AudioSettings{true, std::nullopt, std::nullopt, 48000, BufferLatency::Low,
                                          ChannelMode::Stereo, false};
       }},
      {"ui settings", R"({"ui_settings": {"theme": "Light", "default_playlist_zoom": 2,
           "default_piano_roll_zoom": 0.5}})",
       [](SequencerState& d) { d.ui_settings = UiSettings{UiTheme::Light, 2.0f, 0.5f, false}; }},
  });
}

// An integer next id in the file wins, whatever the patterns hold. Without a usable one it becomes
// the highest id read plus one, and an empty list, having no highest id, leaves the old value. The
// revision moves once per accepted list, not once per pattern, so 40 becomes 41 in these cases.
TEST(ProjectReaderRules, PatternListAndItsNextId) {
  run_cases({
      {"empty list keeps the next id", R"({"patterns": []})",
       [](SequencerState& d) {
         d.patterns.clear();
         ++d.pattern_revision;
       }},
      {"empty list with a next id", R"({"patterns": [], "next_pattern_id": 5})",
       [](SequencerState& d) {
         d.patterns.clear();
         d.next_pattern_id = 5;
         ++d.pattern_revision;
       }},
      {"ids 3 and 7 give 8", R"({"patterns": [{"id": 3}, {"id": 7}]})",
       [](SequencerState& d) {
         // The next id is the highest id plus one, here 7 + 1 = 8.
         d.patterns = {read_default_pattern(3), read_default_pattern(7)};
         d.next_pattern_id = 8;
         ++d.pattern_revision;
       }},
      {"unusable next id is derived", R"({"patterns": [{"id": 7}, {"id": 3}], "next_pattern_id": 2.0})",
       [](SequencerState& d) {
         // The value 2.0 is a float and so not usable as an id. The higher id comes first on
         // purpose: deriving from the last pattern would give 4, while the highest gives 8.
         d.patterns = {read_default_pattern(7), read_default_pattern(3)};
         d.next_pattern_id = 8;
         ++d.pattern_revision;
       }},
      {"a smaller next id is taken as given", R"({"patterns": [{"id": 7}], "next_pattern_id": 1})",
       [](SequencerState& d) {
         // The stored 1 is kept although pattern 7 exists; the reader does not raise it.
         d.patterns = {read_default_pattern(7)};
         d.next_pattern_id = 1;
         ++d.pattern_revision;
       }},
      {"elements of any kind become patterns", R"({"patterns": [5, null, "x"]})",
       [](SequencerState& d) {
         // Elements that are not objects become default patterns with id 0. The repeated ids stay
         // as they are, unlike those of instruments, and the highest id 0 gives a next id of 1.
         d.patterns = {read_default_pattern(0), read_default_pattern(0), read_default_pattern(0)};
         d.next_pattern_id = 1;
         ++d.pattern_revision;
       }},
      {"next id without patterns is ignored", R"({"next_pattern_id": 50})", nullptr},
  });
}

// The selection is an index into the list, not an instrument id. It survives a new list as long as
// it still points inside it, whichever instrument now sits there.
TEST(ProjectReaderRules, InstrumentListSelectionAndNextId) {
  const std::string three = R"({"instruments": [{"id": 1}, {"id": 6}, {"id": 2}]})";
  run_cases({
      {"three instruments keep selection 1", three,
       [](SequencerState& d) {
         // Index 1 is still inside a list of three, so the selection stays. The next id comes from
         // the highest id, 6, not from the last one, 2.
         d.instruments = {read_default_instrument(1), read_default_instrument(6), read_default_instrument(2)};
         d.next_instrument_id = 7;
       }},
      {"one instrument clears selection 1", R"({"instruments": [{}], "next_instrument_id": 3})",
       [](SequencerState& d) {
         // With one instrument the only valid index is 0, so selection 1 is cleared. The missing
         // id reads as 0, and the given next id 3 is used.
         d.instruments = {read_default_instrument(0)};
         d.next_instrument_id = 3;
         d.selected_instrument.reset();
       }},
      {"a repeated id is renumbered past every id held",
       R"({"instruments": [{"id": 7}, {"id": 7}, {"id": 3}], "next_instrument_id": 5})",
       [](SequencerState& d) {
         // The first 7 keeps its id and the second takes 8, one past the highest held. The next id
         // then has to be 9, so the file's 5 is overridden; keeping it would let new ids run into
         // 7 and 8.
         d.instruments = {read_default_instrument(7), read_default_instrument(8), read_default_instrument(3)};
         d.next_instrument_id = 9;
       }},
      {"empty list keeps the next id", R"({"instruments": []})",
       [](SequencerState& d) {
         // No index is valid in an empty list, so the selection goes, while the next id has no ids
         // to be derived from and stays.
         d.instruments.clear();
         d.selected_instrument.reset();
       }},
  });

  // The fifth instrument was selected; a file with three clears it.
  SequencerState doc = base_document();
  // Resizing makes index 4 valid before the load, whatever number of instruments the base document
  // has.
  doc.instruments.resize(5);
  doc.selected_instrument = 4;
  ASSERT_TRUE(load_state_from_text(three, doc).ok());
  EXPECT_EQ(doc.selected_instrument, std::nullopt);
}

// A bad value under one key does not stop the others: the spoiled clip list is ignored while
// start_beat beside it still applies. Within a list it is all or nothing, so the good first clip
// is lost with the bad second. Lane counts are raised to at least 1, but 500 passes unchanged.
// Objects may also be written as arrays of their fields in order.
TEST(ProjectReaderRules, PlaylistKeysApplyOneByOne) {
  // A complete clip, pasted into the cases below so that the list with a defect and the good list
  // share the same first element.
  const std::string clip = R"({"pattern_id": 1, "track_index": 2, "start_beat": 0.5, "length_beats": 4, "repeat": true})";
  run_cases({
      {"one clip without repeat spoils the list",
       R"({"playlist": {"clips": [)" + clip + R"(, {"pattern_id": 1, "track_index": 2, "start_beat": 0,
           "length_beats": 4}], "start_beat": 3}})",
       [](SequencerState& d) { d.playlist.start_beat = 3.0f; }},
      {"clips", R"({"playlist": {"clips": [)" + clip + "]}}",
       [](SequencerState& d) { d.playlist.clips = {PatternClip{1, 2, 0.5f, 4.0f, true}}; }},
      {"clip in array form", R"({"playlist": {"clips": [[1, 2, 0.5, 4, true]]}})",
       [](SequencerState& d) { d.playlist.clips = {PatternClip{1, 2, 0.5f, 4.0f, true}}; }},
      {"audio clip without volume reads 1.0",
       R"({"playlist": {"audio_clips": [{"name": "a", "sample_id": 1, "track_index": 0, "start_beat": 2,
           "length_beats": 3}]}})",
       [](SequencerState& d) {
         // The volume is left at the model's default here, which the case expects to equal the 1.0
         // the reader fills in.
         AudioPlaylistClip a;
         a.name = "a";
         a.sample_id = 1;
         a.start_beat = 2.0f;
         a.length_beats = 3.0f;
         d.playlist.audio_clips = {a};
       }},
      {"lane count 0 gives 1", R"({"playlist": {"lane_count": 0}})",
       [](SequencerState& d) { d.playlist.lane_count = 1; }},
      {"lane count 500 is kept", R"({"playlist": {"lane_count": 500}})",
       [](SequencerState& d) { d.playlist.lane_count = 500; }},
      {"negative lane count is ignored", R"({"playlist": {"lane_count": -1}})", nullptr},
      {"markers are not re-sorted",
       R"({"playlist": {"time_sig_markers": [{"beat": 8, "signature": {"beats_per_bar": 3, "note_value": 4}},
           {"beat": 0, "signature": {"beats_per_bar": 5, "note_value": 8}}]}})",
       [](SequencerState& d) { d.playlist.time_sig_markers = {TimeSigMarker{8.0, {3, 4}}, TimeSigMarker{0.0, {5, 8}}}; }},
      {"lane meters with defaults", R"({"playlist": {"lane_time_sigs": [{"signature": [6, 8]}]}})",
       [](SequencerState& d) { d.playlist.lane_time_sigs = {LaneTimeSignature{{6, 8}, false, 4, false}}; }},
      {"automation", R"({"playlist": {"automation": {"lanes": [{"name": "m", "target": "master_volume",
           "lane": {"points": [[1, 0.5]]}}]}}})",
       [](SequencerState& d) {
         // The target is written as a plain string and becomes the MasterVolume alternative, and
         // the point [1, 0.5] is in array form: beat first, then value.
         d.playlist.automation.lanes = {AutomationLaneBinding{
             "m", AutomationTarget{AutomationTarget::MasterVolume{}}, AutomationLane{{{1.0f, 0.5f}}}}};
       }},
      {"playlist not an object", R"({"playlist": [1]})", nullptr},
  });
}

// ---- Items --------------------------------------------------------------------

Pattern pattern_from(const std::string& json) { return read_pattern_lenient(core::parse_json(json)); }
// Items are read directly, without a document around them. The text must be valid JSON, since
// parse_json throws on anything else and the test would fail there.
PatternBar bar_from(const std::string& json) { return read_bar_lenient(core::parse_json(json)); }

// A field that is absent or of the wrong kind takes the reader's default on its own, without
// affecting its neighbours.
TEST(ProjectReaderRules, PatternItem) {
  const Pattern d = pattern_from("{}");
  EXPECT_EQ(d, read_default_pattern(0));
  EXPECT_EQ(d.length_mode, PatternLengthMode::BarMode);
  EXPECT_TRUE(d.bars.empty());

  // An empty name is a valid string and is kept; the default steps in for a value that is not a
  // string.
  EXPECT_EQ(pattern_from(R"({"name": ""})").name, "");
  EXPECT_EQ(pattern_from(R"({"name": 5})").name, "Pattern");
  // Channels are judged separately, so the text in the middle leaves the default 150 between 10
  // and 20.
  EXPECT_EQ(pattern_from(R"({"color": [10, "x", 20]})").color, (std::array<std::uint8_t, 3>{10, 150, 20}));
  // With fewer than three elements the whole default colour stays, even though 10 and 20 are
  // usable.
  EXPECT_EQ(pattern_from(R"({"color": [10, 20]})").color, (std::array<std::uint8_t, 3>{100, 150, 200}));
  // An unsigned integer is cut to 8 bits, so 300 becomes 300 - 256 = 44. The negative and the
  // float are not unsigned integers and leave 150 and 200. The fourth element is ignored.
  EXPECT_EQ(pattern_from(R"({"color": [300, -1, 2.0, 9]})").color, (std::array<std::uint8_t, 3>{44, 150, 200}));
  EXPECT_EQ(pattern_from(R"({"instrument_id": 4})").instrument_id, 4u);
  EXPECT_EQ(pattern_from(R"({"instrument_id": -4})").instrument_id, std::nullopt);
  // The largest 64-bit value has to come through exactly; a detour through double would round it.
  EXPECT_EQ(pattern_from(R"({"id": 18446744073709551615})").id, 18446744073709551615u);
  EXPECT_EQ(pattern_from(R"({"free_length_beats": 6})").free_length_beats, 6.0f);
  EXPECT_EQ(pattern_from(R"({"free_length_beats": "6"})").free_length_beats, 16.0f);
  EXPECT_EQ(pattern_from(R"({"tuning": null})").tuning, std::nullopt);
  EXPECT_EQ(pattern_from(R"({"tuning": {"EqualDivisions": {"divisions": 5, "offset": 0}}})").tuning,
            (Tuning{Tuning::EqualDivisions{5, 0}}));
  // Automation needs both volume and fx_param. With one missing, the valid volume lane is dropped
  // too; the next check adds an empty fx_param and the point is read.
  EXPECT_EQ(pattern_from(R"({"automation": {"volume": {"points": [[1, 1]]}}})").automation, PatternAutomation{});
  EXPECT_EQ(pattern_from(R"({"automation": {"volume": {"points": [[1, 1]]}, "fx_param": {"points": []}}})")
                .automation.volume.points.size(),
            1u);

  // A mode may be a bare string or an object with the name as key and null as value. Other
  // payloads, other spellings and other kinds fall back to BarMode.
  const std::pair<const char*, PatternLengthMode> modes[] = {
      {R"("FreeLength")", PatternLengthMode::FreeLength}, {R"({"FreeLength": null})", PatternLengthMode::FreeLength},
      {R"("BarMode")", PatternLengthMode::BarMode},       {R"("freelength")", PatternLengthMode::BarMode},
      {R"({"FreeLength": 1})", PatternLengthMode::BarMode}, {"1", PatternLengthMode::BarMode},
  };
  for (const auto& [json, mode] : modes) {
    EXPECT_EQ(pattern_from(std::string(R"({"length_mode": )") + json + "}").length_mode, mode) << json;
  }

  EXPECT_TRUE(pattern_from(R"({"bars": []})").bars.empty());
  EXPECT_TRUE(pattern_from(R"({"bars": {}})").bars.empty());
  // The number 1 still produces a default bar, so the bar count always matches the element count
  // of the array.
  EXPECT_EQ(pattern_from(R"({"bars": [1, {}]})").bars.size(), 2u);
}

TEST(ProjectReaderRules, BarItem) {
  const PatternBar d = bar_from("{}");
  EXPECT_EQ(d.time_signature, (TimeSignature{4, 4}));
  EXPECT_EQ(d.tuning, std::nullopt);
  EXPECT_TRUE(d.notes.empty());
  // A bar without head rhythms gets the default heads rather than an empty list.
  EXPECT_EQ(d.head_rhythms, default_bar_heads());
  ASSERT_EQ(d.head_rhythms.size(), 2u);
  EXPECT_EQ(d.head_rhythms[0], (RhythmNode{1, std::nullopt, 1.0f, 0.0f, {}}));

  EXPECT_EQ(bar_from(R"({"beats_per_bar": 4294967300})").time_signature.beats_per_bar, 4u);
  // Zero is an unsigned integer and is stored as it is, so code using a loaded bar cannot assume a
  // non-zero note value.
  EXPECT_EQ(bar_from(R"({"beats_per_bar": 7, "note_value": 0})").time_signature, (TimeSignature{7, 0}));
  // Neither the float 7.0 nor the negative -8 is accepted, and each field falls back to 4
  // separately.
  EXPECT_EQ(bar_from(R"({"beats_per_bar": 7.0, "note_value": -8})").time_signature, (TimeSignature{4, 4}));
  EXPECT_EQ(bar_from(R"({"tuning": {"Custom": {"name": "n", "ratios": [1], "period": 2, "offset": 0}}})").tuning,
            (Tuning{Tuning::Custom{"n", {1.0f}, 2.0f, 0}}));

  // A complete node without children. It is valid by itself, which lets the last check show that a
  // fault elsewhere in the tree discards it too.
  const std::string leaf = R"({"divisions": 3, "sample_id": null, "volume": 1, "pan": 0, "children": []})";
  EXPECT_EQ(bar_from(R"({"head_rhythms": [)" + leaf + "]}").head_rhythms,
            (std::vector<RhythmNode>{RhythmNode{3, std::nullopt, 1.0f, 0.0f, {}}}));
  // An empty list counts as missing here and brings the default heads, whereas an empty "bars"
  // list stays empty.
  EXPECT_EQ(bar_from(R"({"head_rhythms": []})").head_rhythms, default_bar_heads());
  EXPECT_EQ(bar_from(R"({"head_rhythms": "x"})").head_rhythms, default_bar_heads());
  // A node without "children" two levels down spoils the whole list.
  EXPECT_EQ(bar_from(R"({"head_rhythms": [)" + leaf +
                     R"(, {"divisions": 2, "volume": 1, "pan": 0, "children": [{"divisions": 2, "volume": 1,
                         "pan": 0, "children": [{"divisions": 2, "volume": 1, "pan": 0}]}]}]})")
                .head_rhythms,
            default_bar_heads());
}

// Notes differ from clips and head rhythms: a bad one is dropped by itself and the rest of the
// list survives in order.
TEST(ProjectReaderRules, NotesAreReadOneByOne) {
  std::string notes;
  for (int k = 0; k < 100; ++k) {
    if (k > 0) notes += ",";
    // Element 42 lacks "pan", which makes it unreadable. The others carry their own index as the
    // note number, so a gap or shift in the result is visible.
    notes += k == 42 ? R"({"note": 1, "start_beat": 0, "start_offset_ticks": 0, "duration": 1, "sample_id": 0,
                          "volume": 1})"
                     : R"({"note": )" + std::to_string(k) + R"(, "start_beat": 0.5, "start_offset_ticks": 0,
                          "duration": 1, "sample_id": 0, "volume": 1, "pan": 0})";
  }
  const PatternBar bar = bar_from(R"({"notes": [)" + notes + "]}");
  ASSERT_EQ(bar.notes.size(), 99u);
  // Indices below the gap are unmoved, and the note after it closes up, so position 42 now holds
  // note 43.
  EXPECT_EQ(bar.notes[41].note, 41);
  EXPECT_EQ(bar.notes[42].note, 43);

  // In array form a note needs exactly seven values: note, start beat, offset ticks, duration,
  // sample id, volume, pan. Out of range is refused, not wrapped: 40000 exceeds the 16-bit maximum
  // of 32767 and loses the note, while a colour channel of 300 is cut to 44.
  const std::pair<const char*, bool> elements[] = {
      {"[-3, 0.5, 960, 1, 2, 0.8, -1]", true},
      {"[-3, 0.5, 960, 1, 2, 0.8]", false},                         // six values
      {"[-3, 0.5, 960, 1, 2, 0.8, -1, 0]", false},                  // eight values
      {"[40000, 0.5, 960, 1, 2, 0.8, -1]", false},                  // beyond 16 bits
      {"[-3, 0.5, 960, 1, -2, 0.8, -1]", false},                    // negative sample
      {"[-3, 0.5, 960, 1, 2.0, 0.8, -1]", false},                   // sample as a float
      {"[-3, \"0.5\", 960, 1, 2, 0.8, -1]", false},                 // text start
      {"5", false},
      {"null", false},
  };
  for (const auto& [json, kept] : elements) {
    EXPECT_EQ(read_note_lenient(core::parse_json(json)).has_value(), kept) << json;
  }
  // The tick offset keeps its fraction, 960.5, and the integers 1 and -1 are accepted for the
  // float duration and pan.
  EXPECT_EQ(*read_note_lenient(core::parse_json("[-3, 0.5, 960.5, 1, 2, 0.8, -1]")),
            (SequencedNote{-3, 0.5f, 960.5, 1.0f, 2, 0.8f, -1.0f}));
  EXPECT_TRUE(bar_from(R"({"notes": {}})").notes.empty());
}

// Instruments and buses read through the model's lenient readers; the
// reader's own numbers from the project format are pinned here.
TEST(ProjectReaderRules, InstrumentAndBusItems) {
  SequencerState doc;
  ASSERT_TRUE(load_state_from_text(R"({"instruments": [{"midi_root": 300, "send_levels": [0.5, "x"],
      "output_bus": 2.0, "frozen_audio_clip": 3, "plugin_instrument": 7, "microtonal_midi_mode": "Mpe",
      "tuning": null, "volume": 2}], "buses": [{"name": 3, "color": [1, 2, 3], "pan": -1}]})",
                                   doc)
                  .ok());
  ASSERT_EQ(doc.instruments.size(), 1u);
  const Instrument& i = doc.instruments[0];
  // As with colour channels, the root is cut to 8 bits: 300 - 256 = 44.
  EXPECT_EQ(i.midi_root, 44);
  // Send levels are judged one by one, so the text in second place gives 0.0 and 0.5 is kept.
  EXPECT_EQ(i.send_levels, (std::array<float, 2>{0.5f, 0.0f}));
  // A float is not a bus id even when it is whole, so 2.0 leaves the instrument without an output
  // bus.
  EXPECT_EQ(i.output_bus, std::nullopt);
  EXPECT_EQ(i.frozen_audio_clip, 3u);
  EXPECT_EQ(i.plugin_instrument, std::nullopt);
  EXPECT_EQ(i.microtonal_midi_mode, MicrotonalMidiMode::Mpe);
  // A null tuning gives an instrument the default tuning, whereas a pattern is left with no tuning
  // of its own.
  EXPECT_EQ(i.tuning, Tuning{});
  EXPECT_EQ(i.volume, 2.0f);
  EXPECT_EQ(i.name, "Instrument 1");
  EXPECT_EQ(i.color, kReadDefaultColor);
  ASSERT_EQ(doc.buses.size(), 1u);
  EXPECT_EQ(doc.buses[0].name, "Bus");
  EXPECT_EQ(doc.buses[0].color, (Rgb{1, 2, 3}));
  EXPECT_EQ(doc.buses[0].pan, -1.0f);
}

// The revision tells whether the pattern list was replaced, so loading a tempo and instruments
// must leave it at 0.
TEST(ProjectReaderRules, PatternRevisionMovesOnlyWithThePatternList) {
  SequencerState doc;
  ASSERT_TRUE(load_state_from_text(R"({"bpm": 100, "instruments": []})", doc).ok());
  EXPECT_EQ(doc.pattern_revision, 0u);
  // Replacing an empty list with an empty list still counts as a change; the reader does not
  // compare the contents.
  ASSERT_TRUE(load_state_from_text(R"({"patterns": []})", doc).ok());
  EXPECT_EQ(doc.pattern_revision, 1u);
}

}  // namespace
}  // namespace quorindel::project
