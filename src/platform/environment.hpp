#pragma once
// The process and its user: the running executable, environment variables,
// the home folder and the per-user data folder.
//
// On Linux:
//   executable_path()  /proc/self/exe, e.g. "/opt/quorindel/bin/quorindel"
//   executable_dir()   "/opt/quorindel/bin"
//   home_dir()         $HOME when set and not empty, else the password entry
//   user_data_dir()    $XDG_DATA_HOME when set and absolute, else
//                      home_dir()/".local/share"; with HOME=/home/ana and no
//                      XDG_DATA_HOME: "/home/ana/.local/share"
// On Windows the executable comes from the module file name and the data
// folder is %LOCALAPPDATA% when set and absolute, else the local
// application-data known folder (which that variable names for every user).
//
// None of these fails: what cannot be determined is nullopt.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorindel::platform {

// Absolute path of the running executable.
std::optional<std::filesystem::path> executable_path();

// The folder holding the running executable; nullopt when the executable's
// path cannot be obtained or has no parent.
std::optional<std::filesystem::path> executable_dir();

// The program's arguments as UTF-8 text, argv[0] first: argv as given on
// Linux; on Windows the wide command line split as the C runtime splits it
// (main's own argv there is in the ANSI code page and loses other letters).
std::vector<std::string> program_arguments(int argc, char** argv);

// Value of an environment variable; nullopt when it is not set (an empty
// value is returned as an empty string).
std::optional<std::string> env_var(std::string_view name);

// The user's home folder.
std::optional<std::filesystem::path> home_dir();

// The platform's per-user data folder (see the header comment).
std::optional<std::filesystem::path> user_data_dir();

}  // namespace quorindel::platform
