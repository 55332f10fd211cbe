/*
 * Converts between sample positions and musical beats, and applies transport commands to the clock
 * state. Seeks and tempo changes compute in 64-bit floats, then pass through one saturating
 * conversion to an integer position. Both beat readouts and the commands share one
 * samples-per-beat formula, so they agree on where a beat lies.
 */
#include "audio/transport.hpp"

#include <cmath>

#include "core/numeric.hpp"

namespace quorindel::audio {

namespace {

double samples_per_beat_at(std::uint64_t sample_rate, float tempo) noexcept {
  return static_cast<double>(sample_rate) / (static_cast<double>(tempo) / 60.0);
}

}  // namespace

std::uint64_t position_from_samples(double samples) noexcept { return core::sat_cast<std::uint64_t>(samples); }

std::optional<double> retime_ratio(float old_bpm, float new_bpm) noexcept {
  const auto from = static_cast<double>(old_bpm);
  const auto to = static_cast<double>(new_bpm);
  // The negated test also rejects NaN, for which every comparison is false.
  if (!(from > 0.0 && to > 0.0 && std::isfinite(from) && std::isfinite(to))) return std::nullopt;
  return from / to;
}

std::uint64_t retime_frame(std::uint64_t frame, double ratio) noexcept {
  // Frames above 2^53 may lose their low bits in the conversion to double.
  return core::sat_cast<std::uint64_t>(std::round(static_cast<double>(frame) * ratio));
}

double Transport::samples_per_beat() const noexcept { return samples_per_beat_at(sample_rate, tempo); }

double Transport::beat() const noexcept { return static_cast<double>(position) / samples_per_beat(); }

bool Transport::apply_command(const TransportCommand& command) noexcept {
  switch (command.kind) {
    case TransportCommandKind::Play:
      playing = true;
      return true;
    case TransportCommandKind::Stop:
      playing = false;
      return true;
    case TransportCommandKind::SeekBar:
      // Converting before multiplying keeps a large bar number from wrapping in 32 bits.
      position = position_from_samples(samples_per_beat() *
                                       (static_cast<double>(beats_per_bar) * static_cast<double>(command.bar())));
      return true;
    case TransportCommandKind::SeekBeat:
      position = position_from_samples(samples_per_beat() * static_cast<double>(command.beat()));
      return true;
    case TransportCommandKind::SetTempo: {
      const float new_tempo = command.tempo();
      // Must be read before tempo is overwritten, since samples_per_beat() uses the member.
      // Position 36000 at 120 BPM is beat 1.5; at 90 BPM, 32000 samples per beat put it at 48000.
      const double current_beat = static_cast<double>(position) / samples_per_beat();
      position = position_from_samples(samples_per_beat_at(sample_rate, new_tempo) * current_beat);
      tempo = new_tempo;
      return true;
    }
    case TransportCommandKind::ReloadAll:
    case TransportCommandKind::Reload:
      return false;
  }
  // Reached only by a kind byte outside the enumerators.
  return false;
}

double playhead_beats(std::uint64_t position, float tempo) noexcept {
  return static_cast<double>(position) / samples_per_beat_at(kTransportSampleRate, tempo);
}

double playhead_beats(const PlayheadCell& playhead, const TempoCell* tempo) noexcept {
  return playhead_beats(playhead.load(), tempo != nullptr ? tempo->load() : 120.0f);
}

}  // namespace quorindel::audio
