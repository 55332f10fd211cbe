// [SECTION] notes
// [SECTION] pattern length and mode repair
// [SECTION] lookup
// [SECTION] JSON forms
#include "model/pattern.hpp"

#include <algorithm>
#include <cmath>

#include "core/json_record.hpp"
#include "core/numeric.hpp"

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
  if (length_mode == PatternLengthMode::FreeLength) return core::nan_max(free_length_beats, 1.0f);
  if (bars.empty()) return 1.0f;
  float sum = 0.0f;
  for (const PatternBar& bar : bars) sum += static_cast<float>(bar.time_signature.beats_per_bar);
  return core::nan_max(sum, 1.0f);
}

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

void Pattern::normalize_for_mode() {
  if (length_mode == PatternLengthMode::FreeLength) {
    const std::uint32_t beats = std::max(core::sat_cast<std::uint32_t>(std::ceil(free_length_beats)), 1u);
    if (bars.empty()) {
      PatternBar bar;
      bar.head_rhythms.push_back(single_division_head());
      bar.time_signature = TimeSignature{beats, 4};
      bars.push_back(std::move(bar));
    }
    bars.front().time_signature.beats_per_bar = beats;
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

Pattern* pattern_by_id(std::vector<Pattern>& patterns, std::uint64_t id) noexcept {
  for (Pattern& p : patterns)
    if (p.id == id) return &p;
  return nullptr;
}

// [SECTION] JSON forms --------------------------------------------------------

namespace {

constexpr std::array<std::pair<std::string_view, PatternLengthMode>, 2> kLengthModes{{
    {"BarMode", PatternLengthMode::BarMode},
    {"FreeLength", PatternLengthMode::FreeLength},
}};

}  // namespace

core::Json to_json_value(const SequencedNote& note) {
  return core::RecordWriter()
      .field("note", note.note)
      .field("start_beat", note.start_beat)
      .field("start_offset_ticks", note.start_offset_ticks)
      .field("duration", note.duration)
      .field("sample_id", note.sample_id)
      .field("volume", note.volume)
      .field("pan", note.pan)
      .take();
}

void from_json_value(const core::Json& value, SequencedNote& note) {
  static constexpr std::array<std::string_view, 7> kFields{
      "note", "start_beat", "start_offset_ticks", "duration", "sample_id", "volume", "pan"};
  const core::RecordReader r(value, "SequencedNote", kFields);
  note.note = r.required<std::int16_t>("note");
  note.start_beat = r.required<float>("start_beat");
  note.start_offset_ticks = r.required<double>("start_offset_ticks");
  note.duration = r.required<float>("duration");
  note.sample_id = r.required<SampleId>("sample_id");
  note.volume = r.required<float>("volume");
  note.pan = r.required<float>("pan");
}

core::Json to_json_value(const PatternBar& bar) {
  return core::RecordWriter()
      .field("beats_per_bar", bar.time_signature.beats_per_bar)
      .field("note_value", bar.time_signature.note_value)
      .field("tuning", bar.tuning)
      .field("notes", bar.notes)
      .field("head_rhythms", bar.head_rhythms)
      .take();
}

void from_json_value(const core::Json& value, PatternBar& bar) {
  static constexpr std::array<std::string_view, 5> kFields{"beats_per_bar", "note_value", "tuning", "notes",
                                                           "head_rhythms"};
  const core::RecordReader r(value, "PatternBar", kFields);
  bar.time_signature.beats_per_bar = r.required<std::uint32_t>("beats_per_bar");
  bar.time_signature.note_value = r.required<std::uint32_t>("note_value");
  bar.tuning = r.optional<Tuning>("tuning");
  bar.notes = r.required<std::vector<SequencedNote>>("notes");
  bar.head_rhythms = r.required<std::vector<RhythmNode>>("head_rhythms");
}

core::Json to_json_value(PatternLengthMode mode) { return core::write_unit_enum(mode, kLengthModes); }

void from_json_value(const core::Json& value, PatternLengthMode& mode) {
  mode = core::read_unit_enum(value, "PatternLengthMode", kLengthModes);
}

core::Json to_json_value(const Pattern& pattern) {
  return core::RecordWriter()
      .field("id", pattern.id)
      .field("name", pattern.name)
      .field("color", pattern.color)
      .field("instrument_id", pattern.instrument_id)
      .field("length_mode", pattern.length_mode)
      .field("free_length_beats", pattern.free_length_beats)
      .field("tuning", pattern.tuning)
      .field("automation", pattern.automation)
      .field("bars", pattern.bars)
      .take();
}

// Strict: every key but the nullable "instrument_id" and "tuning" is required.
void from_json_value(const core::Json& value, Pattern& pattern) {
  static constexpr std::array<std::string_view, 9> kFields{"id",   "name",       "color",      "instrument_id",
                                                           "length_mode", "free_length_beats", "tuning",
                                                           "automation",  "bars"};
  const core::RecordReader r(value, "Pattern", kFields);
  pattern.id = r.required<std::uint64_t>("id");
  pattern.name = r.required<std::string>("name");
  pattern.color = r.required<std::array<std::uint8_t, 3>>("color");
  pattern.instrument_id = r.optional<std::uint64_t>("instrument_id");
  pattern.length_mode = r.required<PatternLengthMode>("length_mode");
  pattern.free_length_beats = r.required<float>("free_length_beats");
  pattern.tuning = r.optional<Tuning>("tuning");
  pattern.automation = r.required<PatternAutomation>("automation");
  pattern.bars = r.required<std::vector<PatternBar>>("bars");
}

}  // namespace quorindel::model
