#pragma once
// Transport: the engine's clock state — play state, position in samples of
// the transport clock (48000 per second of wall-clock time), tempo and the
// meter numerator at the playhead. The scheduler thread owns the one live
// transport and applies every non-reload TransportCommand to it; a reload
// changes its tempo.
//
//   Transport t;                                    // 48000 Hz, 120 BPM, 4/bar
//   t.samples_per_beat();                           // 24000
//   t.apply_command(TransportCommand::seek_bar(2)); // position 8 x 24000 = 192000
//   t.apply_command(TransportCommand::seek_beat(2.0f));
//   t.apply_command(TransportCommand::set_tempo(60.0f));  // 48000 -> 96000: still beat 2
//
// PlayheadCell and TempoCell publish the position and tempo to the rest of
// the program without locks: the scheduler stores once per pass, the UI
// reads; readers accept values from different passes.
//
//   playhead_beats(96000, 120.0f) == 4.0

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/transport_command.hpp"

namespace quorindel::audio {

// Samples per second of the transport clock and of the published playhead.
inline constexpr std::uint64_t kTransportSampleRate = 48000;

// A float sample count as a position: negative or not a number gives 0,
// 2^64 or more gives the largest value; otherwise truncated.
std::uint64_t position_from_samples(double samples) noexcept;

// A tempo change keeps every beat where it is, so every frame of the
// timeline moves by the factor old BPM / new BPM: the scheduler's stored
// frames, the notes waiting in the device callback and the mixer's clock all
// move by it (a retime). None when either tempo is not positive and finite
// (then nothing can keep its beat, and playback restarts instead).
//   retime_ratio(120, 60) == 2.0;  retime_frame(48000, 2.0) == 96000
std::optional<double> retime_ratio(float old_bpm, float new_bpm) noexcept;
// round(frame x ratio), saturated. 1000 x (120 / 121) -> 992.
std::uint64_t retime_frame(std::uint64_t frame, double ratio) noexcept;

struct Transport {
  std::uint64_t sample_rate = kTransportSampleRate;  // never changed
  std::uint64_t position = 0;                        // playhead, samples
  float tempo = 120.0f;                              // BPM
  std::uint32_t beats_per_bar = 4;                   // meter at the playhead; 0 when no marker applies
  bool playing = false;

  // sample rate / (tempo / 60), in 64-bit floats: 24000 at 120 BPM; infinite
  // at tempo 0, negative for a negative tempo.
  double samples_per_beat() const noexcept;
  // position / samples per beat: 0 at tempo 0.
  double beat() const noexcept;

  // Applies Play, Stop, SeekBar, SeekBeat or SetTempo and returns true;
  // returns false (changing nothing) for ReloadAll and Reload, which the
  // scheduler runs itself.
  //   Play / Stop: playing := true / false; the position stays.
  //   SeekBar n:   position := samples per beat x (beats per bar x n)
  //   SeekBeat b:  position := samples per beat x b
  //   SetTempo t:  position := (sample rate / (t / 60)) x (position / old
  //                samples per beat); tempo := t, not clamped.
  // Every position saturates as position_from_samples does, so a SetTempo 0
  // from a non-zero position parks the position at the largest value (its
  // beat stays 0 at tempo 0, and 0 again after the next tempo change).
  bool apply_command(const TransportCommand& command) noexcept;
};

// The published playhead: the transport position in samples, initially 0.
// Written only by the scheduler thread.
class PlayheadCell {
 public:
  void store(std::uint64_t position) noexcept { position_.store(position, std::memory_order_relaxed); }
  std::uint64_t load() const noexcept { return position_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> position_{0};
};

// The published tempo: the bits of a 32-bit float BPM, initially 120.0.
class TempoCell {
 public:
  void store(float bpm) noexcept { bits_.store(std::bit_cast<std::uint32_t>(bpm), std::memory_order_relaxed); }
  float load() const noexcept { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }

 private:
  std::atomic<std::uint32_t> bits_{std::bit_cast<std::uint32_t>(120.0f)};
};

// The largest device buffer seen, in transport frames (48000 per second):
// written by the device callback, read by the scheduler, which looks that far
// ahead (plus a margin) so notes reach the callback before their buffer.
using SharedDeviceBufferCell = std::shared_ptr<std::atomic<std::uint32_t>>;

// The device's clock, in transport frames: every frame the device callback
// has rendered so far, converted from the stream's rate (floor of frames x
// 48000 / rate, so it never drifts). Written by the callback after each
// rendered buffer, read by the scheduler, whose clock follows it: a device
// that skips cycles (an overloaded JACK server) holds the transport back
// instead of letting the scheduler run ahead of what was played.
using SharedDeviceClockCell = std::shared_ptr<std::atomic<std::uint64_t>>;

using SharedPlayheadCell = std::shared_ptr<PlayheadCell>;
using SharedTempoCell = std::shared_ptr<TempoCell>;

// A playhead position in beats: position / (48000 / (tempo / 60)), in 64-bit
// floats. 96000 at 120 BPM is beat 4; tempo 0 gives 0.
double playhead_beats(std::uint64_t position, float tempo) noexcept;
// The same from the cells; 120 BPM when there is no tempo cell.
double playhead_beats(const PlayheadCell& playhead, const TempoCell* tempo) noexcept;

}  // namespace quorindel::audio
