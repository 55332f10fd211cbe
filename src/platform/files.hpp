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
#include <utility>

#include "core/result.hpp"

namespace quorindel::platform {

// std::fopen for a path of any spelling (_wfopen on Windows, where fopen
// takes ANSI text). Null with errno set on failure.
std::FILE* open_c_file(const std::filesystem::path& path, const char* mode);

// The file's bytes. Failure text: "Failed to read {path}: {reason}".
core::Result<std::string> read_file(const std::filesystem::path& path);

// A file's bytes to read in place. A large regular file is mapped into memory
// read-only where the system offers that (no copy, and no fresh memory to
// fill: on some machines filling 85 MB of new pages costs more than parsing
// them); anything else, and every file on Windows, is read into a string.
// Move-only; the bytes live as long as the object.
class FileBytes {
 public:
  explicit FileBytes(std::string bytes) noexcept : owned_(std::move(bytes)), bytes_(owned_) {}
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view bytes() const noexcept { return bytes_; }
  bool is_mapped() const noexcept { return map_ != nullptr; }
  // The bytes as a string of the caller's (a copy when they are mapped).
  std::string take_string() &&;

 private:
  friend core::Result<FileBytes> read_file_bytes(const std::filesystem::path& path);
  FileBytes() = default;
  void release() noexcept;

  std::string owned_;
  std::string_view bytes_;
  void* map_ = nullptr;
};

// Files from this size up are mapped rather than read.
inline constexpr std::size_t kMapFileFrom = std::size_t{1} << 20;

// The bytes of read_file, mapped where the class comment says. The failure
// texts are read_file's.
core::Result<FileBytes> read_file_bytes(const std::filesystem::path& path);

// Failure text: "Failed to write {path}: {reason}".
core::Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorindel::platform
