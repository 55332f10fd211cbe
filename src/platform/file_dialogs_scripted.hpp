#pragma once
// FileDialogs for tests: answers come from a queue the test fills, and every
// request is recorded so the test can check what the code asked for.
//
//   ScriptedFileDialogs dialogs;
//   dialogs.push_answer("/tmp/song");     // the user picks /tmp/song
//   dialogs.push_cancel();                // then cancels the next dialog
//   save_project_dialog(dialogs);         // "/tmp/song.quorindel"
//   dialogs.requests()[0].suggested_name  // "project.quorindel"
//
// A dialog shown with no answer left in the queue counts as cancelled.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialogs.hpp"

namespace quorindel::platform {

enum class FileDialogKind { OpenFile, SaveFile, PickFolder };

// What one dialog was asked to show.
struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::OpenFile;
  std::vector<FileFilter> filters;
  std::string suggested_name;  // save dialogs only

  bool operator==(const FileDialogRequest&) const = default;
};

class ScriptedFileDialogs final : public FileDialogs {
 public:
  // Queues the user's next choice.
  void push_answer(std::filesystem::path chosen) { answers_.emplace_back(std::move(chosen)); }
  // Queues a cancel.
  void push_cancel() { answers_.emplace_back(std::nullopt); }

  const std::vector<FileDialogRequest>& requests() const noexcept { return requests_; }
  std::size_t pending_answers() const noexcept { return answers_.size(); }

  std::optional<std::filesystem::path> open_file(std::span<const FileFilter> filters) override;
  std::optional<std::filesystem::path> save_file(std::span<const FileFilter> filters,
                                                 std::string_view suggested_name) override;
  std::optional<std::filesystem::path> pick_folder() override;

 private:
  std::optional<std::filesystem::path> answer(FileDialogRequest request);

  std::deque<std::optional<std::filesystem::path>> answers_;
  std::vector<FileDialogRequest> requests_;
};

}  // namespace quorindel::platform
