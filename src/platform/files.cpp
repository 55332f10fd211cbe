#include "platform/files.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_text.hpp"
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "platform/paths.hpp"

namespace quorindel::platform {

namespace fs = std::filesystem;

namespace {

core::Failure read_failure(const fs::path& path, int error) {
  return core::Failure{fmt::format("Failed to read {}: {}", path_text(path), std::generic_category().message(error))};
}

}  // namespace

std::FILE* open_c_file(const fs::path& path, const char* mode) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), widen(mode).c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

core::Result<std::string> read_file(const fs::path& path) {
  // stdio rather than a stream: a read error (a folder opens but cannot be
  // read) must come back as a failed read, and a stream buffer throws there.
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_c_file(path, "rb"), &std::fclose);
  if (!file) return read_failure(path, errno != 0 ? errno : EIO);
  std::string bytes;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec) bytes.reserve(static_cast<std::size_t>(size));
  std::array<char, 1 << 16> chunk{};
  while (true) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
    bytes.append(chunk.data(), n);
    if (n < chunk.size()) break;
  }
  if (std::ferror(file.get()) != 0) return read_failure(path, errno != 0 ? errno : EIO);
  return bytes;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : owned_(std::move(other.owned_)), bytes_(other.map_ != nullptr ? other.bytes_ : std::string_view(owned_)),
      map_(std::exchange(other.map_, nullptr)), map_length_(std::exchange(other.map_length_, 0)) {
  other.bytes_ = {};
}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    const bool mapped = other.map_ != nullptr;
    owned_ = std::move(other.owned_);
    bytes_ = mapped ? other.bytes_ : std::string_view(owned_);
    map_ = std::exchange(other.map_, nullptr);
    map_length_ = std::exchange(other.map_length_, 0);
    other.bytes_ = {};
  }
  return *this;
}

#ifndef _WIN32

namespace {

// The memory of the largest read since the last one was released, kept for
// the next: fresh memory is filled with zeros page by page on first touch,
// which on some machines costs more than reading the file into it, while
// kept memory is filled again at the speed of a copy. It is marked free to
// the system meanwhile, which takes it back only when it runs short.
std::mutex spare_mutex;
void* spare_map = nullptr;
std::size_t spare_length = 0;

// Spare memory of at least `length` bytes, or null: {map, its length}.
std::pair<void*, std::size_t> take_spare(std::size_t length) {
  const std::lock_guard lock(spare_mutex);
  if (spare_map == nullptr || spare_length < length) return {nullptr, 0};
  return {std::exchange(spare_map, nullptr), std::exchange(spare_length, 0)};
}

void give_back(void* map, std::size_t length) noexcept {
#ifdef MADV_FREE
  (void)::madvise(map, length, MADV_FREE);
#endif
  {
    const std::lock_guard lock(spare_mutex);
    if (spare_map == nullptr || spare_length < length) {
      std::swap(map, spare_map);
      std::swap(length, spare_length);
    }
  }
  if (map != nullptr) ::munmap(map, length);
}

}  // namespace

#endif

FileBytes::~FileBytes() { release(); }

void FileBytes::release() noexcept {
#ifndef _WIN32
  if (map_ != nullptr) give_back(map_, map_length_);
#endif
  map_ = nullptr;
  map_length_ = 0;
  bytes_ = {};
}

std::span<char> FileBytes::writable_bytes() noexcept {
  if (map_ == nullptr) return {owned_.data(), owned_.size()};
  return {static_cast<char*>(map_), bytes_.size()};
}

std::string FileBytes::take_string() && {
  if (map_ == nullptr) {
    bytes_ = {};
    return std::move(owned_);
  }
  std::string copy(bytes_);
  release();
  return copy;
}

#ifndef _WIN32

namespace {

// read() until `size` bytes, the end of the file or an error: the count read,
// or -1 with errno set.
ssize_t read_fully(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Fresh private memory for `size` bytes, or null. Anonymous memory belongs to
// the process alone, so nothing another program does to the file can take it
// away (a mapping of the file itself faults with SIGBUS once the file is cut
// short). Huge pages, filled before the read, make it cheap to fill.
void* map_memory(std::size_t length) {
  void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  (void)::madvise(map, length, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // Where the system lacks it, the read faults the pages in instead.
  (void)::madvise(map, length, MADV_POPULATE_WRITE);
#endif
  return map;
}

}  // namespace

core::Result<FileBytes> read_open_file_bytes(int fd, std::size_t size_at_open, const fs::path& path) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t length = (size_at_open + kHugePage - 1) / kHugePage * kHugePage;
  auto [map, map_length] = take_spare(length);
  if (map == nullptr && length > 0) {
    map = map_memory(length);
    map_length = length;
  }
  if (map == nullptr) {
    // No memory to map: a string, read as read_file reads.
    std::string bytes;
    std::array<char, 1 << 16> chunk{};
    while (true) {
      const ssize_t n = read_fully(fd, chunk.data(), chunk.size());
      if (n < 0) return read_failure(path, errno);
      bytes.append(chunk.data(), static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < chunk.size()) return FileBytes(std::move(bytes));
    }
  }
  FileBytes out;
  out.map_ = map;
  out.map_length_ = map_length;
  char* const data = static_cast<char*>(map);
  const ssize_t got = read_fully(fd, data, size_at_open);
  if (got < 0) return read_failure(path, errno);
  out.bytes_ = std::string_view(data, static_cast<std::size_t>(got));
  if (static_cast<std::size_t>(got) < size_at_open) return out;  // cut short since it was opened
  // Grown since it was opened: read to its end, as read_file does.
  std::array<char, 1 << 16> chunk{};
  ssize_t n = read_fully(fd, chunk.data(), chunk.size());
  if (n < 0) return read_failure(path, errno);
  if (n == 0) return out;
  std::string bytes = std::move(out).take_string();
  while (true) {
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < chunk.size()) return FileBytes(std::move(bytes));
    n = read_fully(fd, chunk.data(), chunk.size());
    if (n < 0) return read_failure(path, errno);
  }
}

#endif

core::Result<FileBytes> read_file_bytes(const fs::path& path) {
#ifndef _WIN32
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uintmax_t>(st.st_size) >= kMapFileFrom) {
      core::Result<FileBytes> out = read_open_file_bytes(fd, static_cast<std::size_t>(st.st_size), path);
      ::close(fd);
      return out;
    }
    ::close(fd);
  }
#endif
  // Small files, and every failure to open (for its text).
  core::Result<std::string> bytes = read_file(path);
  if (!bytes) return core::Failure{bytes.error()};
  return FileBytes(std::move(*bytes));
}

namespace {

// A short temporary name of fixed length (".qtmp-" and 16 hex digits), so
// any legal target name, even one of 255 bytes, has a legal temporary beside
// it. Process id, a counter and random bits keep names apart.
std::string temp_name() {
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = [] {
    std::random_device rd;
    return (std::uint64_t{rd()} << 32) ^ rd();
  }();
#ifdef _WIN32
  const auto pid = static_cast<std::uint32_t>(::GetCurrentProcessId());
#else
  const auto pid = static_cast<std::uint32_t>(::getpid());
#endif
  std::uint64_t x = seed ^ (std::uint64_t{pid} << 40) ^
                    (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
  // A 64-bit mix so neighbouring counters give unrelated names.
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  return fmt::format(".qtmp-{:016x}", x);
}

core::Failure failure(const fs::path& path, std::string_view reason) {
  return core::Failure{fmt::format("Failed to write {}: {}", path_text(path), reason)};
}

#ifndef _WIN32

// The system's text for an error number (thread-safe, unlike strerror).
std::string error_text(int error) { return std::generic_category().message(error); }

// The file `path` names: links are followed (a relative link from the folder
// holding it) so that the file is replaced and the link kept. A chain that
// does not end within a few hops (a link loop) leaves `path` itself.
fs::path final_target(const fs::path& path) {
  constexpr int kMaxHops = 40;
  fs::path target = path;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::error_code ec;
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) return target;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return path;
}

}  // namespace

core::Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
  const fs::path target = final_target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temp;
  const std::optional<mode_t> kept_mode = [&]() -> std::optional<mode_t> {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return std::nullopt;
  }();
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = folder / temp_name();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failure(path, error_text(errno));
  // The replaced file's own bits, exactly (the umask does not narrow them).
  if (kept_mode) (void)::fchmod(fd, *kept_mode);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return failure(path, error_text(err));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Close the descriptor whether or not the flush worked.
  const int sync_err = ::fsync(fd) != 0 ? errno : 0;
  const int close_err = ::close(fd) != 0 ? errno : 0;
  if (sync_err != 0 || close_err != 0) {
    ::unlink(temp.c_str());
    return failure(path, error_text(sync_err != 0 ? sync_err : close_err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return failure(path, error_text(err));
  }
  // Make the rename itself durable.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return core::success();
}

#else

}  // namespace

// Windows: the temporary file is written, flushed and moved over the target
// in one MoveFileExW (replacing an existing file, written through to disk).
core::Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  fs::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder / temp_name();
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return failure(path, last_error_text());
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1U << 30));
    if (!::WriteFile(file, data, chunk, &written, nullptr)) {
      const std::string why = last_error_text();
      ::CloseHandle(file);
      ::DeleteFileW(temp.c_str());
      return failure(path, why);
    }
    data += written;
    left -= written;
  }
  const bool flushed = ::FlushFileBuffers(file) != 0;
  const std::string flush_error = flushed ? std::string() : last_error_text();
  ::CloseHandle(file);
  if (!flushed) {
    ::DeleteFileW(temp.c_str());
    return failure(path, flush_error);
  }
  if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::string why = last_error_text();
    ::DeleteFileW(temp.c_str());
    return failure(path, why);
  }
  return core::success();
}

#endif

}  // namespace quorindel::platform
