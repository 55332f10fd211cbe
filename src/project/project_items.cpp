/*
 * Turns single JSON elements of a project into patterns, bars and notes. Patterns and bars begin
 * as records holding the read defaults, and a callback takes over their one nested list, so
 * reading descends from pattern to bars to notes. An unusable note is dropped, while a bar or
 * pattern always yields a record.
 */
#include "project/project_items.hpp"

#include <utility>

#include "core/json_lenient.hpp"
#include "core/json_record.hpp"
#include "model/automation.hpp"
#include "model/detail/record_json.hpp"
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
  model::PatternBar start;
  start.time_signature = model::TimeSignature{kReadDefaultBeatsPerBar, kReadDefaultNoteValue};
  // Notes are taken one by one: an unusable note is left out, not the bar.
  const auto notes = [](std::string_view name, const core::Json& v, model::PatternBar& bar) {
    if (name != "notes") return false;
    if (v.is_array()) {
      bar.notes.reserve(v.size());
      for (const core::Json& element : v) {
        if (auto note = read_note_lenient(element)) bar.notes.push_back(*note);
      }
    }
    return true;
  };
  model::PatternBar bar = model::detail::read_record_lenient(value, start, start, notes);
  // Checked after the read, so that a bar returned from here has at least one head, even when the
  // file gives an empty list.
  if (bar.head_rhythms.empty()) bar.head_rhythms = default_bar_heads();
  return bar;
}

model::Pattern read_pattern_lenient(const core::Json& value) {
  model::Pattern start;
  start.name = std::string(kReadDefaultPatternName);
  start.color = model::kReadDefaultColor;
  start.free_length_beats = kReadDefaultFreeLengthBeats;
  // Bars are taken one by one, each read leniently.
  const auto bars = [](std::string_view name, const core::Json& v, model::Pattern& pattern) {
    if (name != "bars") return false;
    if (v.is_array()) {
      pattern.bars.reserve(v.size());
      // Unlike notes, no element is skipped, so later bars keep their positions: [bar, 5, bar]
      // gives three bars, the middle one made of defaults.
      for (const core::Json& element : v) pattern.bars.push_back(read_bar_lenient(element));
    }
    return true;
  };
  return model::detail::read_record_lenient(value, start, start, bars);
}

}  // namespace quorindel::project
