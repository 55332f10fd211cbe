/*
 * Turns scale steps into frequency ratios and moves tunings to and from JSON. Playback adds the
 * stored offset to the step and hands the sum to the degree lookup, which gives either a power of
 * two or a table entry scaled by a power of the period. The JSON writer and reader share the two
 * variant names, so a written record leads back to the same alternative.
 */
#include "model/tuning.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/json_record.hpp"

namespace quorindel::model {

std::int32_t Tuning::offset() const noexcept {
  return std::visit([](const auto& k) { return k.offset; }, kind);
}

std::uint64_t Tuning::degree_count() const noexcept {
  if (const auto* e = equal_divisions()) return e->divisions;
  // Kind has two alternatives, so a null equal_divisions() leaves Custom; a third alternative
  // would break this unchecked dereference.
  return custom()->ratios.size();
}

float Tuning::degree_to_ratio(std::int32_t degree) const noexcept {
  if (const auto* e = equal_divisions()) {
    // Without this return, degree 0 would compute 0 / 0 and yield NaN.
    if (e->divisions == 0) return 1.0f;
    const float exponent = static_cast<float>(degree) / static_cast<float>(e->divisions);
    return std::pow(2.0f, exponent);
  }
  const Custom& c = *custom();
  if (c.ratios.empty()) return 1.0f;
  // Floor division in 64 bits: the index stays in 0 … n − 1 for negative degrees.
  const auto n = static_cast<std::int64_t>(c.ratios.size());
  const std::int64_t d = degree;
  std::int64_t repeat = d / n;
  // Integer division truncates toward zero, so a negative remainder needs one step down: degree −1
  // of 3 gives 0, becomes −1, and the index is −1 + 3 = 2. Degree −3 divides evenly and keeps −1,
  // index 0.
  if (d % n != 0 && d < 0) --repeat;
  const std::int64_t index = d - repeat * n;
  return std::pow(c.period, static_cast<float>(repeat)) * c.ratios[static_cast<std::size_t>(index)];
}

float Tuning::playback_ratio(std::int16_t step) const noexcept {
  // Unsigned addition wraps where a signed overflow would be undefined; the inner cast
  // sign-extends first, so step −3 with offset 3 comes to 0.
  const auto sum = static_cast<std::uint32_t>(static_cast<std::int32_t>(step)) +
                   static_cast<std::uint32_t>(offset());
  return degree_to_ratio(static_cast<std::int32_t>(sum));
}

std::string Tuning::display_text() const {
  if (const auto* e = equal_divisions()) return fmt::format("Equal {}", e->divisions);
  const Custom& c = *custom();
  return fmt::format("{} ({}°)", c.name, c.ratios.size());
}

// JSON ------------------------------------------------------------------------

namespace {

constexpr std::string_view kEqualName = "EqualDivisions";
constexpr std::string_view kCustomName = "Custom";
constexpr std::array<std::string_view, 2> kVariantNames{kEqualName, kCustomName};

}  // namespace

core::Json to_json_value(const Tuning& tuning) {
  if (const auto* e = tuning.equal_divisions()) {
    return core::write_tagged(
        kEqualName, core::RecordWriter().field("divisions", e->divisions).field("offset", e->offset).take());
  }
  const Tuning::Custom& c = *tuning.custom();
  return core::write_tagged(kCustomName, core::RecordWriter()
                                             .field("name", c.name)
                                             .field("ratios", c.ratios)
                                             .field("period", c.period)
                                             .field("offset", c.offset)
                                             .take());
}

void from_json_value(const core::Json& value, Tuning& tuning) {
  const core::TaggedValue tagged = core::read_tagged(value, "Tuning");
  const bool is_equal = tagged.name == kEqualName;
  // Checked before the payload, so an unknown bare name is reported as an unknown variant.
  if (!is_equal && tagged.name != kCustomName) core::throw_unknown_variant(tagged.name, kVariantNames);
  // Both variants carry data: the bare name alone is not a tuning.
  if (tagged.payload == nullptr) core::throw_invalid_type(value, "struct variant");
  if (is_equal) {
    static constexpr std::array<std::string_view, 2> kFields{"divisions", "offset"};
    core::RecordReader r(*tagged.payload, "EqualDivisions", kFields);
    Tuning::EqualDivisions e;
    e.divisions = r.required<std::uint32_t>("divisions");
    e.offset = r.required<std::int32_t>("offset");
    // Assigned only once both fields are read, so a read that throws leaves the caller's tuning as
    // it was.
    tuning = Tuning{e};
    return;
  }
  static constexpr std::array<std::string_view, 4> kFields{"name", "ratios", "period", "offset"};
  core::RecordReader r(*tagged.payload, "Custom", kFields);
  Tuning::Custom c;
  c.name = r.required<std::string>("name");
  c.ratios = r.required<std::vector<float>>("ratios");
  c.period = r.required<float>("period");
  c.offset = r.required<std::int32_t>("offset");
  tuning = Tuning{std::move(c)};
}

}  // namespace quorindel::model
