#pragma once
// Recording fakes and helpers for the mixer tests: effects that log what
// they were given, plug-in sources that play a script, VST3 controls that log
// pushes, and a hand-built sample library.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "dsp/effect.hpp"
#include "model/sample.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/instrument_source.hpp"

namespace quorindel::audio::testing {

using dsp::StereoFrame;

// One call of a recorded effect.
struct EffectCall {
  StereoFrame input;
  std::optional<StereoFrame> sidechain;
};

// Logs every call and returns input x gain + offset.
class RecordingEffect final : public dsp::Effect {
 public:
  explicit RecordingEffect(std::shared_ptr<std::vector<EffectCall>> log, float gain = 1.0f,
                           StereoFrame offset = {})
      : log_(std::move(log)), gain_(gain), offset_(offset) {}
  std::string_view name() const noexcept override { return "Rec"; }
  StereoFrame process(StereoFrame in, std::optional<StereoFrame> sc) override {
    if (log_) log_->push_back({in, sc});
    return {in.left * gain_ + offset_.left, in.right * gain_ + offset_.right};
  }

 private:
  std::shared_ptr<std::vector<EffectCall>> log_;
  float gain_;
  StereoFrame offset_;
};

inline std::shared_ptr<std::vector<EffectCall>> new_log() { return std::make_shared<std::vector<EffectCall>>(); }

inline std::vector<dsp::EffectPtr> one_effect(std::shared_ptr<std::vector<EffectCall>> log, float gain = 1.0f,
                                              StereoFrame offset = {}) {
  std::vector<dsp::EffectPtr> v;
  v.push_back(std::make_unique<RecordingEffect>(std::move(log), gain, offset));
  return v;
}

// What a fake source saw.
struct SourceLog {
  std::size_t samples = 0;
  std::vector<plugins::PluginInstrumentMidiBundle> triggered;
  std::vector<plugins::PluginInstrumentMidiBundle> released;
  std::vector<bool> bypass;
  int all_notes_off = 0;
  bool destroyed = false;
};

// Plays a constant frame (or silence) and logs every call.
class FakeSource final : public plugins::PluginInstrumentSource {
 public:
  FakeSource(std::shared_ptr<SourceLog> log, StereoFrame out) : log_(std::move(log)), out_(out) {}
  ~FakeSource() override { log_->destroyed = true; }
  StereoFrame next_sample() override {
    ++log_->samples;
    return out_;
  }
  void trigger_note(const plugins::PluginInstrumentMidiBundle& n) override { log_->triggered.push_back(n); }
  void release_note(const plugins::PluginInstrumentMidiBundle& n) override { log_->released.push_back(n); }
  void set_bypass(bool b) override { log_->bypass.push_back(b); }
  void all_notes_off() override { ++log_->all_notes_off; }

 private:
  std::shared_ptr<SourceLog> log_;
  StereoFrame out_;
};

// Logs every push as text.
class LoggingControl final : public plugins::Vst3RealtimeControl {
 public:
  std::vector<std::string> log;
  bool push_parameter(std::uint32_t id, double v) override {
    log.push_back("param " + std::to_string(id) + " " + std::to_string(v));
    return true;
  }
  bool push_midi(const plugins::ShortMidiMessage& m) override {
    log.push_back("midi " + std::to_string(m[0]) + " " + std::to_string(m[1]) + " " + std::to_string(m[2]));
    return true;
  }
  bool push_tempo(double bpm) override {
    log.push_back("tempo " + std::to_string(bpm));
    return true;
  }
  bool push_playing(bool p) override {
    log.push_back(p ? "playing" : "stopped");
    return true;
  }
};

// A library of constant-valued samples at 48000 Hz, one per (value, length).
inline std::vector<model::Sample> constant_library(std::initializer_list<std::pair<float, std::size_t>> specs) {
  std::vector<model::Sample> lib;
  for (const auto& [value, length] : specs) {
    lib.push_back(model::Sample::from_mono("c", std::vector<float>(length, value), 48000));
  }
  return lib;
}

// Renders `frames` frames with one process_block call.
inline std::vector<StereoFrame> render(Mixer& mixer, std::span<const model::Sample> lib, std::size_t frames) {
  std::vector<float> buf(frames * 2, 0.0f);
  mixer.process_block(lib, buf);
  std::vector<StereoFrame> out(frames);
  for (std::size_t f = 0; f < frames; ++f) out[f] = {buf[2 * f], buf[2 * f + 1]};
  return out;
}

inline StereoFrame render_one(Mixer& mixer, std::span<const model::Sample> lib) { return render(mixer, lib, 1)[0]; }

}  // namespace quorindel::audio::testing
