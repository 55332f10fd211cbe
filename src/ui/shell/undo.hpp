#pragma once
// Undo and redo by whole copies of the document's undoable parts.
//
//   UndoStack stack;                         // depth 30
//   stack.push(doc);                         // checkpoint before an edit
//   doc.bpm = 90;
//   stack.undo(doc);                         // bpm 120 again; redo holds the 90 state
//   stack.redo(doc);                         // bpm 90
//
// A checkpoint is pushed before an edit; undo and redo swap the document with
// an entry. An entry is either a full UndoSnapshot or only the pattern list
// with its next-pattern id (cheap checkpoints for new/duplicate pattern;
// deleting a pattern deletes its clips too and takes a full snapshot).
//
// Untouched by undo and redo: the rhythm-tree record, the plug-in catalogue
// and manager settings, the per-project audio and UI settings and the
// selected instrument (only cleared when it no longer names an instrument).
// Every apply bumps the pattern revision so pattern caches are renewed.
//
// Plug-in slots keep their saved state bytes in snapshots, so an undo never
// resets a plug-in to its factory state.
//
// Cost: patterns and instruments are held as shared, immutable copies. A
// checkpoint compares the document's patterns and instruments with those of
// the newest snapshot and shares every one that is unchanged (also after an
// insertion or a removal), so a checkpoint after a small edit copies only
// what the edit touched and keeps one copy of each plug-in's state bytes.
//
// Every operation expects the caller to hold the document's lock. After a
// successful undo or redo the caller brings the engine in line (the shell's
// apply_state_restore_hint).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "model/sequencer_state.hpp"

namespace quorindel::ui::shell {

inline constexpr std::size_t kUndoDepth = 30;

// Immutable items shared between snapshots.
template <class T>
using SharedItems = std::vector<std::shared_ptr<const T>>;

struct UndoSnapshot {
  SharedItems<model::Pattern> patterns;
  SharedItems<model::Instrument> instruments;
  model::Playlist playlist;
  model::Tuning tuning;
  model::EffectChain master_effects;
  std::vector<model::HostedPlugin> master_plugin_inserts;
  std::array<model::EffectChain, model::kSendCount> send_effects;
  std::array<std::vector<model::HostedPlugin>, model::kSendCount> send_plugin_inserts;
  std::vector<model::Bus> buses;
  float bpm = model::kDefaultBpm;
  float master_volume = model::kDefaultMasterVolume;
  std::uint64_t next_bus_id = 0;
  std::uint64_t next_pattern_id = 0;
  std::uint64_t next_instrument_id = 0;

  // A snapshot of `doc`; items equal to those of `previous` are shared.
  static UndoSnapshot capture(const model::SequencerState& doc, const UndoSnapshot* previous = nullptr);
};

struct PatternListEntry {
  SharedItems<model::Pattern> patterns;
  std::uint64_t next_pattern_id = 0;
};

class UndoEntry {
 public:
  explicit UndoEntry(UndoSnapshot snapshot) : value_(std::move(snapshot)) {}
  explicit UndoEntry(PatternListEntry list) : value_(std::move(list)) {}

  bool is_snapshot() const noexcept { return std::holds_alternative<UndoSnapshot>(value_); }
  // The snapshot, or nullptr for a pattern-list entry.
  const UndoSnapshot* snapshot() const noexcept { return std::get_if<UndoSnapshot>(&value_); }

  // Writes the entry into the document (see the header comment).
  void apply(model::SequencerState& doc) &&;

 private:
  std::variant<UndoSnapshot, PatternListEntry> value_;
};

class UndoStack {
 public:
  explicit UndoStack(std::size_t max_depth = kUndoDepth) : max_depth_(max_depth) {}

  // Appends the entry, drops the oldest beyond max_depth and clears redo.
  void push_entry(UndoEntry entry);
  // push_entry of a fresh snapshot of `doc`.
  void push(const model::SequencerState& doc);
  // push_entry of the pattern list and the next pattern id.
  void push_pattern_list(const model::SequencerState& doc);

  // Takes the newest checkpoint, keeps a full snapshot of the current
  // document on redo and applies the checkpoint. False when there is none.
  bool undo(model::SequencerState& doc);
  // The mirror image; the snapshot goes onto undo without trimming it and
  // without clearing redo. False when there is nothing to redo.
  bool redo(model::SequencerState& doc);

  // Forgets both lists (a project was opened or recovered).
  void clear() noexcept;

  std::size_t undo_size() const noexcept { return undo_.size(); }
  std::size_t redo_size() const noexcept { return redo_.size(); }
  std::size_t max_depth() const noexcept { return max_depth_; }

 private:
  // The newest snapshot on the undo list, for sharing.
  const UndoSnapshot* newest_snapshot() const noexcept;

  std::vector<UndoEntry> undo_;
  std::vector<UndoEntry> redo_;
  std::size_t max_depth_;
};

}  // namespace quorindel::ui::shell
