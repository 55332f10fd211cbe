#pragma once
// The device callback: what the audio thread hands the output stream, and the
// work done once per device buffer.
//
//   AudioCallbackState cb(AudioState{Mixer(48000), std::move(consumer), controls},
//                         library, /*device_rate=*/48000, /*channels=*/2, /*max_frames=*/256);
//   audio_callback(cb, device_buffer, 256);     // on the device thread, every buffer
//
// Per buffer: every queued engine command is applied (a transport sync's
// position is converted from the transport clock's 48000 per second to the
// mixer's rate), except timed notes, which wait in TimedEvents and start on
// their frame inside the buffer that holds it (timed_events.hpp); a sync that
// starts a new play generation ends the waiting notes (note-offs applied,
// the rest dropped), a sync that changes the tempo while playing on moves
// them with the mixer's clock to the same beats at the new tempo
// (TimedEvents::retime), and all-notes-off drops them. Each buffer's frame count,
// in transport frames, goes to the device-buffer cell the scheduler sizes its
// look-ahead by; after a rendered buffer, the frames rendered so far, in
// transport frames, go to the device-clock cell the scheduler's clock
// follows. Then the sample library's lock is tried without waiting -
// when the UI holds it (appending a sample) the buffer is silence and the
// mixer does not advance, since rendering without the sample list would end
// every voice; otherwise the mixer renders the buffer and the CPU load goes
// to the meters when their lock is free.
//
// Channels: the mixer renders stereo. A stereo stream gets it as it is; a
// mono stream gets (left + right) / 2; a stream with more channels gets left
// and right on its first two channels and silence on the rest.
//
// Real time: nothing here allocates, waits for a lock the UI holds or does
// I/O (the room for non-stereo layouts is reserved at construction). A
// failure inside the render gives a silent buffer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/mixer.hpp"
#include "audio/sample_library.hpp"
#include "audio/timed_events.hpp"
#include "audio/transport.hpp"
#include "plugins/control_registry.hpp"

namespace quorindel::audio {

// What the audio thread moves into the callback.
struct AudioState {
  Mixer mixer;                                // renders at the stream's rate
  AudioCommandConsumer commands;              // the callback's half of the queue
  plugins::SharedPluginControlRegistry controls;  // for SetPluginParameter; may be null
  SharedDeviceBufferCell device_buffer{};     // may be null
  SharedDeviceClockCell device_clock{};       // may be null
};

class AudioCallbackState {
 public:
  // `device_rate` is the stream's rate (the mixer's too); `channels` the
  // stream's output channels; `max_frames` the largest buffer expected
  // (larger buffers of a non-stereo stream are rendered in pieces).
  AudioCallbackState(AudioState state, std::shared_ptr<const SharedSampleLibrary> library,
                     std::uint32_t device_rate, std::uint32_t channels, std::uint32_t max_frames);

  AudioState& state() noexcept { return state_; }
  std::uint32_t device_rate() const noexcept { return device_rate_; }
  std::uint32_t channels() const noexcept { return channels_; }
  // Buffers rendered as silence because the library lock was busy.
  std::uint64_t skipped_buffers() const noexcept { return skipped_; }
  // Timed notes waiting for their buffer, and those applied late (at the
  // first frame of a buffer past theirs).
  const TimedEvents& timed_events() const noexcept { return timed_; }
  std::uint64_t late_events() const noexcept { return timed_.late_count(); }

 private:
  friend void audio_callback(AudioCallbackState& s, std::span<float> output, std::uint32_t frames) noexcept;

  AudioState state_;
  std::shared_ptr<const SharedSampleLibrary> library_;
  std::uint32_t device_rate_;
  std::uint32_t channels_;
  std::vector<float> stereo_;  // scratch for non-stereo streams, 2 x max_frames
  TimedEvents timed_;
  std::uint64_t skipped_ = 0;
  std::uint64_t rendered_frames_ = 0;   // at the device's rate, for the device clock
};

// One device buffer: `output` holds frames x channels interleaved floats.
void audio_callback(AudioCallbackState& s, std::span<float> output, std::uint32_t frames) noexcept;

// The CPU load of one buffer: elapsed / (max(frames, 1) / max(device_rate, 1)),
// at most 1. 256 frames at 48000 Hz (5.333 ms) taking 2.5 ms: 0.46875.
float audio_cpu_load(double elapsed_seconds, std::size_t frames, std::uint32_t device_rate) noexcept;

// A transport-clock position (48000 per second) in samples at `mixer_rate`,
// rounded down and saturated: 96000 at 44100 Hz is 88200.
std::uint64_t transport_to_mixer_position(std::uint64_t position, std::uint32_t mixer_rate) noexcept;

}  // namespace quorindel::audio
