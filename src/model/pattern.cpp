// [SECTION] notes
// [SECTION] pattern length and mode repair
// [SECTION] lookup
// [SECTION] JSON forms
#include "model/pattern.hpp"

#include <algorithm>
#include <cmath>

#include "core/json_record.hpp"
#include "core/numeric.hpp"
#include "model/detail/record_json.hpp"

namespace quorindel::model {

// [SECTION] notes -------------------------------------------------------------

double SequencedNote::duration_beats() const noexcept {
  return core::nan_max(static_cast<double>(duration), 0.0);
}

void SequencedNote::set_start_in_bar(double beats) noexcept {
  const double whole = std::floor(beats);
  start_beat = static_cast<float>(whole);
  start_offset_ticks = (beats - whole) * kTicksPerBeat;
}

// [SECTION] pattern length and mode repair ------------------------------------

float Pattern::total_beats() const noexcept {
  // The free length is used unrounded here, so 4.5 stays 4.5 although normalize_for_mode gives the
  // bar 5 beats.
  if (length_mode == PatternLengthMode::FreeLength) return core::nan_max(free_length_beats, 1.0f);
  if (bars.empty()) return 1.0f;
  float sum = 0.0f;
  for (const PatternBar& bar : bars) sum += static_cast<float>(bar.time_signature.beats_per_bar);
  // Bars whose beat counts add up to 0 still give a length of 1.
  return core::nan_max(sum, 1.0f);
}

// Sums the bars before index, whatever the length mode. With bars of 4 and 3 beats, index 1 gives
// 4; index 2 and anything beyond give 7. Unlike total_beats there is no minimum, so an empty
// pattern gives 0.
double Pattern::bar_start_beats(std::size_t index) const noexcept {
  double start = 0.0;
  for (std::size_t k = 0; k < index && k < bars.size(); ++k) {
    start += static_cast<double>(bars[k].time_signature.beats_per_bar);
  }
  return start;
}

RhythmNode single_division_head() {
  RhythmNode node;
  node.divisions = 1;
  node.sample_id = std::nullopt;
  node.volume = 1.0f;
  node.pan = 0.0f;
  return node;
}

// Brings the bars into line with the length mode. FreeLength ends with exactly one bar; otherwise
// existing bars are left alone and only an empty pattern gains one.
void Pattern::normalize_for_mode() {
  if (length_mode == PatternLengthMode::FreeLength) {
    // Rounds up so the bar covers a fractional length: 4.5 gives 5 beats, and 0 is raised to 1.
    const std::uint32_t beats = std::max(core::sat_cast<std::uint32_t>(std::ceil(free_length_beats)), 1u);
    if (bars.empty()) {
      PatternBar bar;
      bar.head_rhythms.push_back(single_division_head());
      bar.time_signature = TimeSignature{beats, 4};
      bars.push_back(std::move(bar));
    }
    // Needs the bar added above when the list was empty, since front() on an empty vector is
    // undefined. Only the beat count changes; an existing bar keeps its rhythms.
    bars.front().time_signature.beats_per_bar = beats;
    // Later bars are discarded with their contents, so switching back to BarMode does not restore
    // them.
    bars.resize(1);
    return;
  }
  if (bars.empty()) {
    PatternBar bar;
    bar.head_rhythms = {single_division_head(), single_division_head()};
    bar.time_signature = TimeSignature{4, 4};
    bars.push_back(std::move(bar));
  }
}

// [SECTION] lookup ------------------------------------------------------------

const Pattern* pattern_by_id(const std::vector<Pattern>& patterns, std::uint64_t id) noexcept {
  for (const Pattern& p : patterns)
    if (p.id == id) return &p;
  return nullptr;
}

// The pointer refers into the vector, so adding or removing patterns can invalidate it. If ids
// repeat, the first match is returned.
Pattern* pattern_by_id(std::vector<Pattern>& patterns, std::uint64_t id) noexcept {
  for (Pattern& p : patterns)
    if (p.id == id) return &p;
  return nullptr;
}

// [SECTION] JSON forms --------------------------------------------------------

namespace {

// Writer and reader share this table, so changing a string also changes which stored names can be
// read back.
constexpr std::array<std::pair<std::string_view, PatternLengthMode>, 2> kLengthModes{{
    {"BarMode", PatternLengthMode::BarMode},
    {"FreeLength", PatternLengthMode::FreeLength},
}};

}  // namespace

core::Json to_json_value(const SequencedNote& note) { return detail::write_record(note); }

void from_json_value(const core::Json& value, SequencedNote& note) {
  note = detail::read_record<SequencedNote>(value, "SequencedNote");  // a failed read leaves it as it was
}

core::Json to_json_value(const PatternBar& bar) { return detail::write_record(bar); }

void from_json_value(const core::Json& value, PatternBar& bar) {
  bar = detail::read_record<PatternBar>(value, "PatternBar");
}

core::Json to_json_value(PatternLengthMode mode) { return core::write_unit_enum(mode, kLengthModes); }

void from_json_value(const core::Json& value, PatternLengthMode& mode) {
  mode = core::read_unit_enum(value, "PatternLengthMode", kLengthModes);
}

core::Json to_json_value(const Pattern& pattern) { return detail::write_record(pattern); }

// Strict: every key but the nullable "instrument_id" and "tuning" is required.
void from_json_value(const core::Json& value, Pattern& pattern) {
  // The bars are not repaired here; a caller relying on the single FreeLength bar must run
  // normalize_for_mode afterwards.
  pattern = detail::read_record<Pattern>(value, "Pattern");
}

}  // namespace quorindel::model
