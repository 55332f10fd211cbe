/*
 * Adds, copies and removes patterns in a document the caller has already locked, keeps the
 * selected index in step, and prints durations. The three operations that change the document push
 * their undo entry before touching it, so the entry holds the earlier state. An index out of range
 * returns ahead of that push and leaves the undo stack alone. Ids come from next_pattern_id, which
 * moves on with each append.
 */
#include "ui/shell/pattern_list.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

namespace quorindel::ui::shell {

std::array<std::uint8_t, 3> new_pattern_color(std::uint64_t id) noexcept {
  // id × 50 mod 200 == (id mod 4) × 50, without overflowing for large ids.
  const auto red = static_cast<std::uint8_t>(55 + (id % 4) * 50);
  return {red, 150, 200};
}

model::Pattern make_new_pattern(const model::SequencerState& doc) {
  model::Pattern pattern;
  pattern.id = doc.next_pattern_id;
  pattern.name = fmt::format("Pattern {}", pattern.id);
  pattern.color = new_pattern_color(pattern.id);
  if (const model::Instrument* inst = doc.selected_instrument_entry()) pattern.instrument_id = inst->id;
  pattern.length_mode = model::PatternLengthMode::BarMode;
  pattern.free_length_beats = 16.0f;
  return pattern;
}

std::size_t add_new_pattern(model::SequencerState& doc, UndoStack& undo) {
  undo.push_pattern_list(doc);
  // make_new_pattern reads next_pattern_id, so the increment has to follow: a counter of 5 gives
  // "Pattern 5" and then becomes 6.
  doc.patterns.push_back(make_new_pattern(doc));
  ++doc.pattern_revision;
  ++doc.next_pattern_id;
  return doc.patterns.size() - 1;
}

std::optional<std::size_t> duplicate_pattern(model::SequencerState& doc, UndoStack& undo, std::size_t index) {
  if (index >= doc.patterns.size()) return std::nullopt;
  undo.push_pattern_list(doc);
  model::Pattern copy = doc.patterns[index];
  copy.id = doc.next_pattern_id;
  copy.name = fmt::format("{} copy", doc.patterns[index].name);
  doc.patterns.push_back(std::move(copy));
  ++doc.next_pattern_id;
  ++doc.pattern_revision;
  return doc.patterns.size() - 1;
}

std::optional<std::size_t> selection_after_delete(std::optional<std::size_t> selected, std::size_t deleted,
                                                  std::size_t new_count) noexcept {
  if (new_count == 0) return std::nullopt;
  if (!selected) return std::nullopt;
  // Deleting the selected last of three: deleted 2, new_count 2, so min(2, 1) selects slot 1.
  if (*selected == deleted) return std::min(deleted, new_count - 1);
  if (*selected > deleted) return *selected - 1;
  return selected;
}

std::optional<std::size_t> selection_after_click(std::optional<std::size_t> selected, std::size_t index) noexcept {
  if (selected == index) return std::nullopt;
  return index;
}

bool delete_pattern(model::SequencerState& doc, UndoStack& undo, std::size_t index,
                    std::optional<std::size_t>& selected) {
  if (index >= doc.patterns.size()) return false;
  undo.push(doc);
  const std::uint64_t id = doc.patterns[index].id;
  // Clips refer to patterns by id, not by index, so the id is read before the erase shifts the
  // list.
  std::erase_if(doc.playlist.clips, [id](const model::PatternClip& clip) { return clip.pattern_id == id; });
  doc.patterns.erase(doc.patterns.begin() + static_cast<std::ptrdiff_t>(index));
  selected = selection_after_delete(selected, index, doc.patterns.size());
  ++doc.pattern_revision;
  return true;
}

std::string format_debug_duration(std::chrono::nanoseconds duration) {
  const std::int64_t ns = std::max<std::int64_t>(duration.count(), 0);
  std::int64_t unit = 1;
  const char* suffix = "ns";
  if (ns >= 1'000'000'000) {
    unit = 1'000'000'000;
    suffix = "s";
  } else if (ns >= 1'000'000) {
    unit = 1'000'000;
    suffix = "ms";
  } else if (ns >= 1'000) {
    unit = 1'000;
    suffix = "µs";
  }
  const std::int64_t whole = ns / unit;
  std::int64_t rest = ns % unit;
  if (rest == 0) return fmt::format("{}{}", whole, suffix);
  // Width of the fraction. 1050000 ns leaves rest 50000 and 6 digits; four zeros are stripped,
  // giving 5 in 2 digits, "1.05ms". Without the padding it would read "1.5ms". The loop ends
  // because rest is not zero here.
  int digits = unit == 1'000'000'000 ? 9 : unit == 1'000'000 ? 6 : 3;
  while (rest % 10 == 0) {
    rest /= 10;
    --digits;
  }
  return fmt::format("{}.{:0{}}{}", whole, rest, digits, suffix);
}

}  // namespace quorindel::ui::shell
