#pragma once
// libsndfile's open for a path of any spelling: sf_open takes `char` text,
// which on Windows is the ANSI code page, so there the wide open is used.

#include <sndfile.h>

#include <filesystem>

namespace quorindel::testing {

inline SNDFILE* open_sound_file(const std::filesystem::path& path, int mode, SF_INFO* info) {
#ifdef _WIN32
  return sf_wchar_open(path.c_str(), mode, info);
#else
  return sf_open(path.c_str(), mode, info);
#endif
}

}  // namespace quorindel::testing
