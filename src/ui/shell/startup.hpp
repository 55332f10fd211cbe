#pragma once
// The program's start-up and shutdown: shared objects, engine threads, the
// application object, the emergency autosave hook and the window's run loop.
//
//   int main(int argc, char** argv) { return run_application(argc, argv); }
//
// Standard output at start-up: "App data: {folder}" when the folder could be
// created, "Loaded {n} plugins from cache" when plugin_cache.json beside the
// executable reads. On exit (the window closed): the exit autosave, then the
// stream and the threads stop before anything is destroyed.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorindel::ui::shell {

// The project named on the command line: arguments after the program name
// are walked in order, those of two or more characters starting with "--"
// are skipped, and the first other one ends the walk: it is the project when
// is_project_file accepts it, else there is none.
//   {"quorindel", "--verbose", "a.quorindel"}  -> "a.quorindel"
//   {"quorindel", "notes.txt", "a.quorindel"}  -> none
std::optional<std::filesystem::path> project_argument(std::span<const std::string> args);

// Runs the whole program; returns the process exit code.
int run_application(int argc, char** argv);

}  // namespace quorindel::ui::shell
