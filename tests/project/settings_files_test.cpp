// audio_settings.json and ui_settings.json: exact bytes, fallbacks, global
// load and save in the data folder.
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <vector>
#include <limits>

#include "platform/files.hpp"
#include "project/audio_settings_file.hpp"
#include "project/ui_settings_file.hpp"
#include "support/system_reasons.hpp"
#include "support/locales.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::project {
namespace {

namespace fs = std::filesystem;
using model::AudioSettings;
using model::BufferLatency;
using model::ChannelMode;
using model::UiSettings;
using model::UiTheme;
using testing::ScopedEnv;
using testing::TempDir;

// [SECTION] audio_settings.json -----------------------------------------------

TEST(AudioSettingsFile, DefaultRecordExactBytes) {
  // Unset devices are written as null and not left out, choices are written by name, and no
  // newline follows the closing brace.
  EXPECT_EQ(format_audio_settings_file(AudioSettings{}),
            "{\n"
            "  \"auto_select_devices\": true,\n"
            "  \"output_device\": null,\n"
            "  \"input_device\": null,\n"
            "  \"sample_rate\": 48000,\n"
            "  \"buffer_latency\": \"Medium\",\n"
            "  \"channel_mode\": \"Stereo\",\n"
            "  \"save_with_project\": false\n"
            "}");
  // Each field differs from its default except the sample rate's type, and the quotes in the
  // device name check escaping on the way out and back.
  AudioSettings s{false, "Built-in \"Out\"", "Mic", 96000, BufferLatency::High, ChannelMode::Mono, true};
  EXPECT_EQ(format_audio_settings_file(s),
            "{\n"
            "  \"auto_select_devices\": false,\n"
            "  \"output_device\": \"Built-in \\\"Out\\\"\",\n"
            "  \"input_device\": \"Mic\",\n"
            "  \"sample_rate\": 96000,\n"
            "  \"buffer_latency\": \"High\",\n"
            "  \"channel_mode\": \"Mono\",\n"
            "  \"save_with_project\": true\n"
            "}");
  EXPECT_EQ(parse_audio_settings_file(format_audio_settings_file(s)), s);
}

TEST(AudioSettingsFile, EveryProblemGivesTheDefaultRecord) {
  TempDir t;
  EXPECT_EQ(load_audio_settings_file(t / "none.json"), AudioSettings{});
  EXPECT_EQ(load_audio_settings_file(t / "none.json").buffer_latency, BufferLatency::Medium);
  // An absent field and an absent file do not give the same latency: a readable object without the
  // field gives Low, while the whole default record has Medium.
  EXPECT_EQ(parse_audio_settings_file("{}").buffer_latency, BufferLatency::Low);
  EXPECT_EQ(parse_audio_settings_file("{\"sample_rate\": 44100, \"other\": 1}").sample_rate, 44100u);
  // The array form gives fields by position, the sample rate being the fourth. The list may stop
  // there, but [true, null] below is too short and is rejected.
  EXPECT_EQ(parse_audio_settings_file("[true, null, null, 96000]").sample_rate, 96000u);
  EXPECT_EQ(parse_audio_settings_file("{\"sample_rate\": 22050}\n  \r\n").sample_rate, 22050u);
  for (const char* bad : {"{\"buffer_latency\": \"Fast\", \"sample_rate\": 44100}",
                          "{\"sample_rate\": \"44100\"}", "[true, null]", "{} {}", "{\"sample_rate\": 1} abc",
                          "{\"sample_rate\": 1e400}", "", "\xEF\xBB\xBF{}", "{\"output_device\": \"\xFF\"}"}) {
    // One bad field discards the whole record: the valid 44100 next to the unknown latency "Fast"
    // is not kept. The other rows cover a number given as text, trailing content, a number too
    // large for a double, a byte-order mark and invalid UTF-8.
    EXPECT_EQ(parse_audio_settings_file(bad), AudioSettings{}) << bad;
  }
}

TEST(AudioSettingsFile, GlobalSaveCreatesTheDataFolderAndLoadReadsItBack) {
  TempDir t;
  testing::ScopedDataHome data(t / "data");
  EXPECT_EQ(global_audio_settings_path(), t / "data/quorindel/audio_settings.json");
  // Runs before the save, while the data folder does not exist yet, so a first start gets the
  // defaults without an error.
  EXPECT_EQ(load_global_audio_settings(), AudioSettings{});
  AudioSettings s;
  s.sample_rate = 44100;
  s.output_device = "hw:0";
  ASSERT_TRUE(save_global_audio_settings(s).ok());
  EXPECT_EQ(platform::read_file(global_audio_settings_path()), format_audio_settings_file(s));
  EXPECT_EQ(load_global_audio_settings(), s);
}

TEST(AudioSettingsFile, SaveReportsTheFileSystemErrorAndKeepsTheOldFile) {
  TempDir t;
  t.write("blocker", "a file where a folder should be");
  // "blocker" is a regular file, so the missing folder "sub" cannot be created below it and the
  // save fails before writing.
  const auto under_file = save_audio_settings_file(t / "blocker/sub/audio_settings.json", AudioSettings{});
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error(), std::make_error_code(std::errc::not_a_directory).message());
  // A failed write leaves the previous file whole.
  const fs::path file = t.write("dir/audio_settings.json", "previous");
  fs::create_directory(t / "dir/audio_settings.json.d");
  // The target exists but is a folder, so this time it is putting the file in place that fails.
  const auto onto_folder = save_audio_settings_file(t / "dir/audio_settings.json.d", AudioSettings{});
  ASSERT_FALSE(onto_folder.ok());
  // The file system's own text, with nothing in front of it.
  EXPECT_EQ(onto_folder.error(), testing::kReasonWriteOntoAFolder);
  EXPECT_EQ(platform::read_file(file), std::string("previous"));
}

// [SECTION] ui_settings.json --------------------------------------------------

TEST(UiSettingsFile, ShortestFloatForm) {
  // Floats get the fewest digits that still read back, and whole values keep ".0". The pairs 1e12
  // and 1e13, and 1e-6 and 1e-7, mark where plain decimals give way to an exponent. Negative zero
  // keeps its sign.
  const std::pair<float, const char*> cases[] = {
      {1.0f, "1.0"},        {0.75f, "0.75"},   {2.5f, "2.5"},         {1.1f, "1.1"},
      {0.1f, "0.1"},        {0.05f, "0.05"},   {8.0f, "8.0"},         {100.0f, "100.0"},
      {-0.0f, "-0.0"},      {0.0f, "0.0"},     {-2.25f, "-2.25"},     {16777216.0f, "16777216.0"},
      {1e12f, "1000000000000.0"},              {1e13f, "1e13"},       {1.5e13f, "1.5e13"},
      {123456.79f, "123456.79"},               {0.00001f, "0.00001"}, {1.5e-5f, "0.000015"},
      {1e-6f, "0.000001"},  {1e-7f, "1e-7"},  {1.25e-7f, "1.25e-7"},                    {3.4028235e38f, "3.4028235e38"},
      {1e-45f, "1e-45"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_f32_json(value), text) << text;
  // JSON has no infinity, so the number formatter falls back to null. The settings writer must
  // replace such a zoom before that, because null is not a zoom that could be read back.
  EXPECT_EQ(format_f32_json(std::numeric_limits<float>::infinity()), "null");
}

// Every zoom the writer prints reads back as the same float, in both record
// forms; 7.0385307e-26 moved to its neighbour when read through a double.
TEST(UiSettingsFile, WrittenZoomsReadBackBitForBit) {
  // Compares bits because == holds for 0.0 and -0.0, which would hide a lost sign.
  const auto same_bits = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
  std::vector<float> values{7.0385307e-26f, 1e-45f, 3.4028235e38f, -0.0f, 1.1f, 16777217.0f};
  // A fixed start value gives the same sequence on each run, so a failure can be repeated. The
  // unsigned multiplication wraps at 2^32 by definition, and the bit patterns spread over the
  // whole float range, not just over usual zooms.
  std::uint32_t bits = 0x12345678u;
  for (int i = 0; i < 3000; ++i) {
    bits = bits * 1664525u + 1013904223u;
    const float f = std::bit_cast<float>(bits);
    // Infinities and NaNs are left out because the writer replaces them with the default, so they
    // cannot come back unchanged.
    if (std::isfinite(f)) values.push_back(f);
  }
  for (const float zoom : values) {
    UiSettings s;
    s.default_playlist_zoom = zoom;
    // The opposite sign covers negative numbers and also exposes a reader that mixes up the two
    // zoom fields.
    s.default_piano_roll_zoom = -zoom;
    const UiSettings back = parse_ui_settings_file(format_ui_settings_file(s));
    ASSERT_TRUE(same_bits(back.default_playlist_zoom, zoom)) << format_f32_json(zoom);
    ASSERT_TRUE(same_bits(back.default_piano_roll_zoom, -zoom)) << format_f32_json(zoom);
  }
  // The array form takes its values in the order theme, playlist zoom, piano roll zoom, save flag.
  // The integer 2 is accepted for a float.
  const UiSettings array_form = parse_ui_settings_file("[\"Light\", 7.0385307e-26, 2, true]");
  EXPECT_TRUE(same_bits(array_form.default_playlist_zoom, 7.0385307e-26f));
  EXPECT_EQ(array_form.default_piano_roll_zoom, 2.0f);
  EXPECT_TRUE(array_form.save_with_project);
  // Zooms inside other values are not the record's.
  const UiSettings nested = parse_ui_settings_file(
      R"({"x": {"default_playlist_zoom": 5.0}, "theme": "Dark", "default_playlist_zoom": 7.0385307e-26,
          "default_piano_roll_zoom": 3})");
  // The 5.0 inside "x" comes first in the text, so a search for the key by name alone would find
  // the wrong number.
  EXPECT_TRUE(same_bits(nested.default_playlist_zoom, 7.0385307e-26f));
  EXPECT_EQ(nested.default_piano_roll_zoom, 3.0f);
}

TEST(UiSettingsFile, SixLinesExactly) {
  EXPECT_EQ(format_ui_settings_file(UiSettings{}),
            "{\n"
            "  \"theme\": \"Dark\",\n"
            "  \"default_playlist_zoom\": 1.0,\n"
            "  \"default_piano_roll_zoom\": 1.0,\n"
            "  \"save_with_project\": false\n"
            "}");
  const UiSettings s{UiTheme::Light, 2.5f, 0.75f, true};
  EXPECT_EQ(format_ui_settings_file(s),
            "{\n"
            "  \"theme\": \"Light\",\n"
            "  \"default_playlist_zoom\": 2.5,\n"
            "  \"default_piano_roll_zoom\": 0.75,\n"
            "  \"save_with_project\": true\n"
            "}");
  // Every float reads back to itself through the file.
  for (const float zoom : {0.1f, 1.1f, 0.3f, 7.9999995f, 0.05f, 1e-7f}) {
    // Equality of the whole record works here because none of these values is a NaN or a zero.
    const UiSettings z{UiTheme::Dark, zoom, zoom, false};
    EXPECT_EQ(parse_ui_settings_file(format_ui_settings_file(z)), z) << zoom;
  }
  // A zoom that is not finite is written as the default, so the file stays valid.
  const UiSettings nan{UiTheme::Light, std::numeric_limits<float>::quiet_NaN(), 3.0f, true};
  // Only the NaN is replaced, by 1.0. The theme, the other zoom and the flag keep their values,
  // which would not happen if the file had become invalid.
  EXPECT_EQ(parse_ui_settings_file(format_ui_settings_file(nan)), (UiSettings{UiTheme::Light, 1.0f, 3.0f, true}));
}

TEST(UiSettingsFile, InvalidFilesGiveAllDefaults) {
  // The save flag may be missing and then reads as false; the theme and both zooms are required,
  // as the rejected texts below show.
  EXPECT_EQ(parse_ui_settings_file(
                R"({"theme": "Light", "default_playlist_zoom": 2, "default_piano_roll_zoom": 0.5})"),
            (UiSettings{UiTheme::Light, 2.0f, 0.5f, false}));
  // An unknown key is skipped with its whole nested value, and white space after the closing brace
  // is allowed.
  EXPECT_EQ(parse_ui_settings_file("{\"theme\": \"Light\", \"default_playlist_zoom\": 2, "
                                   "\"default_piano_roll_zoom\": 0.5, \"extra\": {\"a\": [1]}}\n"),
            (UiSettings{UiTheme::Light, 2.0f, 0.5f, false}));
  // Each text has one flaw: a theme name in the wrong case, a missing zoom, a repeated key, or
  // something after the object. 1e39 fits a double but is beyond the float maximum of about
  // 3.4e38, and it is rejected, not turned into infinity.
  for (const char* bad : {
           R"({"theme": "light", "default_playlist_zoom": 2, "default_piano_roll_zoom": 0.5})",
           R"({"theme": "Light", "default_playlist_zoom": 2})",
           R"({"theme": "Light", "theme": "Dark", "default_playlist_zoom": 2, "default_piano_roll_zoom": 0.5})",
           R"({"theme": "Light", "default_playlist_zoom": 2, "default_piano_roll_zoom": 0.5} {})",
           R"({"theme": "Light", "default_playlist_zoom": 2, "default_piano_roll_zoom": 0.5} x)",
           R"({"theme": "Light", "default_playlist_zoom": 1e39, "default_piano_roll_zoom": 0.5})",
           "\"Light\"", ""}) {
    EXPECT_EQ(parse_ui_settings_file(bad), UiSettings{}) << bad;
  }
}

TEST(UiSettingsFile, GlobalSaveAndLoad) {
  TempDir t;
  testing::ScopedDataHome data(t / "xdg");
  EXPECT_EQ(global_ui_settings_path(), t / "xdg/quorindel/ui_settings.json");
  EXPECT_EQ(load_global_ui_settings(), UiSettings{});
  EXPECT_FALSE(fs::exists(t / "xdg"));  // loading creates nothing
  const UiSettings s{UiTheme::Light, 2.5f, 0.75f, true};
  ASSERT_TRUE(save_global_ui_settings(s).ok());
  EXPECT_EQ(platform::read_file(global_ui_settings_path()), format_ui_settings_file(s));
  EXPECT_EQ(load_global_ui_settings(), s);
  // Overwrites the good file with one that lacks both zooms. Not even the valid theme is kept, so
  // the result is the full default record.
  t.write("xdg/quorindel/ui_settings.json", "{\"theme\": \"Light\"}");
  EXPECT_EQ(load_global_ui_settings(), UiSettings{});
  // A folder in the file's place cannot be read: the defaults, silently.
  fs::remove(global_ui_settings_path());
  // The file must be removed first, since a folder cannot be created under a name that is taken.
  fs::create_directory(global_ui_settings_path());
  EXPECT_EQ(load_global_ui_settings(), UiSettings{});
}

TEST(SettingsFiles, IndependentOfTheNumericLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string saved = old != nullptr ? old : "C";
  if (!testing::set_decimal_comma_locale()) GTEST_SKIP() << "no German locale";
  // The three calls under test run while the decimal comma is active. The locale is restored
  // before the results are compared, so the change does not last longer than needed.
  const std::string text = format_ui_settings_file(UiSettings{UiTheme::Dark, 2.5f, 0.75f, false});
  const UiSettings read = parse_ui_settings_file(text);
  const std::string f = format_f32_json(1.5e-7f);
  std::setlocale(LC_NUMERIC, saved.c_str());
  // The comma here is the JSON separator after the number; a writer that followed the locale would
  // print 2,5 instead. In the same way, a reader that followed it would stop at the dot of 0.75.
  EXPECT_NE(text.find("2.5,"), std::string::npos);
  EXPECT_EQ(read.default_piano_roll_zoom, 0.75f);
  EXPECT_EQ(f, "1.5e-7");
}

}  // namespace
}  // namespace quorindel::project
