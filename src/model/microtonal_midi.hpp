#pragma once
// Microtonal MIDI mapping: one scale step of a Tuning becomes what a MIDI
// instrument needs to sound it — the nearest note, a 14-bit pitch bend for the
// detune left over, the target frequency and, in mode Mts, a MIDI Tuning
// Standard single-note tuning change (published layout) that retunes the key.
//
//   MicrotonalMidiSettings s;                    // range 200 cents, 440 Hz, root 60
//   step_to_midi_translation(Tuning{}, 7, s, false, 0)
//     → note 67, pitch_bend 8192, frequency_hz 391.995 (440 × 2^(−2/12)), no messages
//   24 equal divisions, step 1 → note 61, residual just above −50 cents,
//     pitch_bend 8192 − 2048 = 6144
//
// The detune reaches a receiver one way, never two:
//   PitchBend, Mpe: the bend alone (Mpe: on the note's own member channel).
//     No tuning message, so a receiver that honours MTS hears no third offset.
//   Mts: the single-note tuning change retunes the key to the exact target;
//     a source that delivers it sends the note's bend centred (8192). The
//     translation's pitch_bend still carries the residual, for a source that
//     cannot deliver tuning messages (VST3): there the bend alone detunes.
//     24 equal divisions, step 1: key 61 retuned to 60.50, bend centred →
//     sounds 60.50 (not 60.00, as retune and bend together would).
//
// Messages (device ID 7F = all devices):
//   scale/octave tuning, 1-byte form, real time (21 bytes):
//     F0 7F 7F 08 08 ff gg hh v0 … v11 F7
//     ff gg hh: channel mask (hh bits 0-6 = channels 1-7, gg bits 0-6 =
//     channels 8-14, ff bits 0-1 = channels 15-16); v = 64 + cents, clamped
//     0 … 127 (−64 … +63 cents) per pitch class C … B. Not part of any
//     translation: it retunes every key of a pitch class, sounding notes of
//     other steps included, and maps a pitch class to one degree only.
//   single note tuning change, real time (12 bytes):
//     F0 7F 7F 08 02 00 01 kk xx yy zz F7
//     program 0, one note: key kk retuned to semitone xx plus yy zz / 16384
//     (14 bits, 7 bits each, most significant first).

#include <cstdint>
#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/json_fwd.hpp"
#include "model/tuning.hpp"

namespace quorindel::model {

// A MIDI tuning message (system exclusive, at most 32 bytes), held inline:
// the scheduler builds one per note on its real-time thread and hands it to
// the audio thread inside a command, so it must neither allocate nor free.
class MidiMessage {
 public:
  static constexpr std::size_t kCapacity = 32;

  MidiMessage() = default;
  MidiMessage(std::initializer_list<std::uint8_t> bytes) noexcept {
    for (const std::uint8_t b : bytes) push_back(b);
  }
  MidiMessage(std::size_t count, std::uint8_t value) noexcept {
    for (std::size_t i = 0; i < count; ++i) push_back(value);
  }

  // Bytes past the capacity are dropped; no message we build comes near it.
  void push_back(std::uint8_t b) noexcept {
    if (size_ < kCapacity) bytes_[size_++] = b;
  }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  const std::uint8_t* begin() const noexcept { return bytes_.data(); }
  const std::uint8_t* end() const noexcept { return bytes_.data() + size_; }
  std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }
  std::uint8_t at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("MidiMessage::at");
    return bytes_[i];
  }
  operator std::span<const std::uint8_t>() const noexcept { return {bytes_.data(), size_}; }

  friend bool operator==(const MidiMessage& a, const MidiMessage& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::array<std::uint8_t, kCapacity> bytes_{};
  std::uint8_t size_ = 0;
};

// How an instrument expresses its notes. JSON: the variant's name as a string
// (also {"Name": null}).
enum class MicrotonalMidiMode : std::uint8_t {
  PitchBend = 0,          // note + pitch bend
  Mts = 1,                // note + single-note tuning of its key (bend sent centred with it)
  Mpe = 2,                // note + bend on a member channel
  TwelveTetFallback = 3,  // nearest note only, bend at centre
};

core::Json to_json_value(MicrotonalMidiMode mode);
void from_json_value(const core::Json& value, MicrotonalMidiMode& mode);

// Per-call settings, built by the callers from the instrument.
struct MicrotonalMidiSettings {
  float bend_range_cents = 200.0f;  // the synth's bend range, ± cents; below 0 counts as 0
  float reference_hz = 440.0f;      // frequency of MIDI note 69
  std::uint8_t root_note = 60;      // MIDI note that ratio 1.0 maps to
  MicrotonalMidiMode mode = MicrotonalMidiMode::PitchBend;
  bool operator==(const MicrotonalMidiSettings&) const = default;
};

// Hands out MPE member channels 2, 3, …, 16, 2, 3, … (1-based; channel 1 is
// never handed out; a next_channel outside 3 … 16 starts again at 2). Keep one
// per instrument.
struct MpeVoicePool {
  std::uint8_t next_channel = 0;
  std::uint8_t allocate();
};

struct MidiTranslation {
  std::uint8_t note = 60;            // 0 … 127
  // 0 … 16383, 8192 = no bend: the residual over the bend range. With a
  // note tuning message, the bend for a receiver that is not sent it; a
  // receiver that is sent the message gets the bend centred.
  std::uint16_t pitch_bend = 8192;
  float frequency_hz = 0.0f;         // target frequency of the step
  std::optional<MidiMessage> scale_tuning_message;  // no mode sends one (see the top of this file)
  std::optional<MidiMessage> note_tuning_message;   // mode Mts: the key retuned to the exact target
  bool operator==(const MidiTranslation&) const = default;
};

// Translates `step` under `tuning`. `use_channel` with a 1-based `channel` is
// what the Mpe callers pass (their allocated channel, which they send the note
// and its bend on); others pass false, 0. Neither changes the translation.
// The note is the nearest semitone to the step's ratio from `root_note`,
// limited to 0 … 127; the bend carries the residual (about ±50 cents) over the
// bend range, computed from the unclipped residual even when the note was
// limited. Mode Mts adds the single-note tuning change of the note to
// note + residual. Pure.
MidiTranslation step_to_midi_translation(const Tuning& tuning, std::int16_t step,
                                         const MicrotonalMidiSettings& settings, bool use_channel,
                                         std::uint8_t channel);

// The real-time scale/octave tuning (1-byte form) addressing one channel
// (0-based, low four bits used); no translation sends it. Pitch class p takes degree ⌊p × n ÷ 12⌋ of
// the tuning's n degrees per period (offset not applied) and sends its
// deviation from p × 100 cents. 12 or 24 equal divisions send twelve 64s; 19
// send 64 27 53 17 43 6 32 59 22 48 11 38. None for a tuning with no degrees.
std::optional<MidiMessage> build_realtime_scale_tuning_1byte(const Tuning& tuning, std::uint8_t channel);

// The real-time single-note tuning change for one key, tuning program 0.
// `target_semitones` is the MIDI pitch to sound (60.5 = a quarter tone above
// middle C), limited to 0 … 127 + 16382/16384 (7F 7F 7F means "no change").
// Key 61 to 60.5 → F0 7F 7F 08 02 00 01 3D 3C 40 00 F7.
MidiMessage build_realtime_single_note_tuning(std::uint8_t key, double target_semitones);

}  // namespace quorindel::model
