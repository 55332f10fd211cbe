#pragma once
// The pattern editor: one pattern's length mode, instrument, tuning overrides
// (pattern and bar), bars, automation lanes, its notes (through the piano
// roll, which shows every bar at its offset in the pattern) and the selected
// bar's meter and head trees.
//
//   PatternEditor editor;                       // bar 0, grid shown
//   PatternEditorInputs in{doc.tuning, instruments, choices, commands, ghosts, playhead};
//   PatternEditorOutput out = editor.draw(doc.patterns[i], in);   // under the document lock
//   if (out.undo_before) push an undo entry holding it;  if (out.changed) bump revision, reload
//
// The editor edits the pattern in place and keeps no reference into the
// document between frames. It reports a change only in frames that changed
// the pattern: the piano roll's working copy is compared with what it was
// fed before it is stored back (each note into the bar it falls in,
// piano_roll_bars.hpp), and every control reports its own edits. The roll
// spans the whole pattern: "Fit width" fits it, the playhead is in pattern
// beats, the rhythm lines are every bar's heads at the bar's offset (rebuilt
// only when heads or bar lengths change), and no note starts at or past the
// pattern's end. The pitch rows follow the selected bar's tuning.
//
// Edits that drop notes wholesale ("Free Length" on a pattern of several
// bars, the tree "Apply") hand back the pattern as it was, for the host to
// push as an undo entry.
//
// [SECTION] inputs and output
// [SECTION] tuning override controls
// [SECTION] the editor

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/instrument.hpp"
#include "model/pattern.hpp"
#include "model/tuning.hpp"
#include "ui/editors/automation_lane.hpp"
#include "ui/editors/piano_roll.hpp"
#include "ui/editors/piano_roll_bars.hpp"
#include "ui/editors/rhythm_tree_view.hpp"

namespace quorindel::ui::editors {

// [SECTION] inputs and output -------------------------------------------------------

// One entry of the "Instrument" combo box.
struct InstrumentChoice {
  std::uint64_t id = 0;
  std::string name;
};

// What a frame of the editor reads besides the pattern.
struct PatternEditorInputs {
  const model::Tuning& global_tuning;
  std::span<const model::Instrument> instruments;
  std::span<const InstrumentChoice> instrument_choices;  // combo order
  // The note edits the keyboard asked for this frame, in the shortcut
  // flags' order (copy, cut, paste, delete, quantize, up, down).
  std::span<const PianoRollEditCommand> shortcut_commands;
  std::span<const model::SequencedNote> ghost_notes;
  float playhead_beat = 0.0f;  // in the pattern's own beats
};

struct PatternEditorOutput {
  bool changed = false;  // the pattern was edited this frame
  // The pattern before an edit that dropped notes or bars wholesale.
  std::optional<model::Pattern> undo_before;
};

// [SECTION] tuning override controls ---------------------------------------------------

// A checkbox `title` switching the override on (12 equal divisions, offset 0)
// and off; an equal-divisions override gets "EDO " 1..256 and the quick
// buttons "12", "19", "5", "24" (the offset is kept); a custom one shows
// "Custom: {name} ({n}°)" and "→ 12 EDO". Sets `changed` on every edit.
void draw_tuning_override_controls(std::string_view title, std::optional<model::Tuning>& tuning, bool& changed);

// "3*19" for bar index 2 with its own 19-step tuning, "3" without an override.
std::string bar_label(std::size_t index, const model::PatternBar& bar, const model::Tuning& effective);

// [SECTION] the editor -----------------------------------------------------------------

struct PatternEditor {
  PianoRoll piano_roll;
  AutomationLaneUi automation_lane_ui;
  RhythmTreeView tree_view;
  std::vector<bool> head_visible;  // per head index of the shown bar
  std::size_t selected_bar = 0;    // shared by all patterns, clamped when drawn
  bool show_grid = true;

  // The full editor (settings rows, automation, piano roll, rhythm section).
  PatternEditorOutput draw(model::Pattern& pattern, const PatternEditorInputs& inputs);
  // "Show Grid Lines", the scale hint and the piano roll of the pattern.
  PatternEditorOutput draw_piano_roll_only(model::Pattern& pattern, const PatternEditorInputs& inputs);

 private:
  // What the piano roll's hit positions were built from: each bar's heads
  // and length, and the pattern's length mode and length.
  struct RhythmSource {
    std::vector<model::RhythmNode> heads;
    std::uint32_t beats = 0;
    bool operator==(const RhythmSource&) const = default;
  };
  std::vector<RhythmSource> rhythm_sources_;
  float rhythm_length_ = -1.0f;
  // The notes the piano roll was fed this frame.
  PatternRollNotes roll_fed_;

  void header_row(model::Pattern& pattern, const PatternEditorInputs& inputs, PatternEditorOutput& out);
  void bars_row(model::Pattern& pattern, const PatternEditorInputs& inputs, PatternEditorOutput& out);
  void settings_rows(model::Pattern& pattern, const PatternEditorInputs& inputs, PatternEditorOutput& out);
  void rhythm_section(model::Pattern& pattern, const model::Tuning& tuning, std::string_view source,
                      PatternEditorOutput& out);
  // Steps shared by both views: feed the roll, toolbar, shortcut commands.
  void feed_piano_roll(const model::Pattern& pattern, std::uint32_t steps, const PatternEditorInputs& inputs);
  // Stores the roll's notes into the bars; true when they changed. The
  // roll's selection and drag follow their note into its bar's place.
  bool store_piano_roll(model::Pattern& pattern);
  bool run_toolbar_and_commands(const PatternEditorInputs& inputs);
};

}  // namespace quorindel::ui::editors
