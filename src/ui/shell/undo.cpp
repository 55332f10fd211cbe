#include "ui/shell/undo.hpp"

#include <utility>

namespace quorindel::ui::shell {

namespace {

// How far ahead in `previous` a document item is looked for.
constexpr std::size_t kShareLookahead = 8;

// Shares the items of `previous` that equal the document's, walking both
// lists together: a document item is looked for among the next few previous
// items (skipping removed or changed ones); one that is not found is copied
// and the walk in `previous` stays where it is (an insertion or a change).
template <class T>
SharedItems<T> share_items(const std::vector<T>& now, const SharedItems<T>* previous) {
  SharedItems<T> out;
  out.reserve(now.size());
  std::size_t j = 0;
  const std::size_t count = previous != nullptr ? previous->size() : 0;
  for (const T& item : now) {
    bool shared = false;
    for (std::size_t k = j; k < count && k < j + kShareLookahead; ++k) {
      if (*(*previous)[k] == item) {
        out.push_back((*previous)[k]);
        j = k + 1;
        shared = true;
        break;
      }
    }
    if (!shared) out.push_back(std::make_shared<const T>(item));
  }
  return out;
}

// Makes `current` hold the entry's items. Items the document already holds
// unchanged (found with the same walk as share_items) are moved over rather
// than copied again.
template <class T>
void assign_items(std::vector<T>& current, const SharedItems<T>& items) {
  std::vector<T> out;
  out.reserve(items.size());
  std::size_t j = 0;
  for (const auto& item : items) {
    bool kept = false;
    for (std::size_t k = j; k < current.size() && k < j + kShareLookahead; ++k) {
      if (current[k] == *item) {
        out.push_back(std::move(current[k]));
        j = k + 1;
        kept = true;
        break;
      }
    }
    if (!kept) out.push_back(*item);
  }
  current = std::move(out);
}

}  // namespace

UndoSnapshot UndoSnapshot::capture(const model::SequencerState& doc, const UndoSnapshot* previous) {
  return UndoSnapshot{
      .patterns = share_items(doc.patterns, previous != nullptr ? &previous->patterns : nullptr),
      .instruments = share_items(doc.instruments, previous != nullptr ? &previous->instruments : nullptr),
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
    assign_items(doc.patterns, list->patterns);
    doc.next_pattern_id = list->next_pattern_id;
  } else {
    UndoSnapshot& s = std::get<UndoSnapshot>(value_);
    assign_items(doc.patterns, s.patterns);
    assign_items(doc.instruments, s.instruments);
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

const UndoSnapshot* UndoStack::newest_snapshot() const noexcept {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    if (const UndoSnapshot* s = it->snapshot()) return s;
  }
  return nullptr;
}

void UndoStack::push(const model::SequencerState& doc) {
  push_entry(UndoEntry(UndoSnapshot::capture(doc, newest_snapshot())));
}

void UndoStack::push_pattern_list(const model::SequencerState& doc) {
  const UndoSnapshot* previous = newest_snapshot();
  push_entry(UndoEntry(PatternListEntry{share_items(doc.patterns, previous != nullptr ? &previous->patterns : nullptr),
                                        doc.next_pattern_id}));
}

// The entry about to be applied is the closest relative of the current
// document, so the kept snapshot shares with it.
bool UndoStack::undo(model::SequencerState& doc) {
  if (undo_.empty()) return false;
  UndoEntry entry = std::move(undo_.back());
  undo_.pop_back();
  const UndoSnapshot* near = entry.snapshot() != nullptr ? entry.snapshot() : newest_snapshot();
  redo_.emplace_back(UndoSnapshot::capture(doc, near));
  std::move(entry).apply(doc);
  return true;
}

bool UndoStack::redo(model::SequencerState& doc) {
  if (redo_.empty()) return false;
  UndoEntry entry = std::move(redo_.back());
  redo_.pop_back();
  const UndoSnapshot* near = entry.snapshot() != nullptr ? entry.snapshot() : newest_snapshot();
  undo_.emplace_back(UndoSnapshot::capture(doc, near));
  std::move(entry).apply(doc);
  return true;
}

void UndoStack::clear() noexcept {
  undo_.clear();
  redo_.clear();
}

}  // namespace quorindel::ui::shell
