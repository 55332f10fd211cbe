#include "ui/shell/pattern_hosts.hpp"

// The pattern editor's hosts: the floating piano roll, the floating pattern
// editor and the workspace pattern editor.
//
// Sections: [Helpers] [Editor context] [Floating windows] [Workspace layer]

#include <imgui.h>

#include <cmath>
#include <span>
#include <utility>

#include "core/numeric.hpp"
#include "ui/shell/app.hpp"

namespace quorindel::ui::shell {

// [Helpers] -------------------------------------------------------------------------

std::vector<editors::PianoRollEditCommand> piano_roll_edit_commands(const ShortcutFlags& flags) {
  using Command = editors::PianoRollEditCommand;
  std::vector<Command> out;
  if (flags.copy) out.push_back(Command::Copy);
  if (flags.cut) out.push_back(Command::Cut);
  if (flags.paste) out.push_back(Command::Paste);
  if (flags.delete_) out.push_back(Command::Delete);
  if (flags.quantize) out.push_back(Command::Quantize);
  if (flags.transpose_up) out.push_back(Command::TransposeUp);
  if (flags.transpose_down) out.push_back(Command::TransposeDown);
  return out;
}

float local_playhead_beat(std::optional<std::uint64_t> playhead_samples, std::uint64_t sample_rate,
                          std::optional<float> tempo_bpm, std::uint32_t bar_beats) {
  if (!playhead_samples || sample_rate == 0 || bar_beats == 0) return 0.0f;
  const double tempo = tempo_bpm ? static_cast<double>(*tempo_bpm) : 120.0;
  const double beat = static_cast<double>(*playhead_samples) / (static_cast<double>(sample_rate) / (tempo / 60.0));
  const double length = static_cast<double>(bar_beats);
  double local = std::fmod(beat, length);
  if (local < 0.0) local += length;
  return std::isfinite(local) ? static_cast<float>(local) : 0.0f;
}

std::uint32_t local_playhead_pattern_beats(const model::Pattern* pattern) {
  if (pattern == nullptr || pattern->bars.empty()) return 4;
  return core::sat_cast<std::uint32_t>(pattern->bar_start_beats(pattern->bars.size()));
}

std::vector<editors::InstrumentChoice> instrument_choices(const std::vector<model::Instrument>& instruments) {
  std::vector<editors::InstrumentChoice> out;
  out.reserve(instruments.size());
  for (const model::Instrument& instrument : instruments) out.push_back({instrument.id, instrument.name});
  return out;
}

// [Editor context] ---------------------------------------------------------------------

namespace {

// What a host hands the editor for one frame. The instruments are read in
// place, under the same document lock as the pattern the editor edits: a copy
// would cost every plug-in state every frame.
struct EditorFrameInputs {
  model::Tuning global_tuning;
  std::span<const model::Instrument> instruments;
  std::vector<editors::InstrumentChoice> choices;
  std::vector<editors::PianoRollEditCommand> commands;
  std::vector<model::SequencedNote> ghosts;
  float playhead = 0.0f;

  editors::PatternEditorInputs view() const {
    return editors::PatternEditorInputs{global_tuning, instruments, choices, commands, ghosts, playhead};
  }
};

const model::Instrument* instrument_by_id(const std::vector<model::Instrument>& instruments, std::uint64_t id) {
  for (const model::Instrument& instrument : instruments) {
    if (instrument.id == id) return &instrument;
  }
  return nullptr;
}

// The piano roll's audition context: the pattern instrument's sample, tuning
// and route; the global tuning when the pattern names no instrument; left as
// it was when the named instrument is gone.
void set_tuning_context(editors::PianoRoll& roll, const model::SequencerState& doc, const model::Pattern& pattern) {
  if (!pattern.instrument_id) {
    roll.tuning = doc.tuning;
    roll.audition_route.reset();
    return;
  }
  if (const model::Instrument* instrument = instrument_by_id(doc.instruments, *pattern.instrument_id)) {
    roll.default_sample = instrument->sample_id;
    roll.tuning = instrument->tuning;
    roll.audition_route = instrument->id;
  }
}

// An edit that dropped notes wholesale: the pattern list as it was goes onto
// the undo stack (only the edited pattern is a new copy).
void push_pattern_undo(UndoStack& stack, model::SequencerState& doc, std::size_t index, model::Pattern before) {
  std::swap(doc.patterns[index], before);
  stack.push_pattern_list(doc);
  std::swap(doc.patterns[index], before);
}

// A pattern edit asks the engine to reload the patterns: at once for a
// single edit, at most every 100 ms while a drag keeps editing (the last
// edit is always sent, by the frame's held-back reload step).
void request_pattern_reload(ZozedeRoredo& app) {
  if (app.reload_coalescer.offer(audio::ReloadScope::kPatterns)) {
    app.push_transport(audio::TransportCommand::reload(audio::ReloadScope::kPatterns));
  }
}

}  // namespace

// [Floating windows] ----------------------------------------------------------------------

void ZozedeRoredo::draw_floating_pattern_window() {
  if (detachable != DetachablePanels::FloatPianoRoll && detachable != DetachablePanels::FloatEditor) return;
  show_piano_roll = true;
  const bool roll_only = detachable == DetachablePanels::FloatPianoRoll;
  ImGui::SetNextWindowSize(roll_only ? ImVec2(560.0f, 480.0f) : ImVec2(900.0f, 520.0f), ImGuiCond_FirstUseEver);
  bool open = true;
  bool changed = false;
  if (ImGui::Begin(roll_only ? "Piano Roll (floating)" : "Pattern Editor (floating)", &open)) {
    if (!selected_pattern) {
      ImGui::TextUnformatted(roll_only ? "Select a pattern in the playlist to edit its piano roll."
                                       : "Select a pattern in the playlist to open the pattern editor.");
    } else if (!document) {
      ImGui::TextUnformatted("Sequencer state not available.");
    } else {
      auto doc = document->lock();
      const std::size_t index = *selected_pattern;
      if (index >= doc->patterns.size()) {
        ImGui::TextUnformatted("Pattern index out of range.");
      } else {
        model::Pattern& pattern = doc->patterns[index];
        EditorFrameInputs in;
        in.playhead = local_playhead_beat(playhead ? std::optional<std::uint64_t>(playhead->load()) : std::nullopt,
                                          sample_rate,
                                          tempo_cell ? std::optional<float>(tempo_cell->load()) : std::nullopt,
                                          local_playhead_pattern_beats(&pattern));
        set_tuning_context(pattern_editor.piano_roll, *doc, pattern);
        pattern_editor.piano_roll.command_queue = audio_producer;
        pattern_editor.piano_roll.loop_start = piano_roll_loop_start;
        pattern_editor.piano_roll.loop_end = piano_roll_loop_end;
        in.global_tuning = doc->tuning;
        in.instruments = doc->instruments;
        if (!roll_only) in.choices = instrument_choices(doc->instruments);
        in.commands = piano_roll_edit_commands(shortcut_flags);
        in.ghosts = collect_ghost_notes(*doc, index);
        editors::PatternEditorOutput out = roll_only ? pattern_editor.draw_piano_roll_only(pattern, in.view())
                                                     : pattern_editor.draw(pattern, in.view());
        if (out.undo_before) push_pattern_undo(undo_stack, *doc, index, std::move(*out.undo_before));
        changed = out.changed;
      }
    }
  }
  ImGui::End();
  if (!open) detachable = DetachablePanels::Docked;
  if (changed) {
    if (document) {
      auto doc = document->lock();
      ++doc->pattern_revision;
    }
    request_pattern_reload(*this);
  }
}

// [Workspace layer] ----------------------------------------------------------------------

void ZozedeRoredo::draw_workspace_pattern_editor() {
  if (!selected_pattern) {
    ImGui::TextUnformatted("Select a pattern from the list or click a clip in the playlist to edit it.");
    return;
  }
  if (!document) return;
  const std::size_t index = *selected_pattern;
  std::uint32_t bar_beats = 4;
  {
    auto doc = document->lock();
    bar_beats = local_playhead_pattern_beats(index < doc->patterns.size() ? &doc->patterns[index] : nullptr);
  }
  EditorFrameInputs in;
  in.playhead = local_playhead_beat(playhead ? std::optional<std::uint64_t>(playhead->load()) : std::nullopt,
                                    sample_rate, tempo_cell ? std::optional<float>(tempo_cell->load()) : std::nullopt,
                                    bar_beats);
  bool changed = false;
  ImGui::BeginChild("##pattern_editor_scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
  {
    auto doc = document->lock();
    if (index < doc->patterns.size()) {
      model::Pattern& pattern = doc->patterns[index];
      set_tuning_context(pattern_editor.piano_roll, *doc, pattern);
      pattern_editor.piano_roll.command_queue = audio_producer;
      pattern_editor.piano_roll.loop_start = piano_roll_loop_start;
      pattern_editor.piano_roll.loop_end = piano_roll_loop_end;
      in.global_tuning = doc->tuning;
      in.instruments = doc->instruments;
      in.choices = instrument_choices(doc->instruments);
      // A detached piano roll or pattern editor takes the keyboard's note
      // edits, so one key press never edits twice in a frame.
      if (detachable != DetachablePanels::FloatPianoRoll && detachable != DetachablePanels::FloatEditor) {
        in.commands = piano_roll_edit_commands(shortcut_flags);
      }
      in.ghosts = collect_ghost_notes(*doc, index);
      editors::PatternEditorOutput out = pattern_editor.draw(pattern, in.view());
      if (out.undo_before) push_pattern_undo(undo_stack, *doc, index, std::move(*out.undo_before));
      if (out.changed) ++doc->pattern_revision;
      changed = out.changed;
    }
  }
  ImGui::EndChild();
  if (changed) request_pattern_reload(*this);
}

}  // namespace quorindel::ui::shell
