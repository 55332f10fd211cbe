#pragma once
// Breakpoint automation: lanes of (beat, value) points read with linear
// interpolation; the two lanes every pattern carries; the playlist's named
// lanes bound to a target.
//
//   AutomationLane lane{{{0.0f, 0.0f}, {4.0f, 1.0f}}};
//   lane.value_at(1.0f)  == 0.25f     lane.value_at(-1.0f) == 0.0f
//   lane.value_at(5.0f)  == 1.0f      AutomationLane{}.value_at(x) == 1.0f
//
// Beats are 32-bit floats: pattern-local beats for pattern lanes, arrangement
// beats for playlist lanes, clip-local beats for clip envelopes. Values are
// normalized 0..1 (evaluation clamps).
//
// Real time: value_at, apply_volume and the PlaylistAutomation lookups never
// allocate; value_at reads a sorted list by binary search and falls back to
// one linear pass (same result) when the stored points are out of order.
//
// [SECTION] points and lanes
// [SECTION] pattern automation
// [SECTION] automation targets
// [SECTION] playlist automation
// [SECTION] JSON

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json_fwd.hpp"
#include "model/effect_model.hpp"
#include "model/record_fields.hpp"

namespace quorindel::model {

// [SECTION] points and lanes ------------------------------------------------

struct AutomationPoint {
  float beat = 0.0f;   // position in beats
  float value = 0.0f;  // normalized 0..1 (the editors keep it there; evaluation clamps)

  friend bool operator==(const AutomationPoint&, const AutomationPoint&) = default;
};

struct AutomationLane {
  // The editors keep the points sorted by beat; evaluation does not rely on it.
  std::vector<AutomationPoint> points{};

  // The lane's value at beat `t`, read from the points in ascending beat order
  // (a stable order: points at one beat keep their stored order; points whose
  // beat is NaN count as last):
  //   - no points: 1.0;
  //   - t at or before the first point: its value; at or after the last: its value;
  //   - otherwise linear between the first pair (a, b) with a.beat <= t <= b.beat,
  //     dividing by max(b.beat - a.beat, 1e-6);
  //   - clamped to 0..1 (a NaN result reads 0); no qualifying pair (NaN beats
  //     or a NaN t): 1.0.
  // Points (2, 0.2) and (2, 0.8): 0.2 at beat 2 and before, 0.8 after it.
  float value_at(float t) const noexcept;

  friend bool operator==(const AutomationLane&, const AutomationLane&) = default;
};

// [SECTION] pattern automation ----------------------------------------------

// Part of every pattern; both lanes empty for a new pattern.
struct PatternAutomation {
  AutomationLane volume{};    // scales the pattern's instrument volume
  AutomationLane fx_param{};  // drives one parameter of the first enabled built-in effect

  // base unchanged (not clamped) when `volume` has no points, else
  // clamp(base × volume.value_at(t), 0, 2): base 3.0 at lane value 1.0 gives 2.0.
  float apply_volume(float base, float t) const noexcept;

  // A copy of `chain` in which the first enabled slot has one parameter scaled
  // by v = fx_param.value_at(t) (see automate_effects_in_place); the chain as
  // given when `fx_param` has no points or no slot is enabled.
  EffectChain automate_effects(const EffectChain& chain, float t) const;

  // The same rule applied to `chain` itself (a copy the caller owns), so a
  // caller can reuse one buffer. The driven parameter per kind, at lane value v:
  //   Gain        gain × 2v            0..4
  //   LowPass     cutoff × (0.25+0.75v) 20..20000    (1000 Hz at v = 0 -> 250 Hz)
  //   Delay, Distortion, Reverb, Chorus: mix × v     0..1
  //   Eq3         mid_gain × (v+0.5)   -12..12
  //   Compressor  makeup × (v+0.5)     0.5..4
  //   Autotune    amount × v           0..100
  //   SidechainDucker: nothing
  void automate_effects_in_place(EffectChain& chain, float t) const noexcept;

  friend bool operator==(const PatternAutomation&, const PatternAutomation&) = default;
};

// [SECTION] automation targets ----------------------------------------------

namespace automation_targets {
struct InstrumentVolume {
  std::size_t instrument_id = 0;
  friend bool operator==(const InstrumentVolume&, const InstrumentVolume&) = default;
};
struct MasterVolume {
  friend bool operator==(const MasterVolume&, const MasterVolume&) = default;
};
// One parameter, by its plug-in parameter id, of the plug-in in insert slot
// `slot_index` of an instrument.
struct PluginParam {
  std::size_t instrument_id = 0;
  std::size_t slot_index = 0;
  std::uint32_t param_id = 0;
  friend bool operator==(const PluginParam&, const PluginParam&) = default;
};
}  // namespace automation_targets

using AutomationTargetVariant = std::variant<automation_targets::InstrumentVolume, automation_targets::MasterVolume,
                                             automation_targets::PluginParam>;

// What a playlist lane drives. JSON: "master_volume",
// {"instrument_volume": {"instrument_id": n}},
// {"plugin_param": {"instrument_id": n, "slot_index": n, "param_id": n}}.
struct AutomationTarget : AutomationTargetVariant {
  using InstrumentVolume = automation_targets::InstrumentVolume;
  using MasterVolume = automation_targets::MasterVolume;
  using PluginParam = automation_targets::PluginParam;

  using AutomationTargetVariant::AutomationTargetVariant;
  using AutomationTargetVariant::operator=;

  friend bool operator==(const AutomationTarget& a, const AutomationTarget& b) {
    return static_cast<const AutomationTargetVariant&>(a) == static_cast<const AutomationTargetVariant&>(b);
  }
};

// [SECTION] playlist automation ---------------------------------------------

struct AutomationLaneBinding {
  std::string name{};         // label shown in the editor
  AutomationTarget target{};  // what the lane drives
  AutomationLane lane{};      // points in arrangement beats

  friend bool operator==(const AutomationLaneBinding&, const AutomationLaneBinding&) = default;
};

// The playlist's lanes. Every lookup takes the first matching binding in list
// order; later bindings for the same target are kept but not evaluated. A
// binding with an empty lane counts and reads 1.0.
struct PlaylistAutomation {
  std::vector<AutomationLaneBinding> lanes{};

  bool has_master_lane() const noexcept;
  // clamp(base × first master lane at t, 0, 2); base unchanged without one.
  float master_volume_at(float t, float base) const noexcept;
  // clamp(base × first lane for that instrument's volume at t, 0, 2); base unchanged without one.
  float instrument_volume_at(std::size_t instrument_id, float t, float base) const noexcept;
  // The first lane bound to exactly (instrument, slot, parameter), 0..1; nullopt without one.
  std::optional<float> plugin_param_at(std::size_t instrument_id, std::size_t slot_index, std::uint32_t param_id,
                                       float t) const noexcept;
  // Some binding drives that instrument's volume or one of its plug-in parameters.
  bool affects_instrument(std::size_t instrument_id) const noexcept;

  friend bool operator==(const PlaylistAutomation&, const PlaylistAutomation&) = default;
};

// [SECTION] JSON ------------------------------------------------------------

template <>
struct RecordFieldTable<AutomationPoint> {
  static constexpr auto fields =
      std::make_tuple(record_field("beat", &AutomationPoint::beat), record_field("value", &AutomationPoint::value));
};

template <>
struct RecordFieldTable<AutomationLane> {
  static constexpr auto fields = std::make_tuple(record_field("points", &AutomationLane::points));
};

template <>
struct RecordFieldTable<PatternAutomation> {
  static constexpr auto fields = std::make_tuple(record_field("volume", &PatternAutomation::volume),
                                                 record_field("fx_param", &PatternAutomation::fx_param));
};

template <>
struct RecordFieldTable<AutomationLaneBinding> {
  using B = AutomationLaneBinding;
  static constexpr auto fields = std::make_tuple(record_field("name", &B::name), record_field("target", &B::target),
                                                 record_field("lane", &B::lane));
};

template <>
struct RecordFieldTable<PlaylistAutomation> {
  static constexpr auto fields = std::make_tuple(record_field("lanes", &PlaylistAutomation::lanes));
};
// Every key is required: {"beat", "value"}, {"points"}, {"fx_param", "volume"},
// {"lanes"}, {"lane", "name", "target"}; the records also read from arrays in
// declaration order; a target's payload must be an object.

core::Json to_json_value(const AutomationPoint& point);
void from_json_value(const core::Json& value, AutomationPoint& point);
core::Json to_json_value(const AutomationLane& lane);
void from_json_value(const core::Json& value, AutomationLane& lane);
core::Json to_json_value(const PatternAutomation& automation);
void from_json_value(const core::Json& value, PatternAutomation& automation);
core::Json to_json_value(const AutomationTarget& target);
void from_json_value(const core::Json& value, AutomationTarget& target);
core::Json to_json_value(const AutomationLaneBinding& binding);
void from_json_value(const core::Json& value, AutomationLaneBinding& binding);
core::Json to_json_value(const PlaylistAutomation& automation);
void from_json_value(const core::Json& value, PlaylistAutomation& automation);

}  // namespace quorindel::model
