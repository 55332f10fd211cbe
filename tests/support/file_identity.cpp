/*
 * Asks the operating system for the number that identifies a file, with one implementation per
 * platform and 0 as the answer on failure.
 */
#include "support/file_identity.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace quorindel::testing {

#ifdef _WIN32

std::uint64_t file_identity(const std::filesystem::path& path) {
  // Desired access 0 is enough to query metadata, and FILE_FLAG_BACKUP_SEMANTICS lets a directory
  // be opened too.
  const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  if (!known) return 0;
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}

#else

std::uint64_t file_identity(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

#endif

}  // namespace quorindel::testing
