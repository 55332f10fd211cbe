/*
 * Answers dialogs from a queue instead of showing them. Each dialog method packs its parameters
 * into a request, and answer records it and takes the oldest queued reply.
 */
#include "platform/file_dialogs_scripted.hpp"

#include <utility>

namespace quorindel::platform {

std::optional<std::filesystem::path> ScriptedFileDialogs::answer(FileDialogRequest request) {
  // Recorded before the queue is checked, so a dialog without an answer still appears in requests.
  requests_.push_back(std::move(request));
  if (answers_.empty()) return std::nullopt;
  auto next = std::move(answers_.front());
  answers_.pop_front();
  return next;
}

std::optional<std::filesystem::path> ScriptedFileDialogs::open_file(std::span<const FileFilter> filters) {
  // The filters are copied because the caller's span may be gone when requests are inspected.
  return answer({FileDialogKind::OpenFile, {filters.begin(), filters.end()}, {}});
}

std::optional<std::filesystem::path> ScriptedFileDialogs::save_file(std::span<const FileFilter> filters,
                                                                    std::string_view suggested_name) {
  return answer({FileDialogKind::SaveFile, {filters.begin(), filters.end()}, std::string(suggested_name)});
}

std::optional<std::filesystem::path> ScriptedFileDialogs::pick_folder() {
  return answer({FileDialogKind::PickFolder, {}, {}});
}

}  // namespace quorindel::platform
