/*
 * Checks three steps that build on each other: finding a named folder near the working folder or
 * the executable, finding a stored sample whose file has moved, and listing the WAV files below a
 * folder. The search roots are passed in, so each test lays out its own tree in a TempDir.
 * Relative names also depend on the process's working folder, which ScopedCwd sets, and that
 * folder must exist first. Expected paths are compared as native text, so a result that names the
 * right file in another spelling still fails.
 */
#include "platform/assets_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "support/links.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace quorindel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::TempDir;

// A path as text with the system's own separators: on Windows "/" and "\\"
// separate alike, and the program gives the latter.
std::string text(fs::path path) { return path_text(path.make_preferred()); }

std::vector<std::string> natives(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(text(p));
  return out;
}

// Takes the list by value, so the caller's own order is left as it was.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// [SECTION] folder lookup -----------------------------------------------------

// An install folder with the executable in bin/ and the working folder
// elsewhere (an empty folder), so only the executable-relative candidates
// can match.
class NamedDirLookup : public ::testing::Test {
 protected:
  NamedDirLookup() : cwd_(tmp_ / "cwd") {}
  // Static and handed the TempDir, so that it serves the member initialisers below as well as the
  // test bodies.
  static fs::path make(const TempDir& tmp, const char* relative) {
    fs::create_directories(tmp / relative);
    return tmp / relative;
  }
  AssetSearchRoots roots() const { return {tmp_ / "cwd", tmp_ / "install" / "bin"}; }

  // The order of these members matters. They are initialised from top to bottom, so tmp_ exists
  // before folders are made in it, and the cwd folder exists before cwd_ enters it. Destruction
  // runs in reverse, so cwd_ ends before tmp_ does.
  TempDir tmp_;
  fs::path cwd_made_ = make(tmp_, "cwd");
  fs::path bin_made_ = make(tmp_, "install/bin");
  ScopedCwd cwd_;
};

TEST_F(NamedDirLookup, FolderBesideTheExecutablesFolderIsReachedThroughDotDot) {
  make(tmp_, "install/assets");
  // The ".." stays in the result as it was joined; the folder lookup makes no canonical form.
  EXPECT_EQ(text(resolve_assets_dir(roots())), text(tmp_ / "install/bin/../assets"));
}

TEST_F(NamedDirLookup, ResourcesFolderBesideTheExecutablesFolderIsFound) {
  make(tmp_, "install/Resources/assets");
  EXPECT_EQ(text(resolve_assets_dir(roots())),
            text(tmp_ / "install/bin/../Resources/assets"));
}

TEST_F(NamedDirLookup, CandidatesAreTriedInOrder) {
  make(tmp_, "install/Resources/presets");
  make(tmp_, "install/presets");
  make(tmp_, "install/bin/presets");
  // All three folders exist by now, so this shows that the one inside the executable's folder wins
  // over both of its neighbours.
  EXPECT_EQ(text(resolve_named_dir("presets", roots())), text(tmp_ / "install/bin/presets"));
  make(tmp_, "cwd/presets");
  // The working folder now holds the name too. It comes first, and the answer is the bare relative
  // name.
  EXPECT_EQ(text(resolve_named_dir("presets", roots())), text("presets"));
  // This first root is not the process's working folder. Until install/assets exists the answer is
  // the bare fallback name; afterwards it is the full path, since the bare name would not lead
  // there.
  AssetSearchRoots elsewhere{tmp_ / "install", std::nullopt};
  EXPECT_EQ(text(resolve_named_dir("assets", elsewhere)), text("assets"));
  make(tmp_, "install/assets");
  EXPECT_EQ(text(resolve_named_dir("assets", elsewhere)), text(tmp_ / "install/assets"));
}

TEST_F(NamedDirLookup, OnlyFoldersCountAndLinksToFoldersDo) {
  if (const char* why = testing::no_symbolic_links()) GTEST_SKIP() << why;
  // A plain file of the right name sits at an earlier candidate and must be passed over. The link
  // made below counts as a folder and is returned under its own name, not its target's.
  tmp_.write("install/bin/assets", "a file, not a folder");
  make(tmp_, "elsewhere/samples");
  fs::create_directory_symlink(tmp_ / "elsewhere/samples", tmp_ / "install/assets");
  EXPECT_EQ(text(resolve_assets_dir(roots())), text(tmp_ / "install/bin/../assets"));
}

TEST_F(NamedDirLookup, NothingFoundGivesTheBareNameAndAnEmptyScan) {
  EXPECT_EQ(text(resolve_assets_dir(roots())), text("assets"));
  EXPECT_EQ(text(resolve_assets_dir(AssetSearchRoots{})), text("assets"));
  // The fallback name need not exist: scanning it gives an empty list, not a failure.
  EXPECT_TRUE(scan_wavs_recursive(resolve_assets_dir(roots())).empty());
}

TEST(AssetsDir, RelativeNameWhenTheWorkingFolderHoldsIt) {
  TempDir tmp;
  fs::create_directory(tmp / "assets");
  ScopedCwd cwd(tmp.path());
  EXPECT_EQ(text(resolve_assets_dir()), text("assets"));
}

// [SECTION] stored sample paths -----------------------------------------------

TEST(ResolveExisting, ReadablePathsStayOrBecomeCanonical) {
  TempDir tmp;
  tmp.write("songs/kick.wav", "");
  ScopedCwd cwd(tmp.path());
  const AssetSearchRoots roots{tmp.path(), std::nullopt};
  // Absolute and readable: unchanged, even when not canonical.
  const fs::path absolute = tmp / "songs/../songs/kick.wav";
  EXPECT_EQ(text(resolve_existing(absolute, roots)), text(absolute));
  // Relative and readable: canonical.
  EXPECT_EQ(text(resolve_existing("songs/./kick.wav", roots)), text(tmp / "songs/kick.wav"));
}

TEST(ResolveExisting, MovedFileIsFoundInTheAssetsFolder) {
  TempDir tmp;
  const fs::path moved = tmp.write("install/assets/kick.wav", "");
  fs::create_directory(tmp / "cwd");
  fs::create_directory(tmp / "install/bin");
  ScopedCwd cwd(tmp / "cwd");
  const AssetSearchRoots roots{tmp / "cwd", tmp / "install" / "bin"};
  // Only the last component, kick.wav, is looked up in the assets folder. Unlike the folder
  // lookup, the answer holds no "..".
  EXPECT_EQ(text(resolve_existing("/old/place/kick.wav", roots)), text(moved));
  EXPECT_EQ(text(resolve_existing("gone/kick.wav", roots)), text(moved));
  // The last component counts even after a trailing separator.
  EXPECT_EQ(text(resolve_existing("/old/place/kick.wav/", roots)), text(moved));
}

TEST(ResolveExisting, UnknownPathsComeBackUnchanged) {
  TempDir tmp;
  // The assets folder exists but lacks snare.wav, so the search has a place to look and still
  // misses.
  fs::create_directories(tmp / "cwd/assets");
  ScopedCwd cwd(tmp / "cwd");
  const AssetSearchRoots roots{tmp / "cwd", std::nullopt};
  EXPECT_EQ(text(resolve_existing("/old/place/snare.wav", roots)), text("/old/place/snare.wav"));
  EXPECT_EQ(text(resolve_existing("snare.wav", roots)), text("snare.wav"));
  // No file name: never answered with the assets folder itself.
  EXPECT_EQ(text(resolve_existing("", roots)), text(""));
  // Joined to the assets folder, ".." or "." would name a folder that exists, so an existence
  // check alone would give a wrong match.
  EXPECT_EQ(text(resolve_existing("/old/place/..", roots)), text("/old/place/.."));
  EXPECT_EQ(text(resolve_existing("gone/.", roots)), text("gone/."));
}

// [SECTION] WAV scanning ------------------------------------------------------

TEST(WavExtension, NameRules) {
  struct Case {
    const char* name;
    bool wav;
  };
  // The extension starts at the last dot and its case is ignored. A single leading dot belongs to
  // the name, so ".wav" has no extension, while "..wav" splits into "." and ".wav" and passes. The
  // last name has an accented letter in UTF-8, which must not match a plain "a".
  const Case cases[] = {
      {"Kick.WAV", true}, {"snare.wav", true},   {"pad.Wav", true},     {"a.txt.wav", true},
      {"..wav", true},    {".x.wav", true},      {"notes.txt", false},  {"loop.wave", false},
      {".wav", false},    {"wav", false},        {"noext", false},      {"a.wa", false},
      {"a.wav.txt", false}, {"a.", false},       {"a.w\xC3\xA1v", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_wav_extension(c.name), c.wav) << c.name;
}

TEST(CollectWavs, FindsWavNamesInEveryFolderDepthAndAppends) {
  TempDir tmp;
  for (const char* name : {"Kick.WAV", "snare.wav", "pad.Wav", "notes.txt", "loop.wave", ".wav",
                           "noext", "x/y/deep.wav"}) {
    tmp.write(std::string("lib/") + name, "");
  }
  fs::create_directory(tmp / "lib/folder.wav");  // a folder is walked, never collected
  tmp.write("lib/folder.wav/inner.wav", "");
  // One entry is present beforehand, to show that the walk appends and does not clear the list.
  std::vector<fs::path> list{"already/there.wav"};
  collect_wavs(tmp / "lib", list);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(text(list.front()), text("already/there.wav"));
  list.erase(list.begin());
  const fs::path lib = tmp / "lib";
  // Both sides are sorted because this test asks for no particular order from collect_wavs; the
  // order of scan_wavs_recursive is checked next.
  EXPECT_EQ(sorted(natives(list)),
            sorted({text(lib / "Kick.WAV"), text(lib / "snare.wav"), text(lib / "pad.Wav"),
                    text(lib / "x/y/deep.wav"), text(lib / "folder.wav/inner.wav")}));
}

TEST(ScanWavs, SortsByComponentSoASubfolderSitsBetweenFiles) {
  TempDir tmp;
  tmp.write("s/c.wav", "");
  tmp.write("s/b/a.wav", "");
  tmp.write("s/a.wav", "");
  tmp.write("s/a-b/x.wav", "");
  const fs::path s = tmp / "s";
  // "a-b" comes before "a.wav" because "-" (0x2D) is lower than "." (0x2E), then come "b" and
  // "c.wav". Listing all files first, or all folders first, would fail here.
  EXPECT_EQ(natives(scan_wavs_recursive(s)),
            (std::vector<std::string>{text(s / "a-b/x.wav"), text(s / "a.wav"),
                                      text(s / "b/a.wav"), text(s / "c.wav")}));
}

TEST(ScanWavs, RelativeFolderGivesCanonicalPathsWithoutDuplicates) {
  if (const char* why = testing::no_symbolic_links()) GTEST_SKIP() << why;
  TempDir tmp;
  tmp.write("assets/drums/kick.wav", "");
  // A second way into the same folder: canonical forms coincide and merge.
  fs::create_directory_symlink("drums", tmp / "assets/drums-link");
  ScopedCwd cwd(tmp.path());
  EXPECT_EQ(natives(scan_wavs_recursive("assets")),
            std::vector<std::string>{text(tmp / "assets/drums/kick.wav")});
  EXPECT_TRUE(scan_wavs_recursive("missing").empty());
}

TEST(ScanWavs, LinksBackToAnEnclosingFolderAreNotWalkedAgain) {
  if (const char* why = testing::no_symbolic_links()) GTEST_SKIP() << why;
  TempDir tmp;
  tmp.write("lib/a.wav", "");
  tmp.write("lib/sub/b.wav", "");
  tmp.write("other/c.wav", "");
  fs::create_directory_symlink("..", tmp / "lib/sub/up");           // back to lib
  fs::create_directory_symlink(".", tmp / "lib/sub/self");          // itself
  fs::create_directory_symlink(tmp / "lib", tmp / "lib/sub/root");  // absolute, back to lib
  fs::create_directory_symlink(tmp / "other", tmp / "lib/sub/side");  // not a loop: walked
  // Neither of these two links ever reaches a real folder, so the walk has to get past them and
  // carry on.
  fs::create_directory_symlink("loop-b", tmp / "lib/loop-a");         // links to each other
  fs::create_directory_symlink("loop-a", tmp / "lib/loop-b");
  const fs::path lib = tmp / "lib";
  // b.wav appears once although up and root both lead back to it. With an absolute starting folder
  // the paths stay as walked, so c.wav is listed under the link name side, not under other.
  EXPECT_EQ(natives(scan_wavs_recursive(lib)),
            (std::vector<std::string>{text(lib / "a.wav"), text(lib / "sub/b.wav"),
                                      text(lib / "sub/side/c.wav")}));
}

TEST(ScanWavs, UnreadableFolderIsSkipped) {
  TempDir tmp;
  testing::open_for_others(tmp.path());
  tmp.write("lib/open/a.wav", "");
  tmp.write("lib/locked/b.wav", "");
  for (const char* dir : {"lib", "lib/open"}) testing::open_for_others(tmp / dir);
  fs::permissions(tmp / "lib/locked", fs::perms::none);
  const fs::path lib = tmp / "lib";
  const std::vector<std::string> expected{text(lib / "open/a.wav")};
  // Root can read a folder whatever its permission bits say, which would make the locked folder
  // look open. An empty verdict means the check could not be run without that privilege, and the
  // test is then skipped.
  const auto verdict = testing::run_without_root_overrides([&] {
    return natives(scan_wavs_recursive(lib)) == expected && scan_wavs_recursive(lib / "locked").empty();
  });
  // Restored before the skip or the check below, since a skip leaves the test at once and the
  // TempDir still has this folder to remove.
  fs::permissions(tmp / "lib/locked", fs::perms::owner_all);
  if (!verdict) GTEST_SKIP() << testing::no_permission_check_reason();
  EXPECT_TRUE(*verdict) << "the locked folder must contribute nothing, the open one its file";
}

}  // namespace
}  // namespace quorindel::platform
