#pragma once
// The program's data folders ("assets", "presets") and the WAV files in them.
//
// A data folder has no fixed place. resolve_named_dir takes the first of these
// that is an existing folder (a link to a folder counts), else the bare name:
//   1. the name itself (relative to the working folder),
//   2. working folder / name,
//   3. E / name, E / ".." / name, E / ".." / "Resources" / name,
//      with E the folder holding the executable.
// With the executable in "/opt/q/bin" and only "/opt/q/assets" present,
// resolve_named_dir("assets") is "/opt/q/bin/../assets" (not normalised).
//
// None of these reports an error: an entry that cannot be read counts as
// absent, an unreadable folder contributes nothing, and what cannot be
// resolved comes back as it was given.
//
// The functions taking AssetSearchRoots are the same operations with the
// working folder and executable folder given instead of asked for; the
// others call them with current_search_roots().

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quorindel::platform {

// Where relative data folders are looked for; nullopt skips the candidates
// that need it.
struct AssetSearchRoots {
  std::optional<std::filesystem::path> working_dir;
  std::optional<std::filesystem::path> executable_dir;
};

// The process's working folder and executable folder, where obtainable.
AssetSearchRoots current_search_roots();

// See the header comment. resolve_named_dir("presets") etc.
std::filesystem::path resolve_named_dir(const std::filesystem::path& name);
std::filesystem::path resolve_named_dir(const std::filesystem::path& name,
                                        const AssetSearchRoots& roots);

// resolve_named_dir("assets").
std::filesystem::path resolve_assets_dir();
std::filesystem::path resolve_assets_dir(const AssetSearchRoots& roots);

// Where a stored file can be opened:
//   - an absolute path whose entry can be read: unchanged;
//   - a relative path whose entry can be read: its canonical absolute form
//     (unchanged when canonicalisation fails);
//   - otherwise the file of the same name in the assets folder, in canonical
//     form, when that entry can be read ("/old/kick.wav" moved into assets
//     gives "<assets>/kick.wav");
//   - otherwise the path unchanged. A path without a file name ("/", "a/..")
//     is never looked for in the assets folder.
std::filesystem::path resolve_existing(const std::filesystem::path& path);
std::filesystem::path resolve_existing(const std::filesystem::path& path,
                                       const AssetSearchRoots& roots);

// True when the file name's extension — the text after its last dot — is
// "wav" in any ASCII letter case. A name whose only dot is its first
// character has no extension: "Kick.WAV" and "..wav" are WAV names, ".wav",
// "loop.wave" and "wav" are not.
bool has_wav_extension(std::string_view file_name);

// Appends every WAV file below `folder`, depth first in the order the
// operating system lists entries; a sub-folder's files are appended where the
// sub-folder is met. Each file is appended as resolve_existing gives it.
// Folders reached through links are walked, but never a folder that is
// already being walked (a link back to an ancestor is skipped).
void collect_wavs(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// collect_wavs into an empty list, stably sorted by path_less (component by
// component, so "a.wav" < "b/a.wav" < "c.wav"), consecutive duplicates removed.
// A missing or unreadable folder gives an empty list.
std::vector<std::filesystem::path> scan_wavs_recursive(const std::filesystem::path& folder);

}  // namespace quorindel::platform
