#pragma once
// Tuning: how a signed scale step becomes a frequency ratio against the
// sound's own pitch. Either the octave cut into equal steps, or one period of
// custom ratios repeated every `period`. A tuning is a plain value: copy it
// wherever it is stored or sent.
//
//   Tuning t;                                   // 12 equal divisions, offset 0
//   t.degree_to_ratio(7);                       // 1.4983071f
//   Tuning{Tuning::EqualDivisions{19, 0}}.degree_to_ratio(1);   // 1.0371550f
//   Tuning{Tuning::Custom{"Just", {1.0f, 1.25f, 1.5f}, 2.0f, 0}}.degree_to_ratio(-1);  // 0.75f
//   Tuning{Tuning::EqualDivisions{12, 3}}.playback_ratio(9);    // 2.0f
//
// JSON form (externally tagged, every field required):
//   {"EqualDivisions": {"divisions": 12, "offset": 0}}
//   {"Custom": {"name": "Just", "offset": 0, "period": 2.0, "ratios": [1.0, 1.25, 1.5]}}

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json_fwd.hpp"

namespace quorindel::model {

namespace tuning_kinds {

// The octave (ratio 2) cut into `divisions` equal steps. 0 divisions gives
// ratio 1.0 for every degree.
struct EqualDivisions {
  std::uint32_t divisions = 12;
  std::int32_t offset = 0;  // added to every step before lookup (playback_ratio)
  bool operator==(const EqualDivisions&) const = default;
};

// One period of a scale as the ratios of its degrees 0 … n − 1 (degree 0 is
// normally 1.0), repeated every `period` (2.0 for an octave scale). No ratios
// gives 1.0 for every degree.
struct Custom {
  std::string name;
  std::vector<float> ratios;
  float period = 2.0f;
  std::int32_t offset = 0;  // added to every step before lookup (playback_ratio)
  bool operator==(const Custom&) const = default;
};

}  // namespace tuning_kinds

struct Tuning {
  using EqualDivisions = tuning_kinds::EqualDivisions;
  using Custom = tuning_kinds::Custom;
  using Kind = std::variant<EqualDivisions, Custom>;

  Kind kind{EqualDivisions{}};

  Tuning() = default;
  Tuning(EqualDivisions e) : kind(std::move(e)) {}  // NOLINT: implicit by design
  Tuning(Custom c) : kind(std::move(c)) {}          // NOLINT: implicit by design

  bool operator==(const Tuning&) const = default;

  const EqualDivisions* equal_divisions() const noexcept { return std::get_if<EqualDivisions>(&kind); }
  const Custom* custom() const noexcept { return std::get_if<Custom>(&kind); }

  // The step offset of either variant.
  std::int32_t offset() const noexcept;

  // Degrees per period: `divisions`, or the number of custom ratios (0 for a
  // tuning that cannot be laid out as a scale).
  std::uint64_t degree_count() const noexcept;

  // Ratio of one degree, in single precision; the offset is not applied.
  // Equal: 2^(degree / divisions). Custom: period^⌊degree / n⌋ × ratios[degree mod n]
  // with floor division, so degree −1 of [1.0, 1.25, 1.5] (period 2) is 0.75.
  float degree_to_ratio(std::int32_t degree) const noexcept;

  // The ratio a note on `step` plays at: degree_to_ratio(step + offset), the
  // sum in 32 bits wrapping on overflow. Offset 3 in 12 equal divisions makes
  // step −3 play at 1.0 and step 9 at 2.0.
  float playback_ratio(std::int16_t step) const noexcept;

  // "Equal 19" or "Just (7°)" (name and number of ratios).
  std::string display_text() const;
};

core::Json to_json_value(const Tuning& tuning);
void from_json_value(const core::Json& value, Tuning& tuning);

}  // namespace quorindel::model
