// The sample record, the append-only library, its shared form and loading a
// folder of WAV files.
#include "audio/sample_library.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "audio/wav_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::audio {
namespace {

using model::Sample;

TEST(Sample, FromMonoOwnsSharedDataWithOneChannel) {
  const Sample s = Sample::from_mono("kick", {0.5f, -0.25f}, 44100);
  EXPECT_EQ(s.name, "kick");
  EXPECT_EQ(s.frames(), 2u);
  EXPECT_EQ(s.view()[1], -0.25f);
  EXPECT_EQ(s.sample_rate, 44100u);
  EXPECT_EQ(s.channels, 1);
  const Sample copy = s;  // a copy shares the buffer
  EXPECT_EQ(copy.data.get(), s.data.get());
  const Sample empty;
  ASSERT_NE(empty.data, nullptr);
  EXPECT_EQ(empty.frames(), 0u);
}

TEST(SampleLibrary, IdsAreIndicesAndStayValid) {
  SampleLibrary lib;
  for (int i = 0; i < 12; ++i) {
    std::string name = "s";  // appended: GCC 12 warns falsely about "s" + text
    name += std::to_string(i);
    EXPECT_EQ(lib.add(Sample::from_mono(name, {}, 48000)), i);
  }
  EXPECT_EQ(lib.add(Sample::from_mono("thirteenth", {1.0f}, 48000)), 12u);
  ASSERT_EQ(lib.size(), 13u);
  EXPECT_EQ(lib.find(3)->name, "s3");
  EXPECT_EQ(lib.find(12)->name, "thirteenth");
  EXPECT_EQ(lib.find(13), nullptr);
  EXPECT_EQ(lib.samples()[7].name, "s7");
}

TEST(SharedSampleLibrary, CopySharesDataAndWritersExcludeReaders) {
  SharedSampleLibrary shared;
  EXPECT_EQ(shared.add(Sample::from_mono("a", {0.1f}, 48000)), 0u);
  const SampleLibrary copy = shared.copy();
  EXPECT_EQ(copy.find(0)->data.get(), shared.read()->find(0)->data.get());
  {
    auto writer = shared.write();
    EXPECT_EQ(writer->add(Sample::from_mono("b", {}, 48000)), 1u);
    // A reader on another thread cannot get in while the writer holds the lock.
    bool got = true;
    std::thread([&] { got = shared.try_read().has_value(); }).join();
    EXPECT_FALSE(got);
  }
  {
    auto r1 = shared.read();
    auto r2 = shared.try_read();  // readers share
    ASSERT_TRUE(r2.has_value());
    EXPECT_EQ((*r2)->size(), 2u);
  }
  EXPECT_EQ(copy.size(), 1u);  // the copy does not see later additions
}

TEST(SampleLibrary, LoadsEveryReadableWavBelowAFolderInPathOrder) {
  testing::TempDir dir;
  testing::WavFormat f;
  const std::string good = testing::wav_file(f, testing::pcm16({16384}));
  dir.write("b.wav", good);
  dir.write("a/z.WAV", good);
  dir.write("a/broken.wav", "not a wav");
  dir.write("c.txt", good);
  dir.write("A0.Wav", good);
  const SampleLibrary lib = SampleLibrary::load_samples_from_dir(dir.path());
  ASSERT_EQ(lib.size(), 3u);
  EXPECT_EQ(lib.find(0)->name, "A0");
  EXPECT_EQ(lib.find(1)->name, "z");
  EXPECT_EQ(lib.find(2)->name, "b");
  EXPECT_EQ(lib.find(2)->view()[0], 0.5f);
  EXPECT_TRUE(SampleLibrary::load_samples_from_dir(dir / "missing").empty());
}

TEST(SampleLibrary, FileSamplesCarryTheirCanonicalPathAndAreFoundByIt) {
  testing::TempDir dir;
  testing::WavFormat f;
  dir.write("kit/kick.wav", testing::wav_file(f, testing::pcm16({16384})));
  dir.write("kit/snare.wav", testing::wav_file(f, testing::pcm16({-16384})));
  // Loaded through a path with "." and ".." in it, the sample still knows its file.
  const SampleLibrary lib = SampleLibrary::load_samples_from_dir(dir / "kit/../kit/.");
  ASSERT_EQ(lib.size(), 2u);
  const std::filesystem::path snare = std::filesystem::canonical(dir / "kit/snare.wav");
  EXPECT_EQ(lib.find(1)->source_path, snare);
  EXPECT_EQ(lib.find_source(snare), 1u);
  EXPECT_EQ(lib.find_source(dir / "kit/none.wav"), std::nullopt);

  auto loaded = load_sample_file(dir / "kit/./kick.wav");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->source_path, std::filesystem::canonical(dir / "kit/kick.wav"));
  EXPECT_FALSE(load_sample_file(dir / "kit/none.wav").ok());
  // Audio made in the program has no file, and no library position is "no sample".
  EXPECT_FALSE(Sample::from_mono("take", {0.1f}, 48000).source_path);
  EXPECT_EQ(lib.find(model::kNoSample), nullptr);
}

}  // namespace
}  // namespace quorindel::audio
