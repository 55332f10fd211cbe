/*
 * Builds model values in memory for tests to save, load and compare. Small builders for rhythm
 * nodes, plugins, effect chains and automation lanes feed one large document, and a last helper
 * turns a saved document into the one expected after loading. Nothing is random or shared between
 * calls, so a test can change one copy and compare it with a fresh one. Tests reach into the large
 * document by list position, so a new entry belongs at the end of its list.
 */
#pragma once
// Documents for the project writer and reader tests: one that uses every item,
// every shape and every enumeration value of the file, and rhythm trees of a
// chosen depth.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "model/sequencer_state.hpp"

namespace quorindel::project::testdocs {

using namespace model;

inline RhythmNode node(std::uint32_t divisions, std::optional<SampleId> sample, float volume, float pan,
                       std::vector<RhythmNode> children = {}) {
  RhythmNode n;
  n.divisions = divisions;
  n.sample_id = sample;
  n.volume = volume;
  n.pan = pan;
  n.children = std::move(children);
  return n;
}

// A chain of `levels` nodes, each the only child of the one above.
inline RhythmNode chain_tree(std::size_t levels) {
  // The root is level 1 and the loop adds the rest, so chain_tree(5) runs k from 1 to 4 and gives
  // those nodes samples 1 to 4. Both 0 and 1 give the root alone.
  RhythmNode root = node(2, std::nullopt, 1.0f, 0.0f);
  RhythmNode* at = &root;
  for (std::size_t k = 1; k < levels; ++k) {
    at->children.push_back(node(1, k, 0.5f, -0.25f));
    // The pointer stays valid because each children vector gets a single push_back before the walk
    // moves into it; a second one could reallocate and leave it dangling.
    at = &at->children.back();
  }
  return root;
}

inline HostedPlugin plugin(std::string id, std::vector<std::uint8_t> state) {
  HostedPlugin p;
  p.descriptor_id = std::move(id);
  p.state = std::move(state);
  p.enabled = false;
  p.bypass = true;
  p.mix = 0.3f;
  // The first entry has its optional string and the second has none. The second also carries the
  // largest 32-bit id, a name with a quote and a line break that JSON must escape, and a value
  // that would be lost if written with few decimals.
  p.params = {PluginParamSnapshot{7, "Cutoff", 0.25, std::string("250 Hz")},
              PluginParamSnapshot{std::numeric_limits<std::uint32_t>::max(), "Ünïcode \"q\"\n", 1e-9, std::nullopt}};
  p.prefer_native_editor = false;
  return p;
}

// One slot of every effect kind, with every side-chain source.
inline EffectChain every_effect() {
  EffectChain chain;
  const EffectKind kinds[] = {
      EffectKind::Gain{0.5f},
      EffectKind::LowPass{1234.5f, 0.7f},
      EffectKind::Delay{350.0f, 0.45f, 0.25f, true, 0.75f},
      EffectKind::Distortion{3.0f, 0.9f},
      EffectKind::SidechainDucker{0.15f, 0.5f, 5.0f, 100.0f},
      EffectKind::Reverb{0.8f, 0.2f, 0.33f},
      EffectKind::Eq3{-3.0f, 1.5f, 6.0f, 2500.0f},
      EffectKind::Compressor{0.1f, 8.0f, 1.0f, 250.0f, 2.0f},
      EffectKind::Chorus{1.2f, 7.5f, 0.6f},
      EffectKind::Autotune{20.0f, 90.0f, 5.0f, 0.5f, -2.0f, AutotuneSnapMode::CustomTuning, 432.0f, true},
  };
  const SidechainSource sources[] = {SidechainSource::None{}, SidechainSource::Instrument{5},
                                     SidechainSource::Bus{2}, SidechainSource::Master{}};
  std::size_t k = 0;
  for (const EffectKind& kind : kinds) {
    // With ten kinds, k % 4 uses each source at least twice: Master lands on k 3 and 7, Distortion
    // and Compressor. The flag is false for k 1, 4 and 7, so both of its values occur.
    chain.push_back(EffectModel{kind, k % 3 != 1, sources[k % 4]});
    ++k;
  }
  return chain;
}

inline AutomationLane lane(float a, float b) { return AutomationLane{{{0.0f, a}, {4.5f, b}}}; }

// Uses every key and shape of the file with values away from the defaults.
inline SequencerState every_shape_document() {
  SequencerState doc;
  doc.tuning = Tuning{Tuning::Custom{"Just \u00b1", {1.0f, 1.125f, 1.25f, 1.5f}, 2.0f, -2}};
  doc.bpm = 140.5f;
  doc.master_volume = 0.7f;
  doc.next_pattern_id = 12;
  doc.next_instrument_id = 9;
  doc.next_bus_id = 4;
  doc.master_effects = every_effect();
  doc.master_plugin_inserts = {plugin("/p/Master.clap", {0, 1, 255})};
  // The empty entry comes second here and first in the plugin list, so dropping empty lists would
  // shorten one and shift the other.
  doc.send_effects = {EffectChain{EffectModel{EffectKind::Reverb{}, true, {}}}, EffectChain{}};
  doc.send_plugin_inserts = {std::vector<HostedPlugin>{}, std::vector<HostedPlugin>{plugin("/p/Send B.vst3", {})}};

  Pattern p;
  p.id = 11;
  p.name = "Verse \"A\"\t\u00e9";
  p.color = {1, 2, 250};
  p.instrument_id = 8;
  p.length_mode = PatternLengthMode::FreeLength;
  p.free_length_beats = 6.5f;
  p.tuning = Tuning{Tuning::EqualDivisions{19, 3}};
  p.automation = PatternAutomation{lane(0.25f, 1.0f), lane(0.0f, 0.8f)};
  PatternBar bar;
  bar.time_signature = TimeSignature{7, 8};
  bar.tuning = Tuning{Tuning::EqualDivisions{31, -1}};
  bar.notes = {SequencedNote{-3, 0.0f, 0.0, 0.5f, 2, 0.8f, -0.5f},
               SequencedNote{12, 3.25f, 960.5, 1.0f, std::numeric_limits<SampleId>::max(), 1.0f, 1.0f}};
  // A test changes the third level of the second tree, so that chain needs at least three levels.
  bar.head_rhythms = {node(4, 3, 0.9f, 0.1f, {node(3, std::nullopt, 0.7f, -0.2f)}), chain_tree(5)};
  p.bars = {bar, PatternBar{{}, {node(1, std::nullopt, 1.0f, 0.0f)}, std::nullopt, TimeSignature{3, 4}}};
  Pattern empty;
  // Id 4 after 11 shows that list order is kept and not sorted by id.
  empty.id = 4;
  empty.name = "";
  doc.patterns = {p, empty};

  doc.playlist.clips = {PatternClip{11, 0, 0.0f, 8.0f, true}, PatternClip{4, 3, 16.25f, 2.5f, false}};
  AudioPlaylistClip clip;
  clip.name = "vox take 3";
  clip.sample_id = 6;
  clip.track_index = 2;
  clip.start_beat = 4.0f;
  clip.length_beats = 8.0f;
  clip.repeat = true;
  clip.volume = 1.3f;
  clip.trim_offset_beats = 0.5f;
  clip.volume_envelope = lane(1.0f, 0.2f);
  clip.fade_in_beats = 0.25f;
  clip.fade_out_beats = 1.0f;
  AudioPlaylistClip plain_clip;
  plain_clip.name = "plain";
  doc.playlist.audio_clips = {clip, plain_clip};
  // The middle lane has no points. The parameter id 4000000000 is above 2147483647, so it would
  // not survive a signed 32-bit conversion.
  doc.playlist.automation.lanes = {
      AutomationLaneBinding{"Master", AutomationTarget{AutomationTarget::MasterVolume{}}, lane(1.0f, 0.5f)},
      AutomationLaneBinding{"Inst", AutomationTarget{AutomationTarget::InstrumentVolume{8}}, AutomationLane{}},
      AutomationLaneBinding{"Param", AutomationTarget{AutomationTarget::PluginParam{8, 1, 4000000000u}},
                            lane(0.1f, 0.9f)}};
  // 10.000000001 needs a double: as a float it would round to 10.
  doc.playlist.time_sig_markers = {TimeSigMarker{0.0, {4, 4}}, TimeSigMarker{10.000000001, {3, 4}}};
  doc.playlist.lane_time_sigs = {LaneTimeSignature{{5, 8}, true, 3, true}, LaneTimeSignature{}};
  doc.playlist.lane_count = 6;
  doc.playlist.start_beat = -1.5f;

  Instrument inst;
  inst.id = 8;
  inst.name = "Lead";
  inst.color = {9, 8, 7};
  inst.volume = 0.9f;
  inst.pan = -0.3f;
  inst.is_muted = true;
  inst.is_solo = true;
  inst.sample_id = 3;
  inst.tuning = Tuning{Tuning::Custom{"", {}, 3.0f, 0}};
  inst.effects = every_effect();
  inst.plugin_inserts = {plugin("/p/Insert.vst3", {10, 20}), plugin("/p/Other.clap", {})};
  inst.plugin_instrument = plugin("/p/Synth.clap", {42});
  // plugin() sets this to false, so one plugin with true makes both values occur. The line before
  // must run first, as it fills the member dereferenced here.
  inst.plugin_instrument->prefer_native_editor = true;
  inst.microtonal_midi_mode = MicrotonalMidiMode::Mpe;
  inst.midi_bend_range_cents = 4800.0f;
  inst.midi_root = 48;
  inst.send_levels = {0.25f, 0.1f};
  inst.output_bus = 3;
  inst.is_frozen = true;
  inst.frozen_audio_clip = 1;
  Instrument plain;
  plain.id = 2;
  plain.microtonal_midi_mode = MicrotonalMidiMode::TwelveTetFallback;
  Instrument mts = plain;
  mts.id = 5;
  mts.microtonal_midi_mode = MicrotonalMidiMode::Mts;
  doc.instruments = {inst, plain, mts};

  Bus bus;
  bus.id = 3;
  bus.name = "Drums";
  bus.color = {0, 0, 0};
  bus.volume = 0.5f;
  bus.pan = 0.25f;
  bus.effects = {EffectModel{EffectKind::Compressor{}, true, SidechainSource::Bus{3}}};
  bus.plugin_inserts = {plugin("/p/Bus.vst3", {1})};
  doc.buses = {bus, Bus{}};

  doc.audio_settings = AudioSettings{false, "Speakers", std::nullopt, 44100, BufferLatency::High,
                                     ChannelMode::Mono, true};
  doc.ui_settings = UiSettings{UiTheme::Light, 1.1f, 0.5f, true};
  return doc;
}

// The document as the reader leaves it from a file of `doc`: fields the file
// does not store are taken from `over` (the document it was loaded onto).
inline SequencerState with_unstored_fields_of(SequencerState doc, const SequencerState& over) {
  doc.project = over.project;
  doc.plugin_manager = over.plugin_manager;
  doc.pattern_revision = over.pattern_revision;
  doc.selected_instrument = over.selected_instrument;
  return doc;
}

}  // namespace quorindel::project::testdocs
