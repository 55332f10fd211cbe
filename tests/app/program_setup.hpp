#pragma once
// Preparing the real program for an X check: a link to it in the check's own
// folder (the program reads plugin_cache.json beside its executable), the
// catalogue of test plug-ins written there, the project it opens, and audio
// settings that send its output to the check's JACK listener.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include "model/audio_settings.hpp"
#include "model/plugin_descriptor.hpp"
#include "model/sequencer_state.hpp"
#include "plugins/catalogue.hpp"
#include "project/audio_settings_file.hpp"
#include "project/project_writer.hpp"

namespace quorindel::app_test {

// `program` hard-linked (or, across file systems, copied) into `folder`; the
// path of the link.
inline std::filesystem::path place_program(const std::filesystem::path& folder, const char* program) {
  const std::filesystem::path placed = folder / "quorindel";
  std::error_code linked;
  std::filesystem::create_hard_link(std::filesystem::absolute(program), placed, linked);
  if (linked) std::filesystem::copy_file(std::filesystem::absolute(program), placed);
  return placed;
}

// The catalogue entry of the test plug-in `clap_plugin_id` in the .clap file
// `clap`, named `name`: an instrument takes no audio in, an effect takes two
// channels; both give two and take notes.
inline model::PluginDescriptor test_clap_entry(const std::filesystem::path& clap, const char* clap_plugin_id,
                                               const char* name, model::PluginCategory category) {
  model::PluginDescriptor d;
  d.id = d.path = clap.string();
  d.name = name;
  d.vendor = "Quorindel Tests";
  d.category = category;
  d.audio_inputs = category == model::PluginCategory::Instrument ? 0 : 2;
  d.audio_outputs = 2;
  d.supports_midi_input = true;
  d.tags = {"CLAP"};
  d.clap_plugin_id = clap_plugin_id;
  return d;
}

// `catalogue` as the plugin_cache.json in `program_folder`, where the placed
// program reads it.
inline void write_catalogue(const std::filesystem::path& program_folder,
                            std::span<const model::PluginDescriptor> catalogue) {
  std::ofstream(program_folder / "plugin_cache.json", std::ios::binary) << plugins::format_plugin_cache(catalogue);
}

// `doc` as a project file at `path`.
inline void write_project_file(const std::filesystem::path& path, const model::SequencerState& doc) {
  std::ofstream(path, std::ios::binary) << project::project_text(doc).value();
}

// Instrument 0 "Lead", selected, as the only instrument of `doc`.
inline model::Instrument& add_lead_instrument(model::SequencerState& doc) {
  model::Instrument lead;
  lead.id = 0;
  lead.name = "Lead";
  doc.instruments = {lead};
  doc.next_instrument_id = 1;
  doc.selected_instrument = 0;
  return doc.instruments[0];
}

// Pattern 0 of `doc`: one 4/4 bar with a note of `note_beats` on every beat
// (sample 0 where the instrument has no sample of its own), for `instrument`
// (none: the pattern names none), looped from the start of the first lane
// for `clip_beats`.
struct BeatLoop {
  const char* name = "";
  std::optional<std::uint64_t> instrument;
  float note_beats = 0.5f;
  float clip_beats = 4.0f;
};
inline void add_beat_loop(model::SequencerState& doc, const BeatLoop& loop) {
  model::Pattern pattern;
  pattern.id = 0;
  pattern.name = loop.name;
  pattern.instrument_id = loop.instrument;
  model::PatternBar bar;
  for (int beat = 0; beat < 4; ++beat) {
    model::SequencedNote note;
    note.start_beat = static_cast<float>(beat);
    note.duration = loop.note_beats;
    bar.notes.push_back(note);
  }
  pattern.bars.push_back(bar);
  doc.patterns = {pattern};
  doc.next_pattern_id = 1;
  model::PatternClip clip;
  clip.pattern_id = 0;
  clip.length_beats = loop.clip_beats;
  clip.repeat = true;
  doc.playlist.clips = {clip};
}

// The program's audio settings in the data folder `data_home`: output to the
// device `output_device` at 48 kHz, no automatic choice. False (the reason
// printed) when they cannot be written.
inline bool write_output_settings(const std::filesystem::path& data_home, const std::string& output_device) {
  model::AudioSettings settings;
  settings.auto_select_devices = false;
  settings.output_device = output_device;
  settings.sample_rate = 48000;
  if (!project::save_audio_settings_file(data_home / "quorindel" / "audio_settings.json", settings)) {
    std::fprintf(stderr, "FAIL: cannot write the audio settings\n");
    return false;
  }
  return true;
}

}  // namespace quorindel::app_test
