#pragma once
// Notes played into the selected bar (MIDI capture and the simulated C4) and
// the "midi_rec" clip of a MIDI-record take, without drawing or locks.
//
//   steps_per_period(Tuning{})                       // 12
//   capture_degree(62, 19)                           // 5
//   position_in_bar(9.25, 4.0)                       // 1.25 -> start beat 1, 480 ticks
//   velocity_volume(1)                               // 0.05
//   midi_rec_lane(playlist)                          // clips on lanes 2 and 9 -> 7
//   midi_rec_length_beats(96000, 48000, 120.0f)      // 4.0

#include <cstddef>
#include <cstdint>
#include <optional>

#include "model/playlist.hpp"
#include "model/sequencer_state.hpp"

namespace quorindel::ui::shell {

inline constexpr float kCapturedNoteBeats = 0.35f;   // a MIDI-captured note's duration
inline constexpr float kSimulatedNoteBeats = 0.5f;   // "Simulate MIDI C4"'s note
inline constexpr std::uint8_t kSimulatedMidiNote = 60;
// A take of this many samples or fewer makes no clip.
inline constexpr std::size_t kMidiRecordMinSamples = 1024;
inline constexpr std::size_t kMidiRecordLastLane = 7;

// Degrees per period of a tuning: divisions or number of ratios, at least 1.
std::uint64_t steps_per_period(const model::Tuning& tuning) noexcept;

// The tuning notes are mapped with: the selected instrument's when the
// selection is valid, else the global one.
const model::Tuning& capture_tuning(const model::SequencerState& doc) noexcept;

// MIDI note modulo the steps per period: note 62 under 12 -> 2, under 19 -> 5.
std::int16_t capture_degree(std::uint8_t midi_note, std::uint64_t steps) noexcept;

// A transport beat folded into a bar of `beats_per_bar` beats (never
// negative). A bar length that is not positive (or NaN input) gives 0.
double position_in_bar(double beat, double beats_per_bar) noexcept;

// Velocity 0..127 as a note volume in 0.05 .. 1: 127 -> 1.0, 1 -> 0.05.
float velocity_volume(std::uint8_t velocity) noexcept;

// A recorded note: the whole beat in start_beat, the rest in ticks; sample 0,
// pan 0.
model::SequencedNote recorded_note(std::int16_t degree, double position, float duration, float volume) noexcept;

// Where a capture lands: the selected pattern's selected bar, when both are
// valid. The caller holds the document lock.
model::PatternBar* capture_bar(model::SequencerState& doc, std::optional<std::size_t> pattern,
                               std::size_t bar) noexcept;

// The lane of a new "midi_rec" clip: 0 without audio clips, else the lane
// after the highest-numbered one holding an audio clip, at most lane 7.
std::size_t midi_rec_lane(const model::Playlist& playlist) noexcept;

// max(samples / rate × max(tempo, 1) / 60, 0.25) beats; a rate of 0 counts as 1.
float midi_rec_length_beats(std::size_t samples, std::uint32_t sample_rate, float tempo) noexcept;

}  // namespace quorindel::ui::shell
