/*
 * Lets a test see what became of objects it has given away. The test shares a Tally or SourceLog
 * with the effect or source it moves into a command, so the record outlives the object and can be
 * read after a rack or the retire ring has let it go. The control is the exception: it keeps its
 * record in its own members, so the test holds on to the control itself. Only Tally is guarded for
 * use from several threads; a SourceLog written on another thread needs a join before it is read.
 */
#pragma once
// Test doubles for engine commands: an effect that counts its live copies and
// notes which thread destroyed it, a plug-in instrument source that records
// its calls, and a VST3 control that records what it is sent.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dsp/effect.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/instrument_source.hpp"

namespace quorindel::audio::command_testing {

// Shared bookkeeping of many TrackedEffects.
struct Tally {
  std::atomic<int> alive{0};
  std::atomic<int> destroyed{0};
  std::mutex mutex;
  std::vector<std::thread::id> destroyed_on;
};

class TrackedEffect final : public dsp::Effect {
 public:
  explicit TrackedEffect(std::shared_ptr<Tally> tally) : tally_(std::move(tally)) { ++tally_->alive; }
  // The guard is a local, so it unlocks before the tally_ member is released; the mutex therefore
  // outlives the lock even when this effect holds the last reference.
  ~TrackedEffect() override {
    --tally_->alive;
    ++tally_->destroyed;
    std::lock_guard<std::mutex> lock(tally_->mutex);
    tally_->destroyed_on.push_back(std::this_thread::get_id());
  }
  std::string_view name() const noexcept override { return "Tracked"; }
  dsp::StereoFrame process(dsp::StereoFrame in, std::optional<dsp::StereoFrame>) override { return in; }

 private:
  std::shared_ptr<Tally> tally_;
};

inline std::vector<dsp::EffectPtr> tracked_effects(const std::shared_ptr<Tally>& tally, int count) {
  std::vector<dsp::EffectPtr> out;
  for (int i = 0; i < count; ++i) out.push_back(std::make_unique<TrackedEffect>(tally));
  return out;
}

// What a RecordingSource saw; outlives the source.
struct SourceLog {
  std::vector<plugins::PluginInstrumentMidiBundle> triggered;
  std::vector<plugins::PluginInstrumentMidiBundle> released;
  int all_notes_off = 0;
  bool destroyed = false;
};

class RecordingSource final : public plugins::PluginInstrumentSource {
 public:
  explicit RecordingSource(std::shared_ptr<SourceLog> log) : log_(std::move(log)) {}
  ~RecordingSource() override { log_->destroyed = true; }
  dsp::StereoFrame next_sample() override { return {}; }
  void trigger_note(const plugins::PluginInstrumentMidiBundle& note) override { log_->triggered.push_back(note); }
  void release_note(const plugins::PluginInstrumentMidiBundle& note) override { log_->released.push_back(note); }
  void set_bypass(bool) override {}
  void all_notes_off() override { ++log_->all_notes_off; }

 private:
  std::shared_ptr<SourceLog> log_;
};

class RecordingControl final : public plugins::Vst3RealtimeControl {
 public:
  std::vector<plugins::ShortMidiMessage> midi;
  std::vector<std::pair<std::uint32_t, double>> parameters;
  // Returning true reports the value as accepted; tempo and playing changes below are accepted
  // too, but leave no record.
  bool push_parameter(std::uint32_t id, double v) override {
    parameters.emplace_back(id, v);
    return true;
  }
  bool push_midi(const plugins::ShortMidiMessage& m) override {
    midi.push_back(m);
    return true;
  }
  bool push_tempo(double) override { return true; }
  bool push_playing(bool) override { return true; }
};

}  // namespace quorindel::audio::command_testing
