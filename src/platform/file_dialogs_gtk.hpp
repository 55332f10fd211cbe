#pragma once
// FileDialogs on GTK 3 file choosers (Linux).
//
// GTK is set up on first use, once per process, without touching the C locale
// (number parsing elsewhere relies on the "C" locale). When no display can be
// opened every dialog returns nullopt, as if cancelled, and one line saying so
// goes to standard error. Each dialog runs modally in a nested GTK loop;
// pending GTK events are pumped after it closes so it leaves the screen at
// once. UI thread only.

#include "platform/file_dialogs.hpp"

namespace quorindel::platform {

class GtkFileDialogs final : public FileDialogs {
 public:
  // Sets GTK up if that has not been tried yet; false when no display opened.
  bool available();

  std::optional<std::filesystem::path> open_file(std::span<const FileFilter> filters) override;
  std::optional<std::filesystem::path> save_file(std::span<const FileFilter> filters,
                                                 std::string_view suggested_name) override;
  std::optional<std::filesystem::path> pick_folder() override;
};

}  // namespace quorindel::platform
