// Undo and redo by snapshots: depth, redo clearing, pattern-list entries,
// plug-in state kept, selections corrected.

#include <gtest/gtest.h>

#include "ui/shell/undo.hpp"

namespace {

using namespace quorindel;
using model::SequencerState;
using ui::shell::UndoStack;

// Sets just the id and a name made from it, so pattern(1) is called "P1"; the other fields keep
// their defaults.
model::Pattern pattern(std::uint64_t id) {
  model::Pattern p;
  p.id = id;
  p.name = "P" + std::to_string(id);
  return p;
}

TEST(UndoStack, KeepsTheNewestThirtyCheckpoints) {
  SequencerState doc;
  UndoStack stack;
  // Pushes 31 checkpoints, one more than the stack holds, so the last push has to drop the oldest.
  for (int i = 0; i < 31; ++i) {
    doc.bpm = static_cast<float>(100 + i);  // checkpoint i holds tempo 100 + i
    stack.push(doc);
  }
  // The live tempo matches no checkpoint, so the undo steps are easy to tell apart: the first
  // gives 130, the thirtieth 101.
  doc.bpm = 200.0f;
  EXPECT_EQ(stack.undo_size(), 30u);
  int undone = 0;
  while (stack.undo(doc)) ++undone;
  EXPECT_EQ(undone, 30);
  EXPECT_EQ(doc.bpm, 101.0f);  // checkpoint 0 (tempo 100) is gone
  // Undo records the state it replaces for redo, so thirty undos leave thirty redo entries.
  EXPECT_EQ(stack.redo_size(), 30u);
}

TEST(UndoStack, UndoRedoRoundTripAndACheckpointClearsRedo) {
  SequencerState doc;
  UndoStack stack;
  // Taken before the edit, because undo must move the revision forward, not put the old number
  // back. A reader that compares revisions then sees the undo as a change.
  const std::uint64_t revision = doc.pattern_revision;
  stack.push(doc);
  doc.patterns.push_back(pattern(0));
  doc.next_pattern_id = 1;

  ASSERT_TRUE(stack.undo(doc));
  EXPECT_TRUE(doc.patterns.empty());
  EXPECT_EQ(doc.next_pattern_id, 0u);
  EXPECT_EQ(doc.pattern_revision, revision + 1);
  ASSERT_TRUE(stack.redo(doc));
  ASSERT_EQ(doc.patterns.size(), 1u);
  EXPECT_EQ(doc.next_pattern_id, 1u);

  // Leaves one redo entry behind, so that the push on the next line has something to clear.
  ASSERT_TRUE(stack.undo(doc));
  stack.push(doc);
  EXPECT_EQ(stack.redo_size(), 0u);
  EXPECT_FALSE(stack.redo(doc));
  UndoStack empty;
  EXPECT_FALSE(empty.undo(doc));
}

TEST(UndoStack, PatternListEntryUndoesPatternsOnlyAndRedoRestoresAll) {
  SequencerState doc;
  doc.patterns = {pattern(0)};
  doc.next_pattern_id = 1;
  UndoStack stack;
  stack.push_pattern_list(doc);
  doc.patterns.push_back(pattern(1));
  doc.next_pattern_id = 2;
  doc.bpm = 90.0f;  // not in a pattern-list entry

  ASSERT_TRUE(stack.undo(doc));
  EXPECT_EQ(doc.patterns.size(), 1u);
  EXPECT_EQ(doc.next_pattern_id, 1u);
  EXPECT_EQ(doc.bpm, 90.0f);
  // Changed after the undo so that the redo has something to overwrite. Tempo 90 was live when
  // undo ran, and undo stored the whole document then, so redo brings back 90, not 80.
  doc.bpm = 80.0f;
  ASSERT_TRUE(stack.redo(doc));  // the redo entry is a full snapshot
  EXPECT_EQ(doc.patterns.size(), 2u);
  EXPECT_EQ(doc.bpm, 90.0f);
}

TEST(UndoStack, PluginStateAndUnstoredFieldsSurviveUndo) {
  SequencerState doc;
  model::Instrument inst;
  model::HostedPlugin slot;
  slot.descriptor_id = "synth.clap";
  slot.state = {1, 2, 3, 250};
  inst.plugin_instrument = slot;
  inst.plugin_inserts = {slot};
  doc.instruments = {inst};
  doc.master_plugin_inserts = {slot};
  UndoStack stack;
  stack.push(doc);
  // These edits touch what a checkpoint stores, so undo must reverse them, down to the plug-in's
  // state bytes. The favourites and UI settings set below lie outside it and must come through
  // unchanged.
  doc.instruments[0].plugin_instrument->state = {9};
  doc.master_plugin_inserts.clear();
  doc.plugin_manager.favorites = {"keep me"};
  doc.ui_settings = model::UiSettings{};

  ASSERT_TRUE(stack.undo(doc));
  EXPECT_EQ(doc.instruments[0].plugin_instrument->state, slot.state);
  EXPECT_EQ(doc.instruments[0].plugin_inserts[0].state, slot.state);
  ASSERT_EQ(doc.master_plugin_inserts.size(), 1u);
  EXPECT_EQ(doc.master_plugin_inserts[0].state, slot.state);
  EXPECT_EQ(doc.plugin_manager.favorites, std::vector<std::string>{"keep me"});
  EXPECT_TRUE(doc.ui_settings.has_value());
}

TEST(UndoStack, SelectedInstrumentClearedOnlyWhenOutOfRange) {
  struct Case {
    std::size_t selected;
    bool kept;
  };
  // The checkpoint holds one instrument. After undo, index 0 still names an instrument and is
  // kept, while index 1 points past the end and must be cleared.
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    SequencerState doc;
    doc.instruments.resize(1);
    UndoStack stack;
    stack.push(doc);
    doc.instruments.resize(2);
    doc.selected_instrument = c.selected;
    ASSERT_TRUE(stack.undo(doc));
    EXPECT_EQ(doc.selected_instrument.has_value(), c.kept) << "selected " << c.selected;
  }
}

}  // namespace

namespace {

TEST(UndoStack, UnchangedPatternsAndInstrumentsAreSharedBetweenCheckpoints) {
  using namespace quorindel;
  model::SequencerState doc;
  for (std::uint64_t id = 0; id < 4; ++id) {
    model::Pattern p;
    p.id = id;
    doc.patterns.push_back(p);
  }
  doc.instruments.resize(2);
  doc.instruments[1].plugin_inserts.resize(1);
  doc.instruments[1].plugin_inserts[0].state.assign(1000, 7);
  const auto first = ui::shell::UndoSnapshot::capture(doc);
  doc.patterns[1].name = "changed";
  // Removing index 2 moves the pattern with id 3 from index 3 to index 2, so a comparison by
  // position alone would miss that it is unchanged.
  doc.patterns.erase(doc.patterns.begin() + 2);  // and one removed
  // The earlier snapshot is passed in so that entries equal to its own can be reused instead of
  // copied.
  const auto second = ui::shell::UndoSnapshot::capture(doc, &first);
  ASSERT_EQ(second.patterns.size(), 3u);
  // Snapshot entries are pointers, so equality here means the same object, not merely equal
  // contents.
  EXPECT_EQ(second.patterns[0], first.patterns[0]);
  EXPECT_NE(second.patterns[1], first.patterns[1]);
  EXPECT_EQ(second.patterns[1]->name, "changed");
  EXPECT_EQ(second.patterns[2], first.patterns[3]);
  EXPECT_EQ(second.instruments[1], first.instruments[1]);  // one copy of the state bytes
}

}  // namespace
