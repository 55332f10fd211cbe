// AudioSettings: defaults, reading rules (object and array form) and the JSON
// value projects carry.
#include "model/audio_settings.hpp"

#include <gtest/gtest.h>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

// Pins how audio settings are read from JSON and written back. Text goes through this helper,
// which yields a whole record or an error, and a rejected value is not replaced by a default.
// Objects may omit keys, while arrays assign values by position. Written values name each field,
// so reading them back does not depend on the defaults.
core::Result<AudioSettings> read(std::string_view text) { return core::parse_json_as<AudioSettings>(text); }

TEST(AudioSettings, DefaultRecord) {
  const AudioSettings s;
  EXPECT_TRUE(s.auto_select_devices);
  EXPECT_FALSE(s.output_device || s.input_device);
  EXPECT_EQ(s.sample_rate, 48000u);
  EXPECT_EQ(s.buffer_latency, BufferLatency::Medium);
  EXPECT_EQ(s.channel_mode, ChannelMode::Stereo);
  EXPECT_FALSE(s.save_with_project);
}

TEST(AudioSettings, MissingKeysTakeTheReadingDefaultsWithLowLatency) {
  const auto empty = read("{}");
  ASSERT_TRUE(empty.ok()) << empty.error();
  // A fresh record has Medium latency, but a missing key reads as Low. The two defaults differ, so
  // the expected record needs this one override.
  AudioSettings expected;
  expected.buffer_latency = BufferLatency::Low;
  EXPECT_EQ(*empty, expected);

  // An unknown key is skipped together with its nested value, and the known keys beside it still
  // count.
  const auto rate = read(R"({"sample_rate": 44100, "whatever": {"nested": [1, 2]}})");
  ASSERT_TRUE(rate.ok()) << rate.error();
  EXPECT_EQ(rate->sample_rate, 44100u);

  const auto full = read(R"({"auto_select_devices": false, "output_device": "hw:1", "input_device": null,
      "sample_rate": 96000, "buffer_latency": "High", "channel_mode": "Mono", "save_with_project": true})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_FALSE(full->auto_select_devices);
  EXPECT_EQ(full->output_device, "hw:1");
  EXPECT_FALSE(full->input_device);
  EXPECT_EQ(full->buffer_latency, BufferLatency::High);
  EXPECT_EQ(full->channel_mode, ChannelMode::Mono);
  EXPECT_TRUE(full->save_with_project);
}

TEST(AudioSettings, ArrayFormHoldsThreeToSevenValues) {
  // The fourth position is the sample rate. The three values left off the end take the same
  // defaults as missing keys, so latency is Low here too.
  const auto four = read("[true, null, null, 96000]");
  ASSERT_TRUE(four.ok()) << four.error();
  EXPECT_EQ(four->sample_rate, 96000u);
  EXPECT_EQ(four->buffer_latency, BufferLatency::Low);
  EXPECT_EQ(four->channel_mode, ChannelMode::Stereo);
  EXPECT_FALSE(four->save_with_project);
  EXPECT_TRUE(read("[false, \"a\", \"b\"]").ok());
  EXPECT_TRUE(read(R"([true, null, null, 1, "High", "Mono", true])").ok());
  EXPECT_FALSE(read("[true, null]").ok());
  EXPECT_FALSE(read("[]").ok());
  EXPECT_FALSE(read(R"([true, null, null, 1, "High", "Mono", true, 0])").ok());
}

TEST(AudioSettings, AnyBadValueFailsTheRecord) {
  // Each text breaks one rule: exact spelling and case of names, JSON type, unsigned 32-bit range
  // (4294967296 is 2^32), no fraction even in 44100.0, no repeated key, nothing but white space
  // after the value.
  const char* bad[] = {
      R"({"buffer_latency": "Huge"})",
      R"({"buffer_latency": "low"})",
      R"({"channel_mode": 1})",
      R"({"sample_rate": "44100"})",
      R"({"sample_rate": -1})",
      R"({"sample_rate": 4294967296})",
      R"({"sample_rate": 44100.0})",
      R"({"auto_select_devices": 1})",
      R"({"output_device": 3})",
      R"({"sample_rate": 44100, "sample_rate": 48000})",
      R"({"sample_rate": 44100} {})",
      R"({"sample_rate": 44100} x)",
      R"("Stereo")",
  };
  for (const char* text : bad) EXPECT_FALSE(read(text).ok()) << text;
  EXPECT_TRUE(read("{\"sample_rate\": 4294967295} \n\t ").ok());
}

TEST(AudioSettings, ProjectValueHasSortedKeys) {
  AudioSettings s;
  s.output_device = "Speakers";
  // Keys come out alphabetically, not in the positional order of the array form, and unset devices
  // are written as null.
  EXPECT_EQ(core::write_json(s).dump(),
            R"({"auto_select_devices":true,"buffer_latency":"Medium","channel_mode":"Stereo",)"
            R"("input_device":null,"output_device":"Speakers","sample_rate":48000,"save_with_project":false})");
  EXPECT_EQ(core::read_json<AudioSettings>(core::write_json(s)), s);
}

}  // namespace
}  // namespace quorindel::model
