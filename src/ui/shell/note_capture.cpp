/*
 * Pure helpers that turn played keys and recorded audio into document data. For a note, the bar is
 * looked up first, then the key is folded into a tuning degree and the beat into the bar before
 * both are packed into a note. None of them locks, so callers hold the document lock while using
 * references or pointers returned from it.
 */
#include "ui/shell/note_capture.hpp"

#include <algorithm>
#include <cmath>

namespace quorindel::ui::shell {

std::uint64_t steps_per_period(const model::Tuning& tuning) noexcept {
  return std::max<std::uint64_t>(tuning.degree_count(), 1);
}

const model::Tuning& capture_tuning(const model::SequencerState& doc) noexcept {
  if (const model::Instrument* inst = doc.selected_instrument_entry()) return inst->tuning;
  return doc.tuning;
}

// Drops the octave: with 12 steps, key 61 gives 61 % 12 = 1.
std::int16_t capture_degree(std::uint8_t midi_note, std::uint64_t steps) noexcept {
  return static_cast<std::int16_t>(midi_note % std::max<std::uint64_t>(steps, 1));
}

double position_in_bar(double beat, double beats_per_bar) noexcept {
  // The negated test also catches a NaN bar length.
  if (!(beats_per_bar > 0.0) || !std::isfinite(beat)) return 0.0;
  double p = std::fmod(beat, beats_per_bar);
  // fmod keeps the sign of the beat: -1 in a 4-beat bar gives -1, wrapped to 3.
  if (p < 0.0) p += beats_per_bar;
  return p;
}

// Velocity 0 still gives 0.05.
float velocity_volume(std::uint8_t velocity) noexcept {
  return std::fmin(1.0f, std::fmax(0.05f, static_cast<float>(velocity) / 127.0f));
}

model::SequencedNote recorded_note(std::int16_t degree, double position, float duration, float volume) noexcept {
  model::SequencedNote note;
  note.note = degree;
  const double whole = std::floor(position);
  note.start_beat = static_cast<float>(whole);
  // Position 2.75 is stored as beat 2 plus 0.75 of kTicksPerBeat.
  note.start_offset_ticks = (position - whole) * model::kTicksPerBeat;
  note.duration = duration;
  note.sample_id = 0;
  note.volume = volume;
  note.pan = 0.0f;
  return note;
}

model::PatternBar* capture_bar(model::SequencerState& doc, std::optional<std::size_t> pattern,
                               std::size_t bar) noexcept {
  if (!pattern || *pattern >= doc.patterns.size()) return nullptr;
  model::Pattern& p = doc.patterns[*pattern];
  if (bar >= p.bars.size()) return nullptr;
  return &p.bars[bar];
}

std::size_t midi_rec_lane(const model::Playlist& playlist) noexcept {
  if (playlist.audio_clips.empty()) return 0;
  std::size_t largest = 0;
  for (const model::AudioPlaylistClip& clip : playlist.audio_clips) largest = std::max(largest, clip.track_index);
  // At the cap, new clips share the last lane.
  return largest >= kMidiRecordLastLane ? kMidiRecordLastLane : largest + 1;
}

float midi_rec_length_beats(std::size_t samples, std::uint32_t sample_rate, float tempo) noexcept {
  const double rate = sample_rate == 0 ? 1.0 : static_cast<double>(sample_rate);
  // 96000 samples at 48000 Hz and tempo 120 give 2 × 120 / 60 = 4 beats.
  const double beats = static_cast<double>(samples) / rate * std::fmax(static_cast<double>(tempo), 1.0) / 60.0;
  return static_cast<float>(std::fmax(beats, 0.25));
}

}  // namespace quorindel::ui::shell
