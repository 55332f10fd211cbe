// load_wav on WAV files built in code: every accepted encoding against its
// exact conversion, and every refusal against its exact message.
#include "audio/wav_loader.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wav_fixture.hpp"
#include "platform/paths.hpp"
#include "support/sound_file.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::audio {
namespace {

using namespace std::string_literals;

using testing::f32;
using testing::pcm16;
using testing::pcm24;
using testing::pcm32;
using testing::pcm8;
using testing::TempDir;
using testing::wav_file;
using testing::WavFormat;

// Builds a plain header: `extensible` and `valid_bits` keep the fixture's defaults, so a case that
// needs the extensible form sets them on the returned value.
WavFormat format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 48000) {
  WavFormat f;
  f.tag = tag;
  f.channels = channels;
  f.bits = bits;
  f.rate = rate;
  return f;
}

// One readable file. `samples` is the expected mono output, one value per frame after averaging,
// and `name` serves both as the file stem and as the test suffix, so the loaded name can be
// checked against it.
struct Accepted {
  const char* name;
  std::string bytes;
  std::vector<float> samples;
  std::uint32_t rate;
};

// Expected values are compared with ==, so they are written as quotients that float holds exactly.
// Signed samples divide by 2^15, 2^23 or 2^31 according to width, while 8-bit data is unsigned
// around 0x80: 0xFF gives (255 - 128) / 128. The 32-bit maximum is expected as 1.0f because
// 2147483647 / 2^31 needs more than float's 24 significant bits and rounds up.
std::vector<Accepted> accepted_cases() {
  // With `extensible` set, the fixture writes 0xFFFE as the format tag and moves the real tag to
  // the sub-format field, so these two cases pass only if the loader looks there. `valid_bits`
  // stays 0, which makes the fixture repeat the container width.
  WavFormat ext24 = format(1, 2, 24);
  ext24.extensible = true;
  WavFormat extf = format(3, 1, 32);
  extf.extensible = true;
  return {
      {"u8_mono", wav_file(format(1, 1, 8), pcm8({0x80, 0x00, 0xFF, 0x81})), {0.0f, -1.0f, 127.0f / 128, 1.0f / 128}, 48000},
      {"s16_mono", wav_file(format(1, 1, 16, 22050), pcm16({32767, -32768, 1})),
       {32767.0f / 32768, -1.0f, 1.0f / 32768}, 22050},
      // (32767 - 32768) / 2 * 2^-15
      {"s16_stereo", wav_file(format(1, 2, 16), pcm16({32767, -32768})), {-0.0000152587890625f}, 48000},
      {"s24_mono", wav_file(format(1, 1, 24), pcm24({0x7FFFFF, -0x800000, 1})),
       {8388607.0f / 8388608, -1.0f, 1.0f / 8388608}, 48000},
      {"s32_mono", wav_file(format(1, 1, 32), pcm32({2147483647, -2147483647 - 1, 1, 1 << 16})),
       {1.0f, -1.0f, std::ldexp(1.0f, -31), std::ldexp(1.0f, -15)}, 48000},
      {"f32_unclamped", wav_file(format(3, 1, 32, 96000), f32({1.5f, -3.0f, 0.25f})), {1.5f, -3.0f, 0.25f}, 96000},
      {"f32_stereo_average", wav_file(format(3, 2, 32), f32({0.5f, 0.25f, -1.0f, 2.0f})), {0.375f, 0.5f}, 48000},
      {"extensible_s24_stereo", wav_file(ext24, pcm24({0x400000, 0x400000, -0x800000, 0})), {0.5f, -0.5f}, 48000},
      {"extensible_float", wav_file(extf, f32({0.125f})), {0.125f}, 48000},
      // Seven 16-bit samples in three channels: two frames and a last group of
      // one sample, still divided by 3.
      {"three_channels_partial_frame",
       wav_file(format(1, 3, 16), pcm16({3 * 1024, 0, 0, 0, 3 * 2048, 0, 3 * 4096})),
       {1024.0f / 32768, 2048.0f / 32768, 4096.0f / 32768}, 48000},
      // Other chunks before and after fmt, one of odd size with its pad byte.
      {"foreign_chunks",
       [] {
         // Put together by hand because `wav_file` places extra chunks only after fmt. "abc" has a
         // size field of 3 but takes 4 bytes with its padding; a reader that steps by the size
         // field alone would land one byte early and miss the fmt chunk.
         std::string body = "WAVE" + testing::chunk("LIST", "abc") + testing::chunk("fmt ", testing::fmt_body(format(1, 1, 16))) +
                            testing::chunk("fact", "wxyz") + testing::chunk("data", pcm16({16384}));
         // The RIFF size counts from "WAVE" to the end, which is the file size less the 8 bytes of
         // tag and size.
         return "RIFF" + testing::le_bytes(body.size(), 4) + body;
       }(),
       {0.5f}, 48000},
      // A trailing byte less than one sample is ignored.
      {"stray_trailing_byte", wav_file(format(1, 1, 16), pcm16({-16384}) + "\x01"), {-0.5f}, 48000},
  };
}

class WavAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(WavAccepted, ConvertsExactlyAndAveragesChannels) {
  const Accepted& c = GetParam();
  TempDir dir;
  const auto path = dir.write(std::string(c.name) + ".wav", c.bytes);
  const auto s = load_wav(path);
  // Fatal, because the checks below dereference the result and there is no sample to look at after
  // a refusal.
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->name, c.name);
  EXPECT_EQ(s->sample_rate, c.rate);
  // One channel is expected even for the stereo and three-channel cases, since the loader averages
  // each frame down to a single value.
  EXPECT_EQ(s->channels, 1);
  // Fatal as well: the loop indexes the loaded data by the expected count, so a shorter result
  // would be read out of range.
  ASSERT_EQ(s->frames(), c.samples.size());
  for (std::size_t i = 0; i < c.samples.size(); ++i) EXPECT_EQ((*s->data)[i], c.samples[i]) << "sample " << i;
}

// Test names come from the case instead of an index. gtest wants these suffixes unique and made of
// letters, digits and underscores, which limits what a new case may be called.
INSTANTIATE_TEST_SUITE_P(Formats, WavAccepted, ::testing::ValuesIn(accepted_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// One file that must be turned down, with the whole message and not just a part of it.
struct Refused {
  const char* name;
  std::string bytes;
  // "{}" stands for the path.
  std::string message;
};

// Fills in the path when the test runs, because the temporary folder is not known when the table
// is built. A pattern without "{}" comes back unchanged, which the `data_cut_short` case relies
// on.
std::string with_path(const std::string& pattern, const std::string& path) {
  std::string out = pattern;
  // The search resumes behind the inserted path, so a path that itself contains "{}" is not
  // expanded again and the loop ends.
  for (std::size_t at = out.find("{}"); at != std::string::npos; at = out.find("{}", at + path.size())) {
    out.replace(at, 2, path);
  }
  return out;
}

// Each case breaks one thing in an otherwise plausible file, so that the message can be tied to
// that one cause. Literals with zero bytes carry the `s` suffix, which keeps their full length;
// converted from a plain literal, the string would end at the first zero.
std::vector<Refused> refused_cases() {
  // A 24-bit container that declares 20 valid bits. The expected message names 20, so the valid
  // bits decide here and not the container width, which alone would be readable.
  WavFormat ext20 = format(1, 1, 24);
  ext20.extensible = true;
  ext20.valid_bits = 20;
  std::string truncated = wav_file(format(1, 1, 16), pcm16({1, 2, 3, 4}));
  // Four 16-bit samples make 8 data bytes; dropping 3 leaves the 5 that the message reports. The
  // size fields are left as they were and still claim the full length.
  truncated.resize(truncated.size() - 3);
  // The size is 4 bytes for "WAVE" plus 24 for the fmt chunk: an 8-byte chunk header and a 16-byte
  // body.
  std::string no_data = "RIFF" + testing::le_bytes(4 + 24, 4) + "WAVE" + testing::chunk("fmt ", testing::fmt_body(format(1, 1, 16)));
  std::string data_first = "WAVE" + testing::chunk("data", pcm16({1})) + testing::chunk("fmt ", testing::fmt_body(format(1, 1, 16)));
  data_first = "RIFF" + testing::le_bytes(data_first.size(), 4) + data_first;
  // 72 bytes: the probe counted frames in the first data chunk while the
  // decoder read the second.
  std::string two_data = "WAVE" + testing::chunk("fmt ", testing::fmt_body(format(1, 1, 16))) +
                         testing::chunk("data", pcm16({1, 2, 3, 4, 5})) + testing::chunk("data", pcm16({9, 9, 9, 9, 9}));
  two_data = "RIFF" + testing::le_bytes(two_data.size(), 4) + two_data;
  // A chunk whose size field says `size` while only the four bytes "INFO" follow. It is passed as
  // `extra` and so sits before the data chunk. 0xFFFFFFFF is the largest value the field can hold,
  // where an end offset computed in 32 bits would wrap round and seem to fit.
  const auto claiming = [](std::uint32_t size) { return "LIST" + testing::le_bytes(size, 4) + "INFO"; };
  return {
      {"two_data_chunks", two_data, "Cannot open WAV {}: malformed file: a second data chunk"},
      {"chunk_larger_than_file", wav_file(format(1, 1, 16), pcm16({1}), claiming(1000000)),
       "Cannot open WAV {}: malformed file: the 'LIST' chunk (1000000 bytes) runs past the end of the file"},
      {"chunk_of_4_gib", wav_file(format(1, 1, 16), pcm16({1}), claiming(0xFFFFFFFFu)),
       "Cannot open WAV {}: malformed file: the 'LIST' chunk (4294967295 bytes) runs past the end of the file"},
      // 4096 frames x 65535 channels x 4 bytes would be a gigabyte of block buffer.
      {"too_many_channels", wav_file(format(1, 65535, 16), pcm16({1, 2})),
       "Cannot open WAV {}: too many channels (65535; at most 1024 are read)"},
      {"not_riff", "hello, this is not audio", "Cannot open WAV {}: no RIFF tag found"},
      {"aiff", "FORM\x00\x00\x00\x04" "AIFF"s, "Cannot open WAV {}: no RIFF tag found"},
      {"riff_not_wave", "RIFF\x04\x00\x00\x00" "AVI "s, "Cannot open WAV {}: no WAVE tag found"},
      {"float64", wav_file(format(3, 1, 64), std::string(16, '\0')),
       "Cannot open WAV {}: unsupported float width (64-bit); only 32-bit float is read"},
      {"float16", wav_file(format(3, 1, 16), std::string(4, '\0')),
       "Cannot open WAV {}: unsupported float width (16-bit); only 32-bit float is read"},
      {"mulaw", wav_file(format(7, 1, 8), "\x01\x02"), "Cannot open WAV {}: unsupported format tag 0x0007"},
      {"adpcm", wav_file(format(2, 1, 4), "\x01\x02"), "Cannot open WAV {}: unsupported format tag 0x0002"},
      {"zero_channels", wav_file(format(1, 0, 16), pcm16({1})), "Cannot open WAV {}: malformed fmt chunk: zero channels"},
      {"no_data_chunk", no_data, "Cannot open WAV {}: no data chunk found"},
      {"data_before_fmt", data_first, "Cannot open WAV {}: no fmt chunk found before the data chunk"},
      {"pcm12", wav_file(format(1, 1, 12), pcm16({16})),
       "Unsupported WAV bit depth (12-bit) in {} — use 8/16/24/32-bit PCM or float"},
      {"pcm20_extensible", wav_file(ext20, pcm24({16})),
       "Unsupported WAV bit depth (20-bit) in {} — use 8/16/24/32-bit PCM or float"},
      {"pcm64", wav_file(format(1, 1, 64), std::string(8, '\0')),
       "Unsupported WAV bit depth (64-bit) in {} — use 8/16/24/32-bit PCM or float"},
      {"empty_data", wav_file(format(1, 2, 16), ""), "WAV file is empty (no samples): {}"},
      // The reader's text alone, without the path.
      {"data_cut_short", truncated, "unexpected end of file: the data chunk holds 8 bytes but only 5 are present"},
  };
}

class WavRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(WavRefused, GivesTheExactMessage) {
  const Refused& c = GetParam();
  TempDir dir;
  const auto path = dir.write(std::string(c.name) + ".wav", c.bytes);
  const auto s = load_wav(path);
  // Fatal, so that the error text is read only when there is one.
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), with_path(c.message, path.string()));
}

INSTANTIATE_TEST_SUITE_P(Formats, WavRefused, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Chunks after the data chunk are skipped, one running past the end of the
// file included; the most channels read is 1024.
TEST(WavLoad, TrailingChunksAndManyChannels) {
  TempDir dir;
  const std::string trailing = wav_file(format(1, 1, 16), pcm16({16384, -16384}));
  // The LIST body has 7 bytes and therefore a pad byte. The "junk" header after it claims 999
  // bytes with nothing behind it; the same overrun before the data chunk is refused in the table
  // above.
  std::string with_chunks = trailing + testing::chunk("LIST", "INFOabc") + "junk" + testing::le_bytes(999, 4);
  // Bytes 4 to 7 hold the RIFF size, which still describes the file without the appended chunks.
  // It is rewritten so that the new chunks lie inside the RIFF body.
  with_chunks.replace(4, 4, testing::le_bytes(with_chunks.size() - 8, 4));
  const auto loaded = load_wav(dir.write("trailing.wav", with_chunks));
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded->data, (std::vector<float>{0.5f, -0.5f}));

  std::string frame;
  // 0x4000 is 16384, or 0.5, and 0xC000 is -16384, or -0.5. The 512 pairs cancel exactly, so a
  // whole frame averages to 0.
  for (int c = 0; c < 1024; ++c) frame += testing::le_bytes(c % 2 == 0 ? 0x4000 : 0xC000, 2);
  // The same frame twice gives two output samples. 1024 channels is the upper limit itself, which
  // must still load.
  const auto wide = load_wav(dir.write("wide.wav", wav_file(format(1, 1024, 16), frame + frame)));
  ASSERT_TRUE(wide.ok()) << wide.error();
  EXPECT_EQ(*wide->data, (std::vector<float>{0.0f, 0.0f}));
}

TEST(WavLoad, MissingPathAndFolderHaveTheirOwnMessages) {
  TempDir dir;
  // This only forms a path; no file is created there.
  const auto missing = dir / "gone.wav";
  EXPECT_EQ(load_wav(missing).error(),
            "Audio file not found: " + missing.string() + " — check the path or use Assets → Rescan");
  EXPECT_EQ(load_wav(dir.path()).error(), "Cannot open WAV " + dir.path().string() + ": Is a directory");
}

// Files written by libsndfile itself read back with the same values.
TEST(WavLoad, ReadsWhatLibsndfileWrites) {
  TempDir dir;
  struct Case {
    int format;
    int channels;
  };
  // WAVEX is libsndfile's extensible header, so both header forms are read back, along with 8, 16
  // and 24-bit PCM and 32-bit float.
  for (const Case c : {Case{SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2}, Case{SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 4},
                       Case{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1}, Case{SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1}}) {
    // The format number in the name gives each round its own file inside the shared folder.
    const auto path = dir / ("written_" + std::to_string(c.format) + ".wav");
    // When opening for writing, libsndfile takes the rate, channel count and format from this
    // struct, so they must be set before the call.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = c.channels;
    info.format = c.format;
    SNDFILE* out = testing::open_sound_file(path, SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    // Every channel holds the same value: the average is that value.
    const std::vector<int> values{0, 1 << 30, -(1 << 30), 3 << 28};
    // Integers are passed at full 32-bit scale: 1 << 30 is 2^30 / 2^31 = 0.5, and 3 << 28 is
    // 0.375. These values survive even the 8-bit format unrounded (0.375 * 128 = 48), so exact
    // comparison works for each format.
    const auto count = static_cast<sf_count_t>(values.size());
    if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
      const std::vector<float> floats{0.0f, 0.5f, -0.5f, 0.375f};
      ASSERT_EQ(sf_writef_float(out, floats.data(), count), count);
    } else {
      std::vector<int> frames;
      for (int v : values)
        for (int ch = 0; ch < c.channels; ++ch) frames.push_back(v);
      // The count is in frames, not single values; the buffer holds `count * channels` integers.
      ASSERT_EQ(sf_writef_int(out, frames.data(), count), count);
    }
    // Closing completes the header and flushes the data, so it has to come before the load.
    sf_close(out);
    const auto s = load_wav(path);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->sample_rate, 44100u);
    const std::vector<float> expected{0.0f, 0.5f, -0.5f, 0.375f};
    EXPECT_EQ(*s->data, expected) << "format " << c.format;
  }
}

TEST(WavLoad, DecoderRefusalsKeepTheOpenForm) {
  TempDir dir;
  WavFormat f = format(1, 2000, 16);  // more channels than the decoder takes
  // 8000 bytes are two full frames of 2000 16-bit samples, so the data is complete and the channel
  // count is what stands out.
  const auto path = dir.write("wide.wav", wav_file(f, std::string(8000, '\0')));
  const std::string prefix = "Cannot open WAV " + path.string() + ": ";
  const std::string error = load_wav(path).error();
  // `rfind` with position 0 can match only at the start, which makes this a prefix test. The text
  // after the prefix is left open and must merely not be empty.
  EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  EXPECT_GT(error.size(), prefix.size());
}

TEST(WavLoad, DoubleFloatWrittenByLibsndfileIsRefused) {
  TempDir dir;
  const auto path = dir / "double.wav";
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
  // A well-formed file from a real writer, as a counterpart to the hand-built `float64` case: the
  // sample width is the only reason to refuse it.
  SNDFILE* out = testing::open_sound_file(path, SFM_WRITE, &info);
  ASSERT_NE(out, nullptr);
  const double v[2] = {0.5, 0.25};
  sf_writef_double(out, v, 2);
  sf_close(out);
  EXPECT_EQ(load_wav(path).error(),
            "Cannot open WAV " + path.string() + ": unsupported float width (64-bit); only 32-bit float is read");
}

TEST(WavLoad, NameIsTheFileStem) {
  TempDir dir;
  const auto path = dir.write("sub/Kick Drum.v2.WAV", wav_file(format(1, 1, 16), pcm16({1})));
  // Only the last extension is cut, here in upper case; ".v2" stays in the name.
  EXPECT_EQ(load_wav(path)->name, "Kick Drum.v2");
  // Names are UTF-8 text on every system; what in a name is not valid text
  // becomes U+FFFD.
  const auto drums = dir.path() / platform::path_from_utf8("\xE3\x83\x89\xE3\x83\xA9\xE3\x83\xA0.wav");
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // the load below. Binary mode keeps the bytes from being translated as text on Windows.
  std::ofstream(drums, std::ios::binary) << wav_file(format(1, 1, 16), pcm16({1}));
  EXPECT_EQ(load_wav(drums)->name, "\xE3\x83\x89\xE3\x83\xA9\xE3\x83\xA0");
#ifndef _WIN32  // (Windows: an unpaired surrogate, which Wine's file system cannot hold)
  // 0xE9 opens a three-byte UTF-8 sequence, but "n" cannot continue it, so that one byte is
  // replaced and "name" stays whole.
  const auto odd = dir.write("bad\xE9name.wav", wav_file(format(1, 1, 16), pcm16({1})));
  EXPECT_EQ(load_wav(odd)->name, "bad\xEF\xBF\xBDname");
#endif
}

TEST(WavLoad, SampleNameForPath) {
  // A leading dot does not start an extension, so ".hidden" stays as it is. Trailing separators
  // and "." are skipped to reach the last real component, and paths that leave none, such as "",
  // "/" and "..", give "sample".
  const std::pair<const char*, const char*> cases[] = {
      {"drums/kick.wav", "kick"}, {"kick", "kick"},        {".hidden", ".hidden"}, {"a/b.tar.wav", "b.tar"},
      {"loop.", "loop"},          {"dir/snare.wav/", "snare"}, {"", "sample"},      {"/", "sample"},
      {"a/..", "sample"},         {"..", "sample"},         {"a/b/.", "b"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(sample_name_for_path(path), name) << path;
}

}  // namespace
}  // namespace quorindel::audio
