// Clip exports written to a path and into the assets folder.
#include "project/clip_export_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dsp/clip_export.hpp"
#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::project {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::TempDir;

// Each file is compared whole with the encoder's own output. The second clip has one sample
// instead of two, so bytes left over from the longer first file would make the comparison fail.
TEST(ClipExportFiles, WritesAndReplacesTheFile) {
  TempDir dir;
  const fs::path path = dir / "take.wav";
  ASSERT_TRUE(export_wav_mono(std::vector<float>{0.25F, -0.25F}, 44100, path).ok());
  EXPECT_EQ(platform::read_file(path), *dsp::encode_wav_mono16(std::vector<float>{0.25F, -0.25F}, 44100));
  ASSERT_TRUE(export_wav_mono(std::vector<float>{0.5F}, 22050, path).ok());
  EXPECT_EQ(platform::read_file(path), *dsp::encode_wav_mono16(std::vector<float>{0.5F}, 22050));

  // The folder "no" does not exist, so the write must fail rather than create it. rfind with
  // position 0 matches only at the start, which makes it a prefix check.
  const core::Result<void> missing = export_wav_mono(std::vector<float>{0.5F}, 22050, dir / "no" / "such.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Failed to write ", 0), 0U) << missing.error();
  // A sample rate of 0 must fail without leaving a file at the path, not even an empty one.
  const core::Result<void> no_rate = export_wav_mono(std::vector<float>{0.5F}, 0, dir / "zero.wav");
  ASSERT_FALSE(no_rate.ok());
  EXPECT_FALSE(fs::exists(dir / "zero.wav"));
}

TEST(ClipExportFiles, WritesIntoANewAssetsFolderUnderTheWorkingFolder) {
  TempDir dir;
  // Keep this after `dir`: locals are destroyed in reverse order, so it goes while `dir` is still
  // alive.
  ScopedCwd cwd(dir.path());
  const platform::AssetSearchRoots roots{dir.path(), std::nullopt};
  const std::vector<float> clip{0.1F, 0.2F};

  const core::Result<fs::path> written = export_wav_to_assets(clip, 48000, "Snare hit.A", roots);
  ASSERT_TRUE(written.ok()) << written.error();
  // The space and the dot in the name each become an underscore. The returned path is relative to
  // the working folder, so the next check reads the file through `dir` to prove where it landed.
  EXPECT_EQ(*written, fs::path("assets") / "Snare_hit_A.wav");
  EXPECT_EQ(platform::read_file(dir / "assets/Snare_hit_A.wav"), *dsp::encode_wav_mono16(clip, 48000));

  // An empty name is accepted and leaves just the extension as the file name.
  const core::Result<fs::path> unnamed = export_wav_to_assets(clip, 48000, "", roots);
  ASSERT_TRUE(unnamed.ok()) << unnamed.error();
  EXPECT_EQ(unnamed->filename(), ".wav");
  EXPECT_TRUE(fs::is_regular_file(dir / "assets/.wav"));

  // The same name again overwrites.
  ASSERT_TRUE(export_wav_to_assets(std::vector<float>{0.9F}, 48000, "Snare hit.A", roots).ok());
  EXPECT_EQ(platform::read_file(dir / "assets/Snare_hit_A.wav"), *dsp::encode_wav_mono16(std::vector<float>{0.9F}, 48000));
}

TEST(ClipExportFiles, UsesTheAssetsFolderTheLibraryLoadsFrom) {
  // Only "<exe>/../assets" exists: the export lands there, not in the working folder.
  TempDir dir;
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "app/bin");
  fs::create_directories(dir / "app/assets");
  ScopedCwd cwd(dir / "work");
  const platform::AssetSearchRoots roots{dir / "work", dir / "app/bin"};

  const core::Result<fs::path> written = export_wav_to_assets(std::vector<float>{0.5F}, 44100, "kick", roots);
  ASSERT_TRUE(written.ok()) << written.error();
  // Path equality compares the elements as written, so the ".." must still be in the result;
  // "app/assets/kick.wav" would not be equal although it names the same file.
  EXPECT_EQ(*written, dir / "app/bin" / ".." / "assets" / "kick.wav");
  EXPECT_TRUE(fs::is_regular_file(dir / "app/assets/kick.wav"));
  EXPECT_FALSE(fs::exists(dir / "work/assets"));
}

TEST(ClipExportFiles, ReportsAFolderThatCannotBeCreated) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  // A regular file takes the name "assets", so no folder can be made there.
  dir.write("assets", "not a folder");
  const core::Result<fs::path> written =
      export_wav_to_assets(std::vector<float>{0.5F}, 44100, "kick", platform::AssetSearchRoots{dir.path(), std::nullopt});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().rfind("Failed to create assets: ", 0), 0U) << written.error();
}

}  // namespace
}  // namespace quorindel::project
