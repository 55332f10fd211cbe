#pragma once
// The Patterns panel's list operations, on the locked document: New,
// Duplicate, Delete and the selection rules, without drawing.
//
//   std::size_t i = add_new_pattern(doc, undo);   // "Pattern 0", colour (55, 150, 200)
//   duplicate_pattern(doc, undo, i);              // "Pattern 0 copy", a fresh id
//   delete_pattern(doc, undo, i, selected);       // its clips go too; full undo snapshot
//
// New and Duplicate take the cheap pattern-list undo entry and ask for no
// engine reload (the new pattern is not placed yet). Delete removes the
// pattern's clips from the playlist as well, so it takes a full snapshot and
// the caller pushes ReloadAll.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "model/sequencer_state.hpp"
#include "ui/shell/undo.hpp"

namespace quorindel::ui::shell {

// Colour of a new pattern: red 55 + (id × 50 mod 200), green 150, blue 200.
// Id 0 -> (55, 150, 200); id 1 -> (105, 150, 200); id 4 -> (55, 150, 200).
std::array<std::uint8_t, 3> new_pattern_color(std::uint64_t id) noexcept;

// The pattern New Pattern appends: the next id, "Pattern {id}", the colour
// above, the selected instrument's id (when the selection is valid), no bars,
// BarMode, 16 free beats.
model::Pattern make_new_pattern(const model::SequencerState& doc);

// Pushes a pattern-list undo entry, appends make_new_pattern, bumps the
// pattern revision and the next id. Returns the new pattern's index.
std::size_t add_new_pattern(model::SequencerState& doc, UndoStack& undo);

// Pushes a pattern-list undo entry and appends a full copy of pattern `index`
// named "{name} copy" with the next id; bumps the revision and the next id.
// The new index, or none when `index` is not a pattern.
std::optional<std::size_t> duplicate_pattern(model::SequencerState& doc, UndoStack& undo, std::size_t index);

// The selection after pattern `deleted` was removed, leaving `new_count`:
// none when nothing is left; the same slot (or the new last one) when the
// deleted pattern was selected; one less when it was below the deleted one.
std::optional<std::size_t> selection_after_delete(std::optional<std::size_t> selected, std::size_t deleted,
                                                  std::size_t new_count) noexcept;

// A click on pattern `index`'s label: deselects it when it was selected.
std::optional<std::size_t> selection_after_click(std::optional<std::size_t> selected, std::size_t index) noexcept;

// Pushes a full undo snapshot of the locked document, removes every pattern
// clip of pattern `index` and the pattern, fixes `selected` and bumps the
// revision. False (nothing changed) when `index` is not a pattern.
bool delete_pattern(model::SequencerState& doc, UndoStack& undo, std::size_t index,
                    std::optional<std::size_t>& selected);

// A duration the way diagnostics print it: the largest unit whose value is at
// least 1, with every significant decimal. 1234 µs -> "1.234ms",
// 12500 ns -> "12.5µs", 3 ns -> "3ns", 2.5 s -> "2.5s", 0 -> "0ns".
std::string format_debug_duration(std::chrono::nanoseconds duration);

}  // namespace quorindel::ui::shell
