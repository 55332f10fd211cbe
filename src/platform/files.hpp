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

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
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

// A file's bytes to read in place. A large regular file is read into memory
// mapped for it alone (anonymous, asked for in huge pages and filled in one
// go: on some machines faulting in 85 MB of fresh small pages one by one
// costs several times the parse), so a file cut short by another program
// while it is read leaves the bytes already read rather than a crash. That
// memory, once released, is kept for the next large read (the system may take
// it back meanwhile). Anything else, and every file on Windows, is read into
// a string. Move-only; the bytes live as long as the object.
class FileBytes {
 public:
  explicit FileBytes(std::string bytes) noexcept : owned_(std::move(bytes)), bytes_(owned_) {}
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view bytes() const noexcept { return bytes_; }
  // The same bytes, to change where they lie (decrypting in place, say).
  std::span<char> writable_bytes() noexcept;
  bool is_mapped() const noexcept { return map_ != nullptr; }
  // The bytes as a string of the caller's (a copy when they are mapped).
  std::string take_string() &&;

 private:
  friend core::Result<FileBytes> read_file_bytes(const std::filesystem::path& path);
#ifndef _WIN32
  friend core::Result<FileBytes> read_open_file_bytes(int fd, std::size_t size_at_open,
                                                      const std::filesystem::path& path);
#endif
  FileBytes() = default;
  void release() noexcept;

  std::string owned_;
  std::string_view bytes_;
  void* map_ = nullptr;
  std::size_t map_length_ = 0;
};

// Files from this size up are read into mapped memory rather than a string.
inline constexpr std::size_t kMapFileFrom = std::size_t{1} << 20;

// The bytes of read_file, in mapped memory where the class comment says. The
// failure texts are read_file's. Like read_file, a file that grows while it
// is read is read to its end, and one that shrinks gives the bytes it still
// had.
core::Result<FileBytes> read_file_bytes(const std::filesystem::path& path);

#ifndef _WIN32
// read_file_bytes for a regular file already open as `fd` (read from its
// current offset, left open), `size_at_open` bytes long when it was opened;
// `path` names it in failure texts.
core::Result<FileBytes> read_open_file_bytes(int fd, std::size_t size_at_open, const std::filesystem::path& path);
#endif

// Failure text: "Failed to write {path}: {reason}".
core::Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorindel::platform
