// The session document: the new document's values, id counters, lookups,
// the tuning of a bar across its four levels, and deep-copy independence.
#include "model/sequencer_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace quorindel::model {
namespace {

// A move-only member held directly in the document would delete these operations; the build then
// stops here instead of in the copy test at the end.
static_assert(std::is_copy_constructible_v<SequencerState> && std::is_copy_assignable_v<SequencerState>);

Tuning edo(std::uint32_t divisions) { return Tuning{Tuning::EqualDivisions{divisions, 0}}; }

TEST(SequencerState, NewDocumentValues) {
  const SequencerState doc;
  EXPECT_EQ(doc.bpm, 120.0f);
  EXPECT_EQ(doc.master_volume, 1.0f);
  EXPECT_EQ(doc.tuning, edo(12));
  EXPECT_TRUE(doc.patterns.empty());
  EXPECT_TRUE(doc.instruments.empty());
  EXPECT_TRUE(doc.buses.empty());
  EXPECT_TRUE(doc.master_effects.empty());
  EXPECT_TRUE(doc.master_plugin_inserts.empty());
  for (std::size_t s = 0; s < kSendCount; ++s) {
    EXPECT_TRUE(doc.send_effects[s].empty());
    EXPECT_TRUE(doc.send_plugin_inserts[s].empty());
  }
  // Equality with Playlist{} alone would pass whatever the defaults were, so the fields are
  // checked one by one as well.
  EXPECT_EQ(doc.playlist, Playlist{});
  EXPECT_EQ(doc.playlist.lane_count, 4u);
  EXPECT_EQ(doc.playlist.start_beat, 0.0f);
  EXPECT_TRUE(doc.playlist.clips.empty());
  EXPECT_TRUE(doc.playlist.audio_clips.empty());
  EXPECT_TRUE(doc.playlist.time_sig_markers.empty());
  EXPECT_TRUE(doc.playlist.lane_time_sigs.empty());
  EXPECT_EQ(doc.next_pattern_id, 0u);
  EXPECT_EQ(doc.next_instrument_id, 0u);
  EXPECT_EQ(doc.next_bus_id, 0u);
  EXPECT_EQ(doc.pattern_revision, 0u);
  EXPECT_EQ(doc.selected_instrument, std::nullopt);
  EXPECT_EQ(doc.audio_settings, std::nullopt);
  EXPECT_EQ(doc.ui_settings, std::nullopt);
  EXPECT_TRUE(doc.plugin_manager.descriptors.empty());
  EXPECT_TRUE(doc.plugin_manager.prefer_native_editor_default);
  EXPECT_TRUE(doc.plugin_manager.use_subprocess_probe);

  // The rhythm-tree record: one division, volume 1, pan 0, no sample or children, 4/4.
  EXPECT_EQ(doc.project.root.divisions, 1u);
  EXPECT_EQ(doc.project.root.sample_id, std::nullopt);
  EXPECT_EQ(doc.project.root.volume, 1.0f);
  EXPECT_EQ(doc.project.root.pan, 0.0f);
  EXPECT_TRUE(doc.project.root.children.empty());
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(doc.project.time_signature, (TimeSignature{4, 4}));
}

TEST(SequencerState, IdCountersAndLookups) {
  SequencerState doc;
  // Taking an id returns the counter's value and then advances it, so a counter at 3 hands out 3
  // and holds 4. Patterns, instruments and buses count separately.
  doc.next_instrument_id = 3;
  EXPECT_EQ(doc.take_next_pattern_id(), 0u);
  EXPECT_EQ(doc.take_next_pattern_id(), 1u);
  EXPECT_EQ(doc.next_pattern_id, 2u);
  EXPECT_EQ(doc.take_next_instrument_id(), 3u);
  EXPECT_EQ(doc.next_instrument_id, 4u);
  EXPECT_EQ(doc.take_next_bus_id(), 0u);
  EXPECT_EQ(doc.next_bus_id, 1u);

  doc.patterns.resize(2);
  // Ids here differ from positions: id 8 sits at index 1, so a lookup that used the id as an index
  // would fail.
  doc.patterns[1].id = 8;
  doc.instruments.resize(2);
  doc.instruments[0].id = 5;
  doc.instruments[1].id = 6;
  doc.buses.resize(1);
  doc.buses[0].id = 9;
  const SequencerState& view = doc;
  // The lookups return pointers into the vectors themselves, so they hold only until the vector
  // reallocates. Calls through view use the const forms.
  EXPECT_EQ(view.pattern_by_id(8), &doc.patterns[1]);
  EXPECT_EQ(doc.instrument_by_id(6), &doc.instruments[1]);
  EXPECT_EQ(view.bus_by_id(9), &doc.buses[0]);
  // Id 5 belongs to an instrument; the bus lookup searches the buses alone.
  EXPECT_EQ(doc.bus_by_id(5), nullptr);

  EXPECT_EQ(view.selected_instrument_entry(), nullptr);
  // The selection is a position, not an id: 1 means instruments[1], whose id is 6.
  doc.selected_instrument = 1;
  EXPECT_EQ(doc.selected_instrument_entry(), &doc.instruments[1]);
  doc.selected_instrument = 2;  // stale index past the end
  EXPECT_EQ(view.selected_instrument_entry(), nullptr);
}

// The tuning levels of the fixture are told apart by their division count:
// bar 5, pattern 7, instrument 3 -> 19, another instrument 31, global 12.
struct Levels {
  bool bar_override = false;      // bar 0 carries an override
  bool pattern_override = false;
  // May name an id that no instrument in the list has; the choice then falls to the global tuning.
  std::optional<std::uint64_t> instrument_id;
};

Pattern pattern_with(const Levels& l) {
  Pattern p;
  // Two bars give index 0, which can carry an override, index 1, which has none, and from 2 on
  // indexes past the end.
  p.bars.resize(2);
  if (l.bar_override) p.bars[0].tuning = edo(5);
  if (l.pattern_override) p.tuning = edo(7);
  p.instrument_id = l.instrument_id;
  return p;
}

// Takes pairs of id and divisions and keeps their order, which decides the result when an id is
// listed twice.
std::vector<Instrument> instruments_with(std::initializer_list<std::pair<std::uint64_t, std::uint32_t>> list) {
  std::vector<Instrument> out;
  for (const auto& [id, divisions] : list) {
    Instrument i;
    i.id = id;
    i.tuning = edo(divisions);
    out.push_back(i);
  }
  return out;
}

TEST(BarTuning, FirstLevelThatApplies) {
  const std::vector<Instrument> with3 = instruments_with({{1, 31}, {3, 19}, {3, 22}});
  const std::vector<Instrument> without3 = instruments_with({{1, 31}});
  struct Case {
    const char* what;
    Levels levels;
    std::size_t bar;
    const std::vector<Instrument>* instruments;
    std::string_view label;
    std::uint32_t divisions;
  };
  // Levels are tried from the bar through the pattern and the instrument to the global tuning.
  // With {true, false, 3} and bar 2, the override on bar 0 does not count, the pattern has none,
  // and id 3 finds the first of its two entries, so the result is 19 and not 22. A missing bar,
  // pattern tuning or instrument is no error; it just passes the choice on.
  const Case cases[] = {
      {"bar beats pattern and instrument", {true, true, 3}, 0, &with3, "bar", 5},
      {"bar without override -> pattern", {true, true, 3}, 1, &with3, "pattern", 7},
      {"index past the bars -> pattern", {true, true, std::nullopt}, 5, &with3, "pattern", 7},
      {"instrument 3, first match", {false, false, 3}, 0, &with3, "instrument", 19},
      {"bar override, index past the bars -> instrument", {true, false, 3}, 2, &with3, "instrument", 19},
      {"instrument 3 deleted -> global", {false, false, 3}, 0, &without3, "global", 12},
      {"no instrument -> global", {false, false, std::nullopt}, 1, &with3, "global", 12},
      {"no instruments at all -> global", {false, false, 1}, 0, nullptr, "global", 12},
  };
  const Tuning global = edo(12);
  for (const Case& c : cases) {
    const Pattern p = pattern_with(c.levels);
    const std::span<const Instrument> list =
        c.instruments != nullptr ? std::span<const Instrument>(*c.instruments) : std::span<const Instrument>();
    // Label and tuning are checked from the same inputs, so the name given for a level cannot
    // drift from the tuning in use.
    EXPECT_EQ(tuning_source_label(p, c.bar, list), c.label) << c.what;
    EXPECT_EQ(effective_tuning_for_bar(p, c.bar, list, global), edo(c.divisions)) << c.what;
  }
}

TEST(BarTuning, ReferenceIntoTheLevelAndDocumentForm) {
  SequencerState doc;
  doc.tuning = edo(24);
  doc.instruments = instruments_with({{3, 19}});
  Pattern p = pattern_with({false, false, 3});
  // Comparing addresses shows that bar_tuning returns the level's own tuning and not a copy. The
  // reference is therefore valid only while the object that holds that tuning stays in place.
  EXPECT_EQ(&bar_tuning(p, 0, doc.instruments, doc.tuning), &doc.instruments[0].tuning);
  EXPECT_EQ(tuning_source_for_bar(p, 0, doc.instruments), TuningSource::Instrument);
  // No instrument has id 4, so the reference now leads to the document's tuning.
  p.instrument_id = 4;
  EXPECT_EQ(&bar_tuning(p, 0, doc.instruments, doc.tuning), &doc.tuning);
  // The document form takes the instruments and the global tuning from doc; the pattern itself
  // need not be in doc.patterns.
  EXPECT_EQ(effective_tuning_for_bar(doc, p, 0), edo(24));

  // The copy is the caller's own.
  p.tuning = edo(7);
  Tuning copy = effective_tuning_for_bar(doc, p, 0);
  copy = edo(99);
  EXPECT_EQ(*p.tuning, edo(7));

  EXPECT_EQ(tuning_source_name(TuningSource::Bar), "bar");
  EXPECT_EQ(tuning_source_name(TuningSource::Pattern), "pattern");
  EXPECT_EQ(tuning_source_name(TuningSource::Instrument), "instrument");
  EXPECT_EQ(tuning_source_name(TuningSource::Global), "global");
}

// A document with something in every field.
SequencerState populated() {
  SequencerState doc;
  doc.project.root.children.push_back(RhythmNode{3, 1, 1.0f, 0.0f, {}});
  doc.tuning = edo(19);
  doc.master_effects.push_back(EffectModel{EffectKind::Reverb{}, true, {}});
  // One slot value is copied into the master, send, bus and instrument places, so each holds its
  // own state bytes and an edit to one must not reach another.
  HostedPlugin slot;
  slot.descriptor_id = "/p/A.clap";
  slot.state = {1, 2, 3};
  doc.master_plugin_inserts.push_back(slot);
  doc.send_effects[kSendB].push_back(EffectModel{EffectKind::Delay{}, true, {}});
  doc.send_plugin_inserts[kSendA].push_back(slot);
  Bus bus;
  bus.id = 2;
  bus.plugin_inserts.push_back(slot);
  doc.buses.push_back(bus);
  PluginDescriptor d;
  d.id = d.path = "/p/A.clap";
  doc.plugin_manager.descriptors.push_back(d);
  Pattern p;
  p.id = 1;
  p.bars.resize(1);
  p.bars[0].notes.push_back(SequencedNote{});
  p.bars[0].head_rhythms.push_back(RhythmNode{4, std::nullopt, 1.0f, 0.0f, {RhythmNode{}}});
  doc.patterns.push_back(p);
  doc.playlist.clips.push_back(PatternClip{1, 0, 0.0f, 4.0f, false});
  doc.playlist.audio_clips.push_back(AudioPlaylistClip{});
  Instrument inst;
  inst.id = 3;
  inst.plugin_instrument = slot;
  inst.plugin_inserts.push_back(slot);
  doc.instruments.push_back(inst);
  doc.audio_settings = AudioSettings{};
  doc.ui_settings = UiSettings{};
  // Each counter is one past the id used above: pattern 1, instrument 3, bus 2.
  doc.next_pattern_id = 2;
  doc.next_instrument_id = 4;
  doc.next_bus_id = 3;
  doc.pattern_revision = 5;
  doc.selected_instrument = 0;
  return doc;
}

TEST(SequencerState, DeepCopyIsIndependentBothWays) {
  // Each edit changes one nested value in a place that populated() fills. It must really differ
  // from the old value, or the inequality check below fails, and an edit of another list needs an
  // entry there first.
  const std::vector<std::pair<const char*, std::function<void(SequencerState&)>>> edits{
      {"note moved", [](SequencerState& d) { d.patterns[0].bars[0].notes[0].start_beat = 2.0f; }},
      {"head tree changed", [](SequencerState& d) { d.patterns[0].bars[0].head_rhythms[0].children[0].divisions = 9; }},
      {"instrument renamed", [](SequencerState& d) { d.instruments[0].name = "Bass"; }},
      {"plug-in instrument state replaced", [](SequencerState& d) { d.instruments[0].plugin_instrument->state = {9}; }},
      {"instrument insert state byte", [](SequencerState& d) { d.instruments[0].plugin_inserts[0].state[0] = 7; }},
      {"master slot state", [](SequencerState& d) { d.master_plugin_inserts[0].state.push_back(4); }},
      {"send slot state", [](SequencerState& d) { d.send_plugin_inserts[kSendA][0].state.clear(); }},
      {"send chain", [](SequencerState& d) { d.send_effects[kSendB][0].enabled = false; }},
      {"bus slot", [](SequencerState& d) { d.buses[0].plugin_inserts[0].descriptor_id = "/p/B"; }},
      {"playlist clip", [](SequencerState& d) { d.playlist.clips[0].start_beat = 8.0f; }},
      {"audio clip name", [](SequencerState& d) { d.playlist.audio_clips[0].name = "take 2"; }},
      {"catalogue", [](SequencerState& d) { d.plugin_manager.descriptors[0].name = "A"; }},
      {"ui settings", [](SequencerState& d) { d.ui_settings->theme = UiTheme::Light; }},
      {"audio settings", [](SequencerState& d) { d.audio_settings->sample_rate = 96000; }},
      {"rhythm-tree record", [](SequencerState& d) { d.project.root.children[0].volume = 0.5f; }},
      {"global tuning", [](SequencerState& d) { std::get<Tuning::EqualDivisions>(d.tuning.kind).divisions = 31; }},
  };
  // Built on its own, so it shares nothing with the documents edited below and can show whether
  // the untouched side moved.
  const SequencerState before = populated();
  for (const auto& [what, edit] : edits) {
    SequencerState original = populated();
    SequencerState copy = original.clone();
    EXPECT_EQ(copy, original) << what;
    edit(copy);
    EXPECT_NE(copy, before) << what;
    EXPECT_EQ(original, before) << what << ": the original changed with its copy";

    // The other direction, through the copy constructor instead of clone(): here the source is
    // edited and the copy has to stay as it was.
    SequencerState source = populated();
    const SequencerState taken = source;
    edit(source);
    EXPECT_EQ(taken, before) << what << ": the copy changed with its original";
  }
}

}  // namespace
}  // namespace quorindel::model
