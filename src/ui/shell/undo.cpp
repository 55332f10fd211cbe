#include "ui/shell/undo.hpp"

#include <utility>

namespace quorindel::ui::shell {

UndoSnapshot UndoSnapshot::capture(const model::SequencerState& doc) {
  return UndoSnapshot{
      .patterns = doc.patterns,
      .instruments = doc.instruments,
      .playlist = doc.playlist,
      .tuning = doc.tuning,
      .master_effects = doc.master_effects,
      .master_plugin_inserts = doc.master_plugin_inserts,
      .send_effects = doc.send_effects,
      .send_plugin_inserts = doc.send_plugin_inserts,
      .buses = doc.buses,
      .bpm = doc.bpm,
      .master_volume = doc.master_volume,
      .next_bus_id = doc.next_bus_id,
      .next_pattern_id = doc.next_pattern_id,
      .next_instrument_id = doc.next_instrument_id,
  };
}

void UndoEntry::apply(model::SequencerState& doc) && {
  if (auto* list = std::get_if<PatternListEntry>(&value_)) {
    doc.patterns = std::move(list->patterns);
    doc.next_pattern_id = list->next_pattern_id;
  } else {
    UndoSnapshot& s = std::get<UndoSnapshot>(value_);
    doc.patterns = std::move(s.patterns);
    doc.instruments = std::move(s.instruments);
    doc.playlist = std::move(s.playlist);
    doc.bpm = s.bpm;
    doc.tuning = std::move(s.tuning);
    doc.master_volume = s.master_volume;
    doc.master_effects = std::move(s.master_effects);
    doc.master_plugin_inserts = std::move(s.master_plugin_inserts);
    doc.send_effects = std::move(s.send_effects);
    doc.send_plugin_inserts = std::move(s.send_plugin_inserts);
    doc.buses = std::move(s.buses);
    doc.next_bus_id = s.next_bus_id;
    doc.next_pattern_id = s.next_pattern_id;
    doc.next_instrument_id = s.next_instrument_id;
    if (doc.selected_instrument && *doc.selected_instrument >= doc.instruments.size()) {
      doc.selected_instrument.reset();
    }
  }
  ++doc.pattern_revision;
}

void UndoStack::push_entry(UndoEntry entry) {
  undo_.push_back(std::move(entry));
  if (undo_.size() > max_depth_) undo_.erase(undo_.begin());
  redo_.clear();
}

void UndoStack::push(const model::SequencerState& doc) { push_entry(UndoEntry(UndoSnapshot::capture(doc))); }

void UndoStack::push_pattern_list(const model::SequencerState& doc) {
  push_entry(UndoEntry(PatternListEntry{doc.patterns, doc.next_pattern_id}));
}

bool UndoStack::undo(model::SequencerState& doc) {
  if (undo_.empty()) return false;
  UndoEntry entry = std::move(undo_.back());
  undo_.pop_back();
  redo_.emplace_back(UndoSnapshot::capture(doc));
  std::move(entry).apply(doc);
  return true;
}

bool UndoStack::redo(model::SequencerState& doc) {
  if (redo_.empty()) return false;
  UndoEntry entry = std::move(redo_.back());
  redo_.pop_back();
  undo_.emplace_back(UndoSnapshot::capture(doc));
  std::move(entry).apply(doc);
  return true;
}

void UndoStack::clear() noexcept {
  undo_.clear();
  redo_.clear();
}

}  // namespace quorindel::ui::shell
