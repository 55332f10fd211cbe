#pragma once
// Instrument: one sequencer voice with its mixer channel — what it sounds
// with (a library sample, or a hosted plug-in instrument), its tuning, its
// channel settings (volume, pan, mute, solo, sends, output bus), its insert
// chains and its freeze state. Patterns name the instrument that plays them by
// `id`. An Instrument is a plain value: copying one copies its text, its
// chains and its plug-in slots with their state bytes.
//
//   Instrument inst;           // id 0, "Instrument 1", colour 100 180 255,
//                              // volume 1, pan 0, 12 equal divisions, no sample,
//                              // PitchBend, bend ±200 cents, root 60, sends 0 0
//   instrument_by_id(doc.instruments, 3)   // first instrument with id 3, or nullptr
//
// JSON (keys written in ascending order; strict reading takes the object or
// the array of its values in field order):
//   "color" [r, g, b], "effects" [...], "frozen_audio_clip" (or null), "id",
//   "is_frozen", "is_muted", "is_solo", "microtonal_midi_mode",
//   "midi_bend_range_cents", "midi_root", "name", "output_bus" (or null), "pan",
//   "plugin_inserts" [...], "plugin_instrument" (or null), "sample_id" (or null),
//   "send_levels" [a, b], "tuning", "volume"
// Strict reading requires every key except the four nullable ones, which may
// be missing. read_instrument_lenient is the project file's forgiving form:
// every key optional, a wrongly typed value replaced by its default.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"
#include "model/effect_model.hpp"
#include "model/hosted_plugin.hpp"
#include "model/microtonal_midi.hpp"
#include "model/record_fields.hpp"
#include "model/sample.hpp"
#include "model/tuning.hpp"

namespace quorindel::model {

// Index of the send return in `send_levels` and in the document's send chains.
inline constexpr std::size_t kSendA = 0;
inline constexpr std::size_t kSendB = 1;
inline constexpr std::size_t kSendCount = 2;

using Rgb = std::array<std::uint8_t, 3>;  // red, green, blue

inline constexpr Rgb kDefaultInstrumentColor{100, 180, 255};
inline constexpr float kDefaultBendRangeCents = 200.0f;
inline constexpr std::uint8_t kDefaultMidiRoot = 60;

struct Instrument {
  std::uint64_t id = 0;                          // unique in the document; patterns refer to it
  std::string name = "Instrument 1";
  Rgb color = kDefaultInstrumentColor;
  float volume = 1.0f;                           // channel gain (linear)
  float pan = 0.0f;                              // -1 (left) .. 1 (right)
  bool is_muted = false;
  bool is_solo = false;
  // The library sample every note plays; none: each note plays its own sample_id.
  std::optional<SampleId> sample_id;
  Tuning tuning;                                 // third level of a bar's tuning resolution
  EffectChain effects;                           // built-in inserts, in processing order
  std::vector<HostedPlugin> plugin_inserts;      // plug-in insert slots, in order
  // When present, notes go to this plug-in instrument instead of a sample.
  std::optional<HostedPlugin> plugin_instrument;
  MicrotonalMidiMode microtonal_midi_mode = MicrotonalMidiMode::PitchBend;
  float midi_bend_range_cents = kDefaultBendRangeCents;  // the plug-in's bend range, ± cents
  std::uint8_t midi_root = kDefaultMidiRoot;     // MIDI note of scale step ratio 1.0
  std::array<float, kSendCount> send_levels{0.0f, 0.0f};  // into send returns A and B
  std::optional<std::uint64_t> output_bus;       // id of the Bus it feeds; none = master
  bool is_frozen = false;                        // frozen to audio: sent to the engine muted
  std::optional<std::size_t> frozen_audio_clip;  // playlist audio clip the last freeze placed

  // The MIDI settings a translation of this instrument's notes uses (reference
  // 440 Hz; the mixer and renderer may replace it).
  MicrotonalMidiSettings midi_settings() const noexcept;

  bool operator==(const Instrument&) const = default;
};

template <>
struct RecordFieldTable<Instrument> {
  using I = Instrument;
  static constexpr auto fields = std::make_tuple(
      record_field("id", &I::id), record_field("name", &I::name), record_field("color", &I::color),
      record_field("volume", &I::volume), record_field("pan", &I::pan), record_field("is_muted", &I::is_muted),
      record_field("is_solo", &I::is_solo), record_field("sample_id", &I::sample_id),
      record_field("tuning", &I::tuning), record_field("effects", &I::effects),
      record_field("plugin_inserts", &I::plugin_inserts), record_field("plugin_instrument", &I::plugin_instrument),
      record_field("microtonal_midi_mode", &I::microtonal_midi_mode),
      record_field("midi_bend_range_cents", &I::midi_bend_range_cents), record_field("midi_root", &I::midi_root),
      record_field("send_levels", &I::send_levels), record_field("output_bus", &I::output_bus),
      record_field("is_frozen", &I::is_frozen), record_field("frozen_audio_clip", &I::frozen_audio_clip));
};

// The record's field names in declaration order (the array form's order).
inline constexpr auto kInstrumentFields = record_field_names<Instrument>();
static_assert(kInstrumentFields.size() == 19);

// The first instrument with `id`, or nullptr.
const Instrument* instrument_by_id(std::span<const Instrument> instruments, std::uint64_t id) noexcept;
Instrument* instrument_by_id(std::vector<Instrument>& instruments, std::uint64_t id) noexcept;
// Position of the first instrument with `id`.
std::optional<std::size_t> instrument_index_by_id(std::span<const Instrument> instruments,
                                                  std::uint64_t id) noexcept;

core::Json to_json_value(const Instrument& instrument);
void from_json_value(const core::Json& value, Instrument& instrument);

// ---- Lenient (project file) reading ------------------------------------------

// The colour the project reader gives an item (pattern, instrument, bus)
// whose "color" is missing, and per component when one is unusable.
inline constexpr Rgb kReadDefaultColor{100, 150, 200};

// "send_levels" as the project reader takes it: an array of at least two
// elements gives send A and send B from its first two, each any number or else
// 0.0; anything else gives 0, 0. [0.5, "x", 9] -> 0.5, 0.
std::array<float, kSendCount> lenient_send_levels(const core::Json& value);

// One element of a project's "instruments" array, never failing:
//   id, sample_id, output_bus, frozen_audio_clip  non-negative integer, else 0 / none
//   midi_root       non-negative integer, low 8 bits (300 -> 44), else 60
//   name            string, else "Instrument 1"
//   color           lenient RGB over kReadDefaultColor (not the default record's colour)
//   volume, pan, midi_bend_range_cents   any number, else 1.0, 0.0, 200.0
//   is_muted, is_solo, is_frozen         boolean, else false
//   tuning, microtonal_midi_mode         a valid record, else 12 equal / PitchBend
//   effects, plugin_inserts              a list whose every element is valid, else empty
//   plugin_instrument                    a valid slot record, else none
//   send_levels                          lenient_send_levels
// A value that is not an object reads as an object with no keys.
Instrument read_instrument_lenient(const core::Json& value);

}  // namespace quorindel::model
