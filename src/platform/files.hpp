#pragma once
// Whole-file reads and crash-safe whole-file writes.
//
// write_file_atomic writes to a temporary file in the target's folder, flushes
// it to disk and renames it over the target, so a crash or a full disk never
// leaves a half-written file and a failed write leaves the previous file as it
// was. Every file that holds the user's work or settings goes through it.
// Replacing a file replaces its content only: when the path is a link, the
// file the link names is replaced (the link stays), and the new file keeps the
// permission bits of the one it replaces (0644 less the umask for a new one).

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorindel::platform {

// std::fopen for a path of any spelling (_wfopen on Windows, where fopen
// takes ANSI text). Null with errno set on failure.
std::FILE* open_c_file(const std::filesystem::path& path, const char* mode);

// The file's bytes. Failure text: "Failed to read {path}: {reason}".
core::Result<std::string> read_file(const std::filesystem::path& path);

// Failure text: "Failed to write {path}: {reason}".
core::Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorindel::platform
