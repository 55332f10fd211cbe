/*
 * Holds the published transport values in atomics and derives from them what each plug-in format
 * needs. For CLAP it computes a complete event from the current values on every call; for VST3 it
 * reports what changed since the previous query.
 */
#include "plugins/transport_state.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/numeric.hpp"

namespace quorindel::plugins {

namespace {

// A 2^31 fixed-point time: rounded half away from zero, saturated, NaN -> 0.
std::int64_t fixed_point_time(double units) noexcept {
  return core::sat_cast<std::int64_t>(std::round(units * static_cast<double>(clap::kBeatTimeFactor)));
}

}  // namespace

std::shared_ptr<PluginTransportState> PluginTransportState::create(std::uint32_t sample_rate) {
  return std::make_shared<PluginTransportState>(sample_rate);
}

void PluginTransportState::publish(float bpm, std::uint64_t position_samples, bool playing,
                                   std::uint32_t beats_per_bar) noexcept {
  bpm_.store(bpm, std::memory_order_relaxed);
  position_.store(position_samples, std::memory_order_relaxed);
  playing_.store(playing, std::memory_order_relaxed);
  // The floor of 1 keeps a zero meter out of the bar division in clap_transport.
  beats_per_bar_.store(std::max<std::uint32_t>(1, beats_per_bar), std::memory_order_relaxed);
}

clap::EventTransport PluginTransportState::clap_transport() const noexcept {
  // Each value is loaded once, so tempo, beats and seconds share one bpm even if publish runs
  // meanwhile.
  const double bpm = this->bpm();
  const double position = static_cast<double>(position_samples());
  const double rate = static_cast<double>(sample_rate());
  const bool playing = is_playing();
  const std::uint32_t bpb = beats_per_bar();

  // At 48000 Hz and 90 BPM a beat is 48000 / 1.5 = 32000 samples, so position 240000 is beat 7.5;
  // in 4/4 that is bar 1, starting at beat 4.
  const double beats = bpm <= 0.0 ? 0.0 : position / (rate / (bpm / 60.0));
  const auto numerator = static_cast<std::uint16_t>(bpb == 0 ? 1 : bpb);  // truncated to 16 bits
  const double bar = std::floor(beats / static_cast<double>(numerator));

  clap::EventTransport e;
  e.header.size = sizeof(clap::EventTransport);
  e.header.time = 0;
  e.header.space_id = clap::kCoreEventSpaceId;
  e.header.type = clap::kEventTransport;
  e.header.flags = 0;
  e.flags = clap::kTransportHasTempo | clap::kTransportHasBeatsTimeline | clap::kTransportHasTimeSignature;
  if (playing) e.flags |= clap::kTransportIsPlaying;
  e.song_pos_beats = fixed_point_time(beats);
  // At a tempo of 0 the divisor becomes 1, giving 0 seconds instead of 0 / 0.
  e.song_pos_seconds = fixed_point_time(beats * 60.0 / core::nan_max(bpm, 1.0));
  e.tempo = bpm;
  e.tempo_inc = 0.0;
  e.loop_start_beats = 0;
  e.loop_end_beats = 0;
  e.loop_start_seconds = 0;
  e.loop_end_seconds = 0;
  e.bar_start = fixed_point_time(bar * static_cast<double>(numerator));
  e.bar_number = core::sat_cast<std::int32_t>(bar);
  e.tsig_num = numerator;
  e.tsig_denom = 4;
  return e;
}

std::pair<bool, bool> PluginTransportState::vst3_transport_dirty() noexcept {
  const std::uint32_t tempo_bits = std::bit_cast<std::uint32_t>(bpm_.load(std::memory_order_relaxed));
  // Comparing bits keeps an unchanged NaN tempo from counting as a change each time. The first
  // call reports a tempo change, since the bits of 120 differ from the initial 0; a tempo that
  // changes and returns between calls goes unreported.
  const bool tempo_changed = last_sent_tempo_bits_.exchange(tempo_bits, std::memory_order_acq_rel) != tempo_bits;
  const bool playing = playing_.load(std::memory_order_relaxed);
  const bool playing_changed = last_sent_playing_.exchange(playing, std::memory_order_acq_rel) != playing;
  return {tempo_changed, playing_changed};
}

}  // namespace quorindel::plugins
