// WAV export of clips and the assets-folder file names.
#include "dsp/clip_export.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::dsp {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCwd;
using testing::TempDir;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(ClipExport, SampleConversionTruncatesAfterClamping) {
  struct Case {
    float x;
    std::int16_t expected;
  };
  const Case cases[] = {{1.5F, 32767},       {1.0F, 32767},           {-1.0F, -32767},        {-7.0F, -32767},
                        {0.5F, 16383},       {-0.5F, -16383},         {0.49999F / 32767.0F, 0},
                        {-0.99F / 32767.0F, 0}, {1.0F / 32767.0F, 1}, {0.0F, 0},              {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(wav_pcm16_sample(c.x), c.expected) << c.x;
}

TEST(ClipExport, EncodesACanonicalMono16BitFile) {
  const core::Result<std::string> wav = encode_wav_mono16(std::vector<float>{1.5F, -1.0F, 0.5F}, 48000);
  ASSERT_TRUE(wav.ok()) << wav.error();
  const std::string expected = std::string("RIFF") + bytes({42, 0, 0, 0}) + "WAVE" + "fmt " +
                               bytes({16, 0, 0, 0, 1, 0, 1, 0}) + bytes({0x80, 0xBB, 0, 0}) +  // 48000
                               bytes({0x00, 0x77, 0x01, 0x00}) +                              // 96000
                               bytes({2, 0, 16, 0}) + "data" + bytes({6, 0, 0, 0}) +
                               bytes({0xFF, 0x7F, 0x01, 0x80, 0xFF, 0x3F});
  EXPECT_EQ(*wav, expected);

  const core::Result<std::string> empty = encode_wav_mono16({}, 44100);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 44U);
  EXPECT_EQ(empty->substr(4, 4), bytes({36, 0, 0, 0}));
  EXPECT_EQ(empty->substr(40, 4), bytes({0, 0, 0, 0}));

  const core::Result<std::string> no_rate = encode_wav_mono16(std::vector<float>{0.1F}, 0);
  ASSERT_FALSE(no_rate.ok());
  EXPECT_EQ(no_rate.error(), "Cannot write a WAV file at a sample rate of 0 Hz");
}

TEST(ClipExport, WritesAndReplacesTheFile) {
  TempDir dir;
  const fs::path path = dir / "take.wav";
  ASSERT_TRUE(export_wav_mono(std::vector<float>{0.25F, -0.25F}, 44100, path).ok());
  EXPECT_EQ(platform::read_file(path), *encode_wav_mono16(std::vector<float>{0.25F, -0.25F}, 44100));
  ASSERT_TRUE(export_wav_mono(std::vector<float>{0.5F}, 22050, path).ok());
  EXPECT_EQ(platform::read_file(path), *encode_wav_mono16(std::vector<float>{0.5F}, 22050));

  const core::Result<void> missing = export_wav_mono(std::vector<float>{0.5F}, 22050, dir / "no" / "such.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Failed to write ", 0), 0U) << missing.error();
  const core::Result<void> no_rate = export_wav_mono(std::vector<float>{0.5F}, 0, dir / "zero.wav");
  ASSERT_FALSE(no_rate.ok());
  EXPECT_FALSE(fs::exists(dir / "zero.wav"));
}

TEST(ClipExport, SanitisesNamesCharacterByCharacter) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"Snare hit.A", "Snare_hit_A"},
      {"", ""},
      {"kick-01_Z", "kick-01_Z"},
      {"a/b\\c:d", "a_b_c_d"},
      {"../up", "___up"},
      {"Caf\xC3\xA9", "Caf_"},              // one character, two bytes
      {"\xE6\x97\xA5\xE6\x9C\xAC", "__"},   // two characters, six bytes
      {"\xF0\x9F\xA5\x81 loop", "__loop"},  // a four-byte character and a space
      {"a\xFF" "b", "a_b"},                 // a stray byte counts as one
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_clip_name(c.name), c.expected) << c.name;
}

TEST(ClipExport, WritesIntoANewAssetsFolderUnderTheWorkingFolder) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  const platform::AssetSearchRoots roots{dir.path(), std::nullopt};
  const std::vector<float> clip{0.1F, 0.2F};

  const core::Result<fs::path> written = export_wav_to_assets(clip, 48000, "Snare hit.A", roots);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, fs::path("assets") / "Snare_hit_A.wav");
  EXPECT_EQ(platform::read_file(dir / "assets/Snare_hit_A.wav"), *encode_wav_mono16(clip, 48000));

  const core::Result<fs::path> unnamed = export_wav_to_assets(clip, 48000, "", roots);
  ASSERT_TRUE(unnamed.ok()) << unnamed.error();
  EXPECT_EQ(unnamed->filename(), ".wav");
  EXPECT_TRUE(fs::is_regular_file(dir / "assets/.wav"));

  // The same name again overwrites.
  ASSERT_TRUE(export_wav_to_assets(std::vector<float>{0.9F}, 48000, "Snare hit.A", roots).ok());
  EXPECT_EQ(platform::read_file(dir / "assets/Snare_hit_A.wav"), *encode_wav_mono16(std::vector<float>{0.9F}, 48000));
}

TEST(ClipExport, UsesTheAssetsFolderTheLibraryLoadsFrom) {
  // Only "<exe>/../assets" exists: the export lands there, not in the working folder.
  TempDir dir;
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "app/bin");
  fs::create_directories(dir / "app/assets");
  ScopedCwd cwd(dir / "work");
  const platform::AssetSearchRoots roots{dir / "work", dir / "app/bin"};

  const core::Result<fs::path> written = export_wav_to_assets(std::vector<float>{0.5F}, 44100, "kick", roots);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, dir / "app/bin" / ".." / "assets" / "kick.wav");
  EXPECT_TRUE(fs::is_regular_file(dir / "app/assets/kick.wav"));
  EXPECT_FALSE(fs::exists(dir / "work/assets"));
}

TEST(ClipExport, ReportsAFolderThatCannotBeCreated) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  dir.write("assets", "not a folder");
  const core::Result<fs::path> written =
      export_wav_to_assets(std::vector<float>{0.5F}, 44100, "kick", platform::AssetSearchRoots{dir.path(), std::nullopt});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().rfind("Failed to create assets: ", 0), 0U) << written.error();
}

}  // namespace
}  // namespace quorindel::dsp
