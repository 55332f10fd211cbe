/*
 * Drives open_project_dialog and save_project_dialog with scripted answers, so no display is
 * needed. Each test queues its answers first, because the dialog calls use them up in order and a
 * call on an empty queue counts as a cancel. The script also keeps the requests it received, and
 * the tests read them back to check the dialog kind, the filter and the suggested name.
 */
#include "project/project_dialogs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_dialogs_scripted.hpp"

namespace quorindel::project {
namespace {

namespace fs = std::filesystem;
using platform::FileDialogKind;
using platform::FileDialogRequest;
using platform::FileFilter;
using platform::ScriptedFileDialogs;

const FileFilter kProjectFilter{"Quorindel Project", {"quorindel", "json"}};

TEST(ProjectDialogs, OpenShowsTheProjectFilterAndReturnsTheChoiceAsIs) {
  ScriptedFileDialogs dialogs;
  dialogs.push_answer("/music/old.json");
  dialogs.push_answer("/music/notes.txt");
  EXPECT_EQ(open_project_dialog(dialogs), fs::path("/music/old.json"));
  // Opening applies no extension rules.
  EXPECT_EQ(open_project_dialog(dialogs), fs::path("/music/notes.txt"));
  ASSERT_EQ(dialogs.requests().size(), 2u);
  EXPECT_EQ(dialogs.requests()[0], (FileDialogRequest{FileDialogKind::OpenFile, {kProjectFilter}, ""}));
}

TEST(ProjectDialogs, SaveSuggestsANameAndNormalisesTheChoice) {
  // A missing, empty or .txt extension becomes .quorindel, whatever the case of its letters; .json
  // and .wav stay as typed.
  const struct {
    const char* typed;
    const char* saved;
  } cases[] = {
      {"/music/song", "/music/song.quorindel"},
      {"/music/song.", "/music/song.quorindel"},
      {"/music/mix.TXT", "/music/mix.quorindel"},
      {"/music/project.quorindel", "/music/project.quorindel"},
      {"/music/old.json", "/music/old.json"},
      {"/music/take.wav", "/music/take.wav"},
  };
  for (const auto& c : cases) {
    ScriptedFileDialogs dialogs;
    dialogs.push_answer(c.typed);
    EXPECT_EQ(save_project_dialog(dialogs), fs::path(c.saved)) << c.typed;
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0],
              (FileDialogRequest{FileDialogKind::SaveFile, {kProjectFilter}, "project.quorindel"}));
  }
}

TEST(ProjectDialogs, CancelGivesNothing) {
  ScriptedFileDialogs dialogs;
  dialogs.push_cancel();
  dialogs.push_cancel();
  EXPECT_EQ(open_project_dialog(dialogs), std::nullopt);
  EXPECT_EQ(save_project_dialog(dialogs), std::nullopt);
  EXPECT_EQ(dialogs.pending_answers(), 0u);
  // An empty queue also counts as a cancel, and the request is still recorded.
  EXPECT_EQ(save_project_dialog(dialogs), std::nullopt);
  EXPECT_EQ(dialogs.pick_folder(), std::nullopt);
  // Two queued cancels and two calls on the empty queue make four requests, so the folder request
  // is the last, at index 3.
  ASSERT_EQ(dialogs.requests().size(), 4u);
  EXPECT_EQ(dialogs.requests()[3].kind, FileDialogKind::PickFolder);
}

}  // namespace
}  // namespace quorindel::project
