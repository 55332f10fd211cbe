#pragma once
// Which file a path names, to tell "the same file, left alone" from "a new
// file written in its place": the inode number on Linux, the file index on
// Windows. 0 when the file cannot be reached.

#include <cstdint>
#include <filesystem>

namespace quorindel::testing {

std::uint64_t file_identity(const std::filesystem::path& path);

}  // namespace quorindel::testing
