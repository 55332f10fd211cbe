#include "project/project_items.hpp"

#include <utility>

#include "core/json_lenient.hpp"
#include "core/json_record.hpp"
#include "model/automation.hpp"
#include "model/instrument.hpp"
#include "model/tuning.hpp"

namespace quorindel::project {

std::vector<model::RhythmNode> default_bar_heads() {
  return {model::single_division_head(), model::single_division_head()};
}

std::optional<model::SequencedNote> read_note_lenient(const core::Json& value) {
  return core::lenient_record<model::SequencedNote>(value);
}

model::PatternBar read_bar_lenient(const core::Json& value) {
  model::PatternBar bar;
  bar.time_signature = model::TimeSignature{kReadDefaultBeatsPerBar, kReadDefaultNoteValue};
  const auto member = [&](std::string_view key) { return core::lenient_member(value, key); };
  if (const auto* v = member("beats_per_bar")) {
    bar.time_signature.beats_per_bar = core::lenient_unsigned<std::uint32_t>(*v).value_or(kReadDefaultBeatsPerBar);
  }
  if (const auto* v = member("note_value")) {
    bar.time_signature.note_value = core::lenient_unsigned<std::uint32_t>(*v).value_or(kReadDefaultNoteValue);
  }
  if (const auto* v = member("tuning")) bar.tuning = core::lenient_record<model::Tuning>(*v);
  if (const auto* v = member("notes"); v != nullptr && v->is_array()) {
    bar.notes.reserve(v->size());
    for (const core::Json& element : *v) {
      if (auto note = read_note_lenient(element)) bar.notes.push_back(*note);
    }
  }
  if (const auto* v = member("head_rhythms")) {
    if (auto heads = core::lenient_record<std::vector<model::RhythmNode>>(*v)) bar.head_rhythms = std::move(*heads);
  }
  if (bar.head_rhythms.empty()) bar.head_rhythms = default_bar_heads();
  return bar;
}

model::Pattern read_pattern_lenient(const core::Json& value) {
  model::Pattern pattern;
  pattern.name = std::string(kReadDefaultPatternName);
  pattern.color = model::kReadDefaultColor;
  pattern.free_length_beats = kReadDefaultFreeLengthBeats;
  const auto member = [&](std::string_view key) { return core::lenient_member(value, key); };
  if (const auto* v = member("id")) pattern.id = core::lenient_u64(*v).value_or(0);
  if (const auto* v = member("name")) {
    pattern.name = core::lenient_text(*v).value_or(std::string(kReadDefaultPatternName));
  }
  if (const auto* v = member("color")) pattern.color = core::lenient_rgb(*v, model::kReadDefaultColor);
  if (const auto* v = member("instrument_id")) pattern.instrument_id = core::lenient_u64(*v);
  if (const auto* v = member("length_mode")) {
    pattern.length_mode =
        core::lenient_record<model::PatternLengthMode>(*v).value_or(model::PatternLengthMode::BarMode);
  }
  if (const auto* v = member("free_length_beats")) {
    pattern.free_length_beats = core::lenient_f32(*v).value_or(kReadDefaultFreeLengthBeats);
  }
  if (const auto* v = member("tuning")) pattern.tuning = core::lenient_record<model::Tuning>(*v);
  if (const auto* v = member("automation")) {
    pattern.automation = core::lenient_record<model::PatternAutomation>(*v).value_or(model::PatternAutomation{});
  }
  if (const auto* v = member("bars"); v != nullptr && v->is_array()) {
    pattern.bars.reserve(v->size());
    for (const core::Json& element : *v) pattern.bars.push_back(read_bar_lenient(element));
  }
  return pattern;
}

}  // namespace quorindel::project
