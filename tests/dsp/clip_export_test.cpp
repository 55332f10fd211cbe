// WAV export of clips and the assets-folder file names.
#include "dsp/clip_export.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>


namespace quorindel::dsp {
namespace {

// Takes the bytes as ints so that NULs and values above 0x7F can be listed plainly; a literal with
// NULs inside would be cut short when turned into a std::string.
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
  // Truncation goes toward zero on both sides: 0.5 * 32767 = 16383.5 gives 16383, and -0.5 gives
  // -16383. Clamping comes first, so -7.0 lands on -32767, the same as -1.0, and not on -32768.
  const Case cases[] = {{1.5F, 32767},       {1.0F, 32767},           {-1.0F, -32767},        {-7.0F, -32767},
                        {0.5F, 16383},       {-0.5F, -16383},         {0.49999F / 32767.0F, 0},
                        {-0.99F / 32767.0F, 0}, {1.0F / 32767.0F, 1}, {0.0F, 0},              {std::nanf(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(wav_pcm16_sample(c.x), c.expected) << c.x;
}

TEST(ClipExport, EncodesACanonicalMono16BitFile) {
  const core::Result<std::string> wav = encode_wav_mono16(std::vector<float>{1.5F, -1.0F, 0.5F}, 48000);
  ASSERT_TRUE(wav.ok()) << wav.error();
  // The RIFF size counts what follows it: 36 header bytes plus 3 samples of 2 bytes make 42.
  // Numbers are little-endian, so 0x80 0xBB is 0xBB80 = 48000, and the last row reads 32767,
  // -32767 and 16383.
  const std::string expected = std::string("RIFF") + bytes({42, 0, 0, 0}) + "WAVE" + "fmt " +
                               bytes({16, 0, 0, 0, 1, 0, 1, 0}) + bytes({0x80, 0xBB, 0, 0}) +  // 48000
                               bytes({0x00, 0x77, 0x01, 0x00}) +                              // 96000
                               bytes({2, 0, 16, 0}) + "data" + bytes({6, 0, 0, 0}) +
                               bytes({0xFF, 0x7F, 0x01, 0x80, 0xFF, 0x3F});
  EXPECT_EQ(*wav, expected);

  // No samples is not an error: the result is the bare 44-byte header, with 36 as the RIFF size
  // and 0 as the data length.
  const core::Result<std::string> empty = encode_wav_mono16({}, 44100);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 44U);
  EXPECT_EQ(empty->substr(4, 4), bytes({36, 0, 0, 0}));
  EXPECT_EQ(empty->substr(40, 4), bytes({0, 0, 0, 0}));

  const core::Result<std::string> no_rate = encode_wav_mono16(std::vector<float>{0.1F}, 0);
  ASSERT_FALSE(no_rate.ok());
  EXPECT_EQ(no_rate.error(), "Cannot write a WAV file at a sample rate of 0 Hz");
}

TEST(ClipExport, SanitisesNamesCharacterByCharacter) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // Letters, digits, '-' and '_' pass; the other characters here each become one '_'. Different
  // names can therefore meet: "a/b" and "a_b" would both give "a_b".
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

}  // namespace
}  // namespace quorindel::dsp
