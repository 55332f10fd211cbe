#pragma once
// Native file dialogs behind an interface, so the GUI can ask for a path and
// tests can answer for the user.
//
//   GtkFileDialogs dialogs;                          // file_dialogs_gtk.hpp
//   const FileFilter filters[] = {{"Quorindel Project", {"quorindel", "json"}}};
//   if (auto path = dialogs.open_file(filters)) { ... }   // nullopt: cancelled
//
// Every call is modal and runs on the UI thread. Dialogs set no title and no
// start folder.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorindel::platform {

// One named entry of a dialog's file-type list.
struct FileFilter {
  std::string name;                     // shown to the user: "Quorindel Project"
  std::vector<std::string> extensions;  // without the dot, in order: {"quorindel", "json"}

  bool operator==(const FileFilter&) const = default;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // Asks for an existing file; nullopt when the user cancels.
  virtual std::optional<std::filesystem::path> open_file(std::span<const FileFilter> filters) = 0;

  // Asks for a file to write, with `suggested_name` filled in as the name;
  // nullopt when the user cancels. The path is returned as chosen (callers
  // apply their own extension rules).
  virtual std::optional<std::filesystem::path> save_file(std::span<const FileFilter> filters,
                                                         std::string_view suggested_name) = 0;

  // Asks for a folder; nullopt when the user cancels.
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
};

// The platform's own dialogs: GTK 3 file choosers on Linux
// (file_dialogs_gtk.hpp), the common item dialogs on Windows.
std::shared_ptr<FileDialogs> make_native_file_dialogs();

}  // namespace quorindel::platform
