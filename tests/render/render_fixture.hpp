#pragma once
// Small documents, libraries, WAV read-back and a recording plug-in source
// for the render tests.

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/sample_library.hpp"
#include "model/sequencer_state.hpp"
#include "plugins/instrument_source.hpp"
#include "render/render_plugins.hpp"
#include "support/sound_file.hpp"

namespace quorindel::render::testing {

// A WAV file read back with libsndfile.
struct WavData {
  // Stays false when the file could not be opened, which tells that case apart from a file that
  // opened but holds no frames.
  bool opened = false;
  int sample_rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<std::int16_t> samples;  // interleaved
  // The channel check avoids dividing by zero on a default-constructed value.
  std::size_t frames() const noexcept { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  // Assumes two interleaved channels: frame 3 is samples 6 (left) and 7 (right). A frame past the
  // end throws through at().
  std::int16_t left(std::size_t f) const { return samples.at(2 * f); }
  std::int16_t right(std::size_t f) const { return samples.at(2 * f + 1); }
};

inline WavData read_wav(const std::filesystem::path& path) {
  WavData w;
  // libsndfile expects the format field to be 0 when it opens a file with a header for reading,
  // hence the zeroed struct.
  SF_INFO info{};
  SNDFILE* f = ::quorindel::testing::open_sound_file(path, SFM_READ, &info);
  if (f == nullptr) return w;
  w.opened = true;
  w.sample_rate = info.samplerate;
  w.channels = info.channels;
  w.format = info.format;
  w.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  // The count is in single samples, not frames, so the buffer is sized as frames x channels
  // beforehand. libsndfile converts other sample formats to 16 bits here.
  sf_read_short(f, w.samples.data(), static_cast<sf_count_t>(w.samples.size()));
  sf_close(f);
  return w;
}

// One 4/4 bar with the given notes.
inline model::PatternBar bar_of(std::vector<model::SequencedNote> notes, std::uint32_t beats = 4) {
  model::PatternBar bar;
  // Notes are stored unchecked, so a test can place one outside its bar on purpose.
  bar.notes = std::move(notes);
  bar.time_signature = {beats, 4};
  return bar;
}

inline model::SequencedNote note_at(float start_beat, std::int16_t step = 0, float duration = 1.0f,
                                    model::SampleId sample = 0, float volume = 1.0f) {
  model::SequencedNote n;
  n.note = step;
  // Counted from the start of the bar, not of the pattern. The extra tick offset keeps its
  // default, and tests that need one set it afterwards.
  n.start_beat = start_beat;
  n.duration = duration;
  n.sample_id = sample;
  n.volume = volume;
  return n;
}

inline model::Instrument instrument(std::uint64_t id, std::string name = "Inst") {
  model::Instrument inst;
  inst.id = id;
  inst.name = std::move(name);
  return inst;
}

inline model::Pattern pattern(std::uint64_t id, std::optional<std::uint64_t> instrument_id,
                              std::vector<model::PatternBar> bars) {
  model::Pattern p;
  p.id = id;
  p.instrument_id = instrument_id;
  p.bars = std::move(bars);
  return p;
}

inline model::PatternClip clip(std::size_t pattern_id, float start, float length = 0.0f, bool repeat = false,
                               std::size_t lane = 0) {
  model::PatternClip c;
  // This is the pattern's id, not its index; an id without a pattern gives a clip of a missing
  // pattern.
  c.pattern_id = pattern_id;
  c.start_beat = start;
  // With 0 the clip has no length of its own and plays its pattern once, even when repeat is set.
  c.length_beats = length;
  c.repeat = repeat;
  c.track_index = lane;
  return c;
}

// A library whose sample 0 is a one-frame impulse of 1.0 and sample 1 holds `values`.
inline audio::SampleLibrary impulse_library(std::vector<float> values = {0.5f}) {
  audio::SampleLibrary lib;
  lib.add(model::Sample::from_mono("impulse", {1.0f}, 48000));
  lib.add(model::Sample::from_mono("values", std::move(values), 48000));
  return lib;
}

// What a recording source saw: each note with the number of frames rendered
// before it arrived.
struct SourceEvent {
  std::size_t frame = 0;
  bool release = false;
  plugins::PluginInstrumentMidiBundle bundle;
};
struct SourceRecord {
  std::size_t frames = 0;
  std::vector<SourceEvent> events;
};

class RecordingSource : public plugins::PluginInstrumentSource {
 public:
  RecordingSource(std::shared_ptr<SourceRecord> record, float level) : record_(std::move(record)), level_(level) {}
  dsp::StereoFrame next_sample() override {
    // Counts calls, so a note that arrives before the first call is logged at frame 0, and one
    // that arrives after 480 calls at 480, the index of the next frame to be rendered.
    ++record_->frames;
    return {level_, level_};
  }
  void trigger_note(const plugins::PluginInstrumentMidiBundle& n) override {
    record_->events.push_back({record_->frames, false, n});
  }
  void release_note(const plugins::PluginInstrumentMidiBundle& n) override {
    record_->events.push_back({record_->frames, true, n});
  }
  void set_bypass(bool) override {}
  // Not logged, so the events hold only explicit starts and releases.
  void all_notes_off() override {}

 private:
  std::shared_ptr<SourceRecord> record_;
  float level_;
};

// A builder whose plug-in instruments are recording sources, one record per
// instrument id (created on first build).
class RecordingPlugins final : public RenderPlugins {
 public:
  explicit RecordingPlugins(float level = 0.0f) : level_(level) {}
  plugins::PluginInstrumentSourcePtr build_instrument(const model::HostedPlugin&, const model::PluginDescriptor&,
                                                      std::uint64_t instrument_id,
                                                      const RenderPluginContext&) const override {
    auto& record = records_[instrument_id];
    // A rebuild for the same id installs a fresh record, so counts begin at 0 again; a pointer
    // fetched earlier keeps the old log.
    record = std::make_shared<SourceRecord>();
    return std::make_unique<RecordingSource>(record, level_);
  }
  // Throws std::out_of_range for an id that has not been built.
  std::shared_ptr<SourceRecord> record(std::uint64_t id) const { return records_.at(id); }

 private:
  float level_;
  // Mutable because build_instrument is const in the interface yet has to store the record.
  mutable std::map<std::uint64_t, std::shared_ptr<SourceRecord>> records_;
};

// Gives instrument `inst` a plug-in instrument slot the catalogue knows.
inline void make_plugin_instrument(model::SequencerState& doc, model::Instrument& inst,
                                   model::MicrotonalMidiMode mode) {
  model::PluginDescriptor d;
  d.id = "/plugins/synth.clap";
  doc.plugin_manager.descriptors.push_back(d);
  model::HostedPlugin slot;
  // The slot finds its plug-in through this id, so it must equal that of the descriptor added
  // above.
  slot.descriptor_id = d.id;
  inst.plugin_instrument = slot;
  inst.microtonal_midi_mode = mode;
}

}  // namespace quorindel::render::testing
