#pragma once
// The scheduler's passes feeding the real device callback at 48 kHz, the
// callback's clock driving the scheduler's, as the program runs them: a pass,
// then one device buffer, again and again.
//
//   EngineRig engine(doc);                  // sample 0 holds one second of 0.5
//   engine.play(512);                       // an idle buffer, then Play
//   engine.run(512, 100);                   // 100 passes and buffers
//   engine.left;                            // the left channel heard so far

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audio/audio_callback.hpp"
#include "audio/sample_library.hpp"
#include "audio/scheduler_rig.hpp"

namespace quorindel::audio::scheduler_testing {

inline SampleLibrary held_sample_library() {
  SampleLibrary lib;
  lib.add(model::Sample::from_mono("held", std::vector<float>(48000, 0.5f), 48000));
  return lib;
}

struct EngineRig {
  SharedDeviceBufferCell buffer_cell = std::make_shared<std::atomic<std::uint32_t>>(0);
  SharedDeviceClockCell clock_cell = std::make_shared<std::atomic<std::uint64_t>>(0);
  SchedulerRig rig{buffer_cell, clock_cell};
  std::unique_ptr<AudioCallbackState> state;
  std::vector<float> left;
  std::vector<float> right;

  explicit EngineRig(model::SequencerState doc, SampleLibrary lib = held_sample_library()) {
    state = std::make_unique<AudioCallbackState>(
        AudioState{Mixer(48000), std::move(rig.audio.consumer), nullptr, buffer_cell, clock_cell},
        std::make_shared<SharedSampleLibrary>(std::move(lib)), 48000, 2, 4096);
    rig.edit([&](model::SequencerState& d) { d = std::move(doc); });
    rig.send(TransportCommand::reload_all());
  }
  Mixer& mixer() { return state->state().mixer; }
  // One idle buffer of `frames` (the scheduler learns the buffer size from
  // it, as from a device that runs before Play), then Play.
  void play(std::uint32_t frames) {
    run(frames, 1);
    left.clear();
    right.clear();
    rig.send(TransportCommand::play());
  }
  // A pass, then one buffer of `frames`, `count` times; both channels kept.
  void run(std::uint32_t frames, std::size_t count) {
    std::vector<float> out(2 * std::size_t{frames});
    for (std::size_t i = 0; i < count; ++i) {
      rig.pass();
      audio_callback(*state, out, frames);
      for (std::size_t f = 0; f < frames; ++f) {
        left.push_back(out[2 * f]);
        right.push_back(out[2 * f + 1]);
      }
    }
  }
};

}  // namespace quorindel::audio::scheduler_testing
