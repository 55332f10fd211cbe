// [SECTION] JSON of the mode
// [SECTION] MPE channels
// [SECTION] tuning messages
// [SECTION] translation

#include "model/microtonal_midi.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/json_record.hpp"
#include "core/numeric.hpp"

namespace quorindel::model {

// [SECTION] JSON of the mode --------------------------------------------------

namespace {

constexpr std::array<std::pair<std::string_view, MicrotonalMidiMode>, 4> kModes{{
    {"PitchBend", MicrotonalMidiMode::PitchBend},
    {"Mts", MicrotonalMidiMode::Mts},
    {"Mpe", MicrotonalMidiMode::Mpe},
    {"TwelveTetFallback", MicrotonalMidiMode::TwelveTetFallback},
}};

}  // namespace

core::Json to_json_value(MicrotonalMidiMode mode) { return core::write_unit_enum(mode, kModes); }

void from_json_value(const core::Json& value, MicrotonalMidiMode& mode) {
  mode = core::read_unit_enum(value, "MicrotonalMidiMode", kModes);
}

// [SECTION] MPE channels ------------------------------------------------------

std::uint8_t MpeVoicePool::allocate() {
  const std::uint8_t c = next_channel;
  // Outside 3 … 16 (a new pool, or a value set from outside) starts again at 2.
  const std::uint8_t channel = c < 3 || c > 16 ? 2 : c;
  next_channel = channel >= 16 ? 2 : static_cast<std::uint8_t>(channel + 1);
  return channel;
}

// [SECTION] tuning messages ---------------------------------------------------

namespace {

constexpr std::uint8_t kSysExStart = 0xF0;
constexpr std::uint8_t kSysExEnd = 0xF7;
constexpr std::uint8_t kRealTime = 0x7F;
constexpr std::uint8_t kAllDevices = 0x7F;
constexpr std::uint8_t kMidiTuning = 0x08;
constexpr std::uint8_t kSingleNoteTuning = 0x02;
constexpr std::uint8_t kScaleOctave1Byte = 0x08;

// One scale/octave value: 64 + cents, 0 … 127; a deviation that is not a
// number leaves the pitch class where equal temperament puts it.
std::uint8_t scale_octave_value(float deviation_cents) {
  if (std::isnan(deviation_cents)) return 64;
  const auto v = core::sat_cast<std::int32_t>(std::round(deviation_cents + 64.0f));
  return static_cast<std::uint8_t>(std::clamp(v, 0, 127));
}

}  // namespace

std::optional<MidiMessage> build_realtime_scale_tuning_1byte(const Tuning& tuning, std::uint8_t channel) {
  const std::uint64_t n = tuning.degree_count();
  if (n == 0) return std::nullopt;
  const unsigned ch = channel & 0x0Fu;
  const auto mask_bit = [](unsigned bit) { return static_cast<std::uint8_t>(1u << bit); };
  const std::uint8_t ff = ch >= 14 ? mask_bit(ch - 14) : 0;
  const std::uint8_t gg = ch >= 7 && ch < 14 ? mask_bit(ch - 7) : 0;
  const std::uint8_t hh = ch < 7 ? mask_bit(ch) : 0;
  MidiMessage m{kSysExStart, kRealTime, kAllDevices, kMidiTuning, kScaleOctave1Byte, ff, gg, hh};
  for (std::uint64_t p = 0; p < 12; ++p) {
    const auto degree = core::sat_cast<std::int32_t>(p * n / 12);
    const float ratio = tuning.degree_to_ratio(degree);
    const float deviation = 1200.0f * std::log2(ratio) - 100.0f * static_cast<float>(p);
    m.push_back(scale_octave_value(deviation));
  }
  m.push_back(kSysExEnd);
  return m;
}

MidiMessage build_realtime_single_note_tuning(std::uint8_t key, double target_semitones) {
  // 14-bit fractions of a semitone; 7F 7F 7F is reserved for "no change".
  constexpr std::int64_t kHighest = 127 * 16384 + 16382;
  const double scaled = std::isnan(target_semitones) ? 0.0 : std::round(target_semitones * 16384.0);
  const std::int64_t units = std::clamp<std::int64_t>(core::sat_cast<std::int64_t>(scaled), 0, kHighest);
  const auto byte7 = [](std::int64_t v) { return static_cast<std::uint8_t>(v & 0x7F); };
  return MidiMessage{kSysExStart, kRealTime,  kAllDevices,     kMidiTuning,
                     kSingleNoteTuning, 0x00 /* program */, 0x01 /* count */, static_cast<std::uint8_t>(key & 0x7F),
                     byte7(units >> 14), byte7(units >> 7), byte7(units), kSysExEnd};
}

// [SECTION] translation -------------------------------------------------------

MidiTranslation step_to_midi_translation(const Tuning& tuning, std::int16_t step,
                                         const MicrotonalMidiSettings& settings, bool /*use_channel*/,
                                         std::uint8_t /*channel*/) {
  // The member channel of Mpe changes nothing here: the caller sends the
  // note and its bend on it.
  MidiTranslation t;
  const float ratio = tuning.playback_ratio(step);
  const double cents = std::log2(static_cast<double>(ratio)) * 1200.0;
  const auto semitones = core::sat_cast<std::int32_t>(std::round(cents / 100.0));
  const std::int64_t note = std::int64_t{semitones} + settings.root_note;
  t.note = static_cast<std::uint8_t>(std::clamp<std::int64_t>(note, 0, 127));
  float residual = static_cast<float>(cents - static_cast<double>(semitones) * 100.0);
  if (std::isnan(residual)) residual = 0.0f;  // a ratio that is not a pitch: no detune

  if (settings.mode != MicrotonalMidiMode::TwelveTetFallback) {
    const float range = settings.bend_range_cents / 100.0f;
    std::int32_t bend = 0;
    if (range > 0.0f) {  // a negative or NaN range counts as 0: no bend
      const float x = std::clamp(residual / 100.0f, -range, range);
      bend = std::clamp(core::sat_cast<std::int32_t>(std::round(x / range * 8192.0f)), -8192, 8191);
    }
    t.pitch_bend = static_cast<std::uint16_t>(bend + 8192);

    // Mts retunes the key (its source then centres the bend); Mpe and
    // PitchBend detune with the bend alone. A scale/octave message beside
    // either would detune a second time in a receiver that honours it.
    if (settings.mode == MicrotonalMidiMode::Mts) {
      const double target = static_cast<double>(t.note) + static_cast<double>(residual) / 100.0;
      t.note_tuning_message = build_realtime_single_note_tuning(t.note, target);
    }
  }

  const float root_offset = (static_cast<float>(settings.root_note) - 69.0f) / 12.0f;
  t.frequency_hz = ratio * settings.reference_hz * std::pow(2.0f, root_offset);
  return t;
}

}  // namespace quorindel::model
