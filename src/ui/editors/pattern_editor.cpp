// The pattern editor's frame: settings rows, automation, piano roll and the
// rhythm section, and the tuning override controls.
//
// [SECTION] tuning override controls
// [SECTION] settings rows
// [SECTION] piano roll feeding
// [SECTION] full editor
// [SECTION] piano roll only

#include "ui/editors/pattern_editor.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"
#include "model/sequencer_state.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::editors {

namespace {

void tooltip(const char* text) {
  // Tests the last submitted item, so the call has to follow its widget directly; "%s" keeps
  // percent signs in the text literal.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Bypasses format parsing, so names containing a percent sign print as they are.
void text(const std::string& s) { ImGui::TextUnformatted(s.c_str(), s.c_str() + s.size()); }

void separator_gap() {
  ImGui::Dummy(ImVec2(0.0f, 3.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 3.0f));
}

void vertical_separator() {
  // SameLine on both sides keeps the row going: whatever is drawn next lands to the right of the
  // line, not below it.
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0.0f, 6.0f);
}

// A selectable label as wide as its text (for rows of them).
bool inline_selectable(const char* label, bool selected) {
  // Measures only up to "##", so a hidden id suffix does not widen the label.
  const char* end = ImGui::FindRenderedTextEnd(label);
  return ImGui::Selectable(label, selected, 0, ImGui::CalcTextSize(label, end));
}

std::uint32_t steps_of(const model::Tuning& tuning) {
  return core::sat_cast<std::uint32_t>(static_cast<double>(tuning.degree_count()));
}

// Linear search for the first match, or null when the id is not in the span. The pointer refers
// into the caller's span and lives no longer than its elements.
const model::Instrument* find_instrument(std::span<const model::Instrument> instruments, std::uint64_t id) {
  for (const model::Instrument& instrument : instruments) {
    if (instrument.id == id) return &instrument;
  }
  return nullptr;
}

}  // namespace

// [SECTION] tuning override controls ------------------------------------------------

void draw_tuning_override_controls(std::string_view title, std::optional<model::Tuning>& tuning, bool& changed) {
  // The title scopes the ids below. The pattern and bar overrides can both be on screen, and their
  // "##edo" fields and quick buttons would otherwise share ids.
  ImGui::PushID(title.data(), title.data() + title.size());
  const std::string label(title);
  bool on = tuning.has_value();
  const bool toggled = ImGui::Checkbox(label.c_str(), &on);
  tooltip("When off, inherits pattern → instrument → global scale");
  bool edit_equal = false;
  if (toggled) {
    changed = true;
    if (on) {
      tuning = model::Tuning{model::Tuning::EqualDivisions{12, 0}};
      // Set here too, so the division controls appear in the frame the box is ticked. After
      // unticking it stays false and the empty optional is not read below.
      edit_equal = true;
    } else {
      tuning.reset();
    }
  } else if (tuning) {
    if (const model::Tuning::Custom* custom = tuning->custom()) {
      ImGui::SameLine();
      text(fmt::format("Custom: {} ({}°)", custom->name, custom->ratios.size()));
      ImGui::SameLine();
      if (ImGui::SmallButton("→ 12 EDO")) {
        // The assignment replaces the value `custom` points into, so the pointer must not be used
        // after it. The division controls follow in the next frame.
        tuning = model::Tuning{model::Tuning::EqualDivisions{12, 0}};
        changed = true;
      }
    } else {
      edit_equal = true;
    }
  }
  if (edit_equal) {
    // std::get throws on another alternative; edit_equal is set only after storing EqualDivisions
    // or when custom() returned null.
    auto& equal = std::get<model::Tuning::EqualDivisions>(tuning->kind);
    static constexpr std::uint32_t kMin = 1;
    static constexpr std::uint32_t kMax = 256;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    if (ImGui::DragScalar("##edo", ImGuiDataType_U32, &equal.divisions, 1.0f, &kMin, &kMax, "EDO %u",
                          ImGuiSliderFlags_AlwaysClamp)) {
      changed = true;
    }
    for (const std::uint32_t quick : {12u, 19u, 5u, 24u}) {
      ImGui::SameLine();
      if (ImGui::SmallButton(fmt::format("{}", quick).c_str())) {
        // Writes the divisions alone and leaves the rest of the equal tuning as it was.
        equal.divisions = quick;
        changed = true;
      }
    }
  }
  ImGui::PopID();
}

std::string bar_label(std::size_t index, const model::PatternBar& bar, const model::Tuning& effective) {
  // The third bar reads "3" without an override of its own, and "3*19" when it has one and the
  // effective tuning has 19 degrees.
  if (!bar.tuning) return fmt::format("{}", index + 1);
  return fmt::format("{}*{}", index + 1, effective.degree_count());
}

// [SECTION] settings rows --------------------------------------------------------------

void PatternEditor::header_row(model::Pattern& pattern, const PatternEditorInputs& inputs, PatternEditorOutput& out) {
  widgets::styled_text(widgets::TextStyle::heading(), pattern.name);
  ImGui::SameLine();
  text(fmt::format("Len: {:.1f} beats", pattern.total_beats()));
  vertical_separator();
  // Read once before the clicks, so both labels show the same mode for this frame even when one of
  // them changes it.
  const bool bar_mode = pattern.length_mode == model::PatternLengthMode::BarMode;
  if (inline_selectable("Bar Mode", bar_mode)) {
    pattern.length_mode = model::PatternLengthMode::BarMode;
    pattern.normalize_for_mode();
    out.changed = true;
  }
  tooltip("Multi-bar pattern with per-bar time signatures");
  ImGui::SameLine();
  if (inline_selectable("Free Length", !bar_mode)) {
    // Free length keeps one bar: the others (and their notes) go, so the
    // pattern as it was is handed back for undo.
    if (pattern.bars.size() > 1) out.undo_before = pattern;
    pattern.length_mode = model::PatternLengthMode::FreeLength;
    pattern.normalize_for_mode();
    out.changed = true;
  }
  tooltip("Single timeline with arbitrary beat length");
  ImGui::SameLine();
  // Tests the pattern again instead of bar_mode, so a switch made just above already shows the
  // control of the new mode.
  if (pattern.length_mode == model::PatternLengthMode::FreeLength) {
    ImGui::SetNextItemWidth(100.0f);
    if (ImGui::DragFloat("##free_length_beats", &pattern.free_length_beats, 0.25f, 1.0f, 512.0f, "beats %.2f",
                         ImGuiSliderFlags_AlwaysClamp)) {
      // The bars have to follow the new length before the later sections of this frame read them.
      pattern.normalize_for_mode();
      out.changed = true;
    }
  } else {
    text(fmt::format("Bars: {}", pattern.bars.size()));
  }
  ImGui::SameLine();

  // "None" also stands when the pattern's instrument id matches none of the offered choices.
  std::string preview = "None";
  for (const InstrumentChoice& choice : inputs.instrument_choices) {
    if (pattern.instrument_id == choice.id) {
      preview = choice.name;
      break;
    }
  }
  ImGui::SetNextItemWidth(160.0f);
  if (ImGui::BeginCombo("Instrument", preview.c_str())) {
    if (ImGui::Selectable("None", !pattern.instrument_id)) {
      pattern.instrument_id.reset();
      piano_roll.default_sample.reset();
      out.changed = true;
    }
    for (const InstrumentChoice& choice : inputs.instrument_choices) {
      // Scopes each entry by its id, so two instruments with the same name remain separate items.
      // The mask keeps the value within a non-negative int.
      ImGui::PushID(static_cast<int>(choice.id & 0x7FFFFFFF));
      if (ImGui::Selectable(choice.name.c_str(), pattern.instrument_id == choice.id)) {
        pattern.instrument_id = choice.id;
        // The id is stored either way, but the roll takes over sample, tuning and audition route
        // only when the instrument itself is in the inputs.
        if (const model::Instrument* instrument = find_instrument(inputs.instruments, choice.id)) {
          piano_roll.default_sample = instrument->sample_id;
          piano_roll.tuning = instrument->tuning;
          piano_roll.audition_route = choice.id;
        }
        out.changed = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void PatternEditor::bars_row(model::Pattern& pattern, const PatternEditorInputs& inputs, PatternEditorOutput& out) {
  ImGui::TextUnformatted("Bars:");
  for (std::size_t i = 0; i < pattern.bars.size(); ++i) {
    const model::Tuning& effective = model::bar_tuning(pattern, i, inputs.instruments, inputs.global_tuning);
    const std::string label = fmt::format("{}##bar{}", bar_label(i, pattern.bars[i], effective), i);
    // GetContentRegionMax is relative to the window, so the window position is added to compare in
    // screen coordinates: a window at x 100 with a content edge at 300 gives 400. The next lines
    // then wrap a 30 px label that would start at 380.
    const float width = ImGui::CalcTextSize(label.c_str(), ImGui::FindRenderedTextEnd(label.c_str())).x;
    // Many bars wrap onto the next line instead of running off the panel.
    const float room = ImGui::GetContentRegionMax().x + ImGui::GetWindowPos().x;
    // SameLine comes first because it moves the cursor to where the label would start; NewLine
    // takes that back when the label does not fit.
    ImGui::SameLine();
    if (ImGui::GetCursorScreenPos().x + width > room) ImGui::NewLine();
    if (inline_selectable(label.c_str(), i == selected_bar)) selected_bar = i;
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s", fmt::format("Bar {} — {}", i + 1, effective.display_text()).c_str());
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("+##add_bar")) {
    model::PatternBar bar;
    // A new bar starts with two single-division heads in 4/4 and goes to the end; the selected bar
    // does not change.
    bar.head_rhythms = {model::single_division_head(), model::single_division_head()};
    bar.time_signature = model::TimeSignature{4, 4};
    pattern.bars.push_back(std::move(bar));
    out.changed = true;
  }
  // The tree tools work on the first head of the first bar, whichever bar is selected, so both
  // must exist.
  if (!pattern.bars.empty() && !pattern.bars.front().head_rhythms.empty()) {
    vertical_separator();
    if (tree_view.draw_tree_tools(pattern.bars.front().head_rhythms.front())) out.changed = true;
  }
  vertical_separator();
  if (const auto count = tree_view.draw_apply_controls()) {
    if (!pattern.bars.empty() && !pattern.bars.front().head_rhythms.empty()) {
      // Applying replaces the whole bar list, so the undo copy has to be taken before the
      // assignment.
      out.undo_before = pattern;
      // A copy, so the source tree does not live inside the vector that is being replaced.
      const model::RhythmNode tree = pattern.bars.front().head_rhythms.front();
      const std::uint32_t beats = pattern.bars.front().time_signature.beats_per_bar;
      pattern.bars = RhythmTreeView::apply_tree_to_bars(tree, *count, beats);
      out.changed = true;
    }
  }
}

void PatternEditor::settings_rows(model::Pattern& pattern, const PatternEditorInputs& inputs,
                                  PatternEditorOutput& out) {
  header_row(pattern, inputs, out);
  // Checked after the header row, which may just have switched the mode, so the bar controls
  // appear or vanish in the same frame.
  if (pattern.length_mode == model::PatternLengthMode::BarMode) {
    ImGui::TextUnformatted("Pattern scale:");
    ImGui::SameLine();
    draw_tuning_override_controls("Override for whole pattern", pattern.tuning, out.changed);
    bars_row(pattern, inputs, out);
  }
}

// [SECTION] piano roll feeding ----------------------------------------------------------

void PatternEditor::feed_piano_roll(const model::Pattern& pattern, std::uint32_t steps,
                                    const PatternEditorInputs& inputs) {
  // Loads the roll from the pattern and has to run each frame before the toolbar, the drawing and
  // store_piano_roll. The roll edits its own note list, and the pattern changes only at the
  // write-back.
  const float length = pattern.total_beats();
  piano_roll.show_tree_lines = show_grid;
  piano_roll.view_length_beats = length;
  piano_roll.note_end_beats = pattern_note_end_beats(pattern);
  piano_roll.steps_per_period = steps;
  // Kept unedited as the baseline: store_piano_roll compares the roll's notes with it to find what
  // the user changed.
  roll_fed_ = pattern_roll_notes(pattern);
  piano_roll.notes = roll_fed_.notes;
  piano_roll.ghost_notes.assign(inputs.ghost_notes.begin(), inputs.ghost_notes.end());
  piano_roll.playhead_beat = inputs.playhead_beat;
  // Every bar's heads at its offset; rebuilt only when a bar's heads or
  // length, or the pattern's length, changed.
  bool same = rhythm_length_ == length && rhythm_sources_.size() == pattern.bars.size();
  for (std::size_t k = 0; same && k < pattern.bars.size(); ++k) {
    same = rhythm_sources_[k].beats == pattern.bars[k].time_signature.beats_per_bar &&
           rhythm_sources_[k].heads == pattern.bars[k].head_rhythms;
  }
  if (!same) {
    rhythm_sources_.clear();
    for (const model::PatternBar& bar : pattern.bars) {
      rhythm_sources_.push_back({bar.head_rhythms, bar.time_signature.beats_per_bar});
    }
    // Stored together with the sources, otherwise the next frame would find a difference again and
    // rebuild every time.
    rhythm_length_ = length;
    piano_roll.set_rhythm_beats(pattern_rhythm_beats(pattern));
    piano_roll.bar_start_beats = pattern_bar_starts(pattern);
  }
  piano_roll.head_visible = head_visible;
}

bool PatternEditor::store_piano_roll(model::Pattern& pattern) {
  const RollStoreResult stored = store_roll_notes(pattern, roll_fed_, piano_roll.notes);
  // Writing back can renumber notes, and the next feed loads them in the new order. With
  // next_index {2, 0, 1}, a selection of 0 becomes 2; without this, selection and drag would jump
  // to another note. An index beyond the table is left alone.
  auto follow = [&](std::optional<std::size_t>& index) {
    if (index && *index < stored.next_index.size()) index = stored.next_index[*index];
  };
  follow(piano_roll.selected);
  follow(piano_roll.drag_note);
  return stored.changed;
}

bool PatternEditor::run_toolbar_and_commands(const PatternEditorInputs& inputs) {
  bool changed = piano_roll.draw_toolbar();
  // Commands run in the given order, each on the result of the one before. The call stands inside
  // the condition, so an earlier change does not cause a later command to be skipped.
  for (const PianoRollEditCommand command : inputs.shortcut_commands) {
    if (piano_roll.apply_edit_command(command)) changed = true;
  }
  return changed;
}

// [SECTION] full editor ----------------------------------------------------------------

void PatternEditor::rhythm_section(model::Pattern& pattern, const model::Tuning& tuning, std::string_view source,
                                   PatternEditorOutput& out) {
  // Needs a non-empty bar list and a selected_bar within it, which draw ensures. The reference
  // makes edits go straight into the pattern; the roll was already drawn, so it shows them from
  // the next frame.
  model::PatternBar& bar = pattern.bars[selected_bar];
  if (pattern.length_mode == model::PatternLengthMode::FreeLength) {
    ImGui::TextUnformatted("Free-length rhythm timeline");
  } else {
    text(fmt::format("Bar {} Rhythm", selected_bar + 1));
    widgets::styled_text(widgets::TextStyle::body(), fmt::format("Scale: {} ({})", tuning.display_text(), source),
                         widgets::weak_text_colour());
    text(fmt::format("Time Signature: {}/{}", bar.time_signature.beats_per_bar, bar.time_signature.note_value));
    static constexpr std::uint32_t kMin = 1;
    static constexpr std::uint32_t kMax = 32;
    ImGui::SetNextItemWidth(100.0f);
    // A speed of 0.25 means about four pixels of drag per beat, and AlwaysClamp holds typed
    // numbers to 1..32 as well.
    if (ImGui::DragScalar("##beats_per_bar", ImGuiDataType_U32, &bar.time_signature.beats_per_bar, 0.25f, &kMin,
                          &kMax, "Beats: %u", ImGuiSliderFlags_AlwaysClamp)) {
      out.changed = true;
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100.0f);
    if (ImGui::DragScalar("##note_value", ImGuiDataType_U32, &bar.time_signature.note_value, 0.25f, &kMin, &kMax,
                          "Note: 1/%u", ImGuiSliderFlags_AlwaysClamp)) {
      out.changed = true;
    }
  }
  separator_gap();
  draw_head_trees_section(bar, head_visible, tree_view, out.changed);
}

// Runs in a fixed order: normalize the bars, draw settings and automation, clamp the selection,
// feed the roll, let it edit, write its notes back, then draw the rhythm. Settings can replace
// bars, so what depends on them is worked out afterwards.
PatternEditorOutput PatternEditor::draw(model::Pattern& pattern, const PatternEditorInputs& inputs) {
  PatternEditorOutput out;
  const bool compact = is_compact_screen(ImGui::GetIO().DisplaySize);
  // Repairing the bars for the mode is an edit too (a bar added or dropped).
  const std::size_t bars_before = pattern.bars.size();
  const std::uint32_t first_beats_before = pattern.bars.empty() ? 0 : pattern.bars.front().time_signature.beats_per_bar;
  pattern.normalize_for_mode();
  if (pattern.bars.size() != bars_before ||
      (!pattern.bars.empty() && pattern.bars.front().time_signature.beats_per_bar != first_beats_before)) {
    out.changed = true;
  }

  // Settings rows.
  if (!compact) {
    settings_rows(pattern, inputs, out);
    separator_gap();
  } else if (ImGui::CollapsingHeader("Pattern settings")) {
    settings_rows(pattern, inputs, out);
  }

  // Automation.
  if (ImGui::CollapsingHeader("Pattern automation")) {
    const float length = pattern.total_beats();
    // Both lanes share one widget object that recognises a drag by strip id, so each needs its own
    // scope; otherwise a drag in one would also move points in the other.
    ImGui::PushID("automation_volume");
    if (automation_lane_ui.draw_sized("Volume", pattern.automation.volume, length, 36.0f)) out.changed = true;
    ImGui::PopID();
    ImGui::PushID("automation_fx");
    if (automation_lane_ui.draw_sized("FX param (1st effect)", pattern.automation.fx_param, length, 36.0f)) {
      out.changed = true;
    }
    ImGui::PopID();
    ImGui::TextUnformatted("Click lane · drag points · applies when pattern plays");
  }

  if (pattern.bars.empty()) {
    ImGui::TextUnformatted("No bars in this pattern.");
    return out;
  }
  // The settings rows may have shortened the bar list since the last frame. With three bars left,
  // a selection of 5 becomes 2; the empty check above keeps size() - 1 from wrapping.
  selected_bar = std::min(selected_bar, pattern.bars.size() - 1);
  // Held by value, so a change in the bar override below does not alter it midway; hint, roll and
  // rhythm section agree, and the new scale arrives next frame.
  const model::Tuning tuning =
      model::effective_tuning_for_bar(pattern, selected_bar, inputs.instruments, inputs.global_tuning);
  const std::string_view source = model::tuning_source_label(pattern, selected_bar, inputs.instruments);

  if (!compact) {
    PianoRoll::draw_scale_hint(tuning, source);
    if (pattern.length_mode == model::PatternLengthMode::BarMode) {
      vertical_separator();
      draw_tuning_override_controls("Bar scale override", pattern.bars[selected_bar].tuning, out.changed);
    }
    separator_gap();
  }
  // Stands before the feed, which copies show_grid into the roll, so a toggle takes effect in this
  // frame.
  ImGui::Checkbox("Grid", &show_grid);
  feed_piano_roll(pattern, steps_of(tuning), inputs);
  if (!compact) ImGui::TextUnformatted("Piano Roll");
  // Toolbar and shortcut edits reach the pattern through the write-back
  // below; a copy or a view change alone is no edit of the pattern.
  run_toolbar_and_commands(inputs);
  piano_roll.draw();

  // A note without a sample takes the pattern instrument's.
  if (pattern.instrument_id) {
    const model::Instrument* instrument = find_instrument(inputs.instruments, *pattern.instrument_id);
    if (instrument && instrument->sample_id) {
      for (model::SequencedNote& note : piano_roll.notes) {
        if (note.sample_id == model::kNoSample) note.sample_id = *instrument->sample_id;
      }
    }
  }
  // Write-back, reported only when the notes differ.
  if (store_piano_roll(pattern)) out.changed = true;

  separator_gap();
  widgets::styled_text(widgets::TextStyle{widgets::TextStyle::Face::Bold, 15.0f}, "Rhythm");
  // The rhythm region takes at least the space left (and 200 or 280 px);
  // wide trees widen the surrounding scroll area.
  const float region_height = std::fmax(ImGui::GetContentRegionAvail().y, compact ? 200.0f : 280.0f);
  const float region_top = ImGui::GetCursorScreenPos().y;
  ImGui::BeginGroup();
  rhythm_section(pattern, tuning, source, out);
  ImGui::EndGroup();
  // Pads the region to its minimum height: with 180 px used and 280 needed, a 100 px spacer
  // follows.
  const float used = ImGui::GetCursorScreenPos().y - region_top;
  if (used < region_height) ImGui::Dummy(ImVec2(1.0f, region_height - used));
  // The rhythm section comes after the feed and may have changed the visibility, so the roll's
  // copy is brought up to date.
  piano_roll.head_visible = head_visible;
  return out;
}

// [SECTION] piano roll only ---------------------------------------------------------------

PatternEditorOutput PatternEditor::draw_piano_roll_only(model::Pattern& pattern, const PatternEditorInputs& inputs) {
  // The same feed, edit, draw and store cycle as in draw, without settings, automation or rhythm
  // trees. It neither normalizes the bars nor fills in missing samples, so only the roll's
  // write-back can set `changed`.
  PatternEditorOutput out;
  if (pattern.bars.empty()) {
    ImGui::TextUnformatted("No bars in this pattern.");
    return out;
  }
  selected_bar = std::min(selected_bar, pattern.bars.size() - 1);
  const model::Tuning tuning =
      model::effective_tuning_for_bar(pattern, selected_bar, inputs.instruments, inputs.global_tuning);
  const std::string_view source = model::tuning_source_label(pattern, selected_bar, inputs.instruments);
  ImGui::Checkbox("Show Grid Lines", &show_grid);
  ImGui::SameLine();
  ImGui::TextUnformatted("Piano Roll");
  ImGui::SameLine();
  PianoRoll::draw_scale_hint(tuning, source);
  // The feed must follow the selection clamp and the grid checkbox, since it passes on the
  // selected bar's step count and show_grid.
  feed_piano_roll(pattern, steps_of(tuning), inputs);
  // Toolbar and shortcut edits reach the pattern through the write-back
  // below; a copy or a view change alone is no edit of the pattern.
  run_toolbar_and_commands(inputs);
  piano_roll.draw();
  if (store_piano_roll(pattern)) out.changed = true;
  return out;
}

}  // namespace quorindel::ui::editors
