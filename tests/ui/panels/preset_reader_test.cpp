// The preset reader shared by the asset browser and the instrument rack:
// good files, the bad corpus with its exact messages, per-key fallbacks,
// clamps and out-of-range numbers, and a comma-decimal locale.

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json_record.hpp"
#include "model/effect_model.hpp"
#include "platform/paths.hpp"
#include "support/file_names.hpp"
#include "support/temp_dir.hpp"
#include "ui/panels/preset_reader.hpp"

namespace quorindel::ui::panels {
namespace {

namespace fs = std::filesystem;

using testing::name_without_text;

// The baseline instrument that presets are applied to. Its volume, pan and tuning differ from the
// values the presets in these tests set, so a value that was kept can be told from one that was
// applied. The single default effect makes an emptied chain visible as a change.
model::Instrument sample_instrument() {
  model::Instrument inst;
  inst.volume = 0.7f;
  inst.pan = -0.2f;
  inst.tuning = model::Tuning{model::Tuning::EqualDivisions{19, 2}};
  inst.effects = {model::EffectModel{}};
  return inst;
}

// The chain goes through core::write_json instead of being typed out, so the text has the shape
// the model's own writer gives it and follows that writer when it changes.
std::string gain_chain_json(float gain) {
  model::EffectChain chain{model::EffectModel{.kind = model::EffectKind::Gain{gain}}};
  return core::write_json(chain).dump();
}

TEST(PresetReader, FullPresetAppliesEveryKeyAndAsksForReload) {
  const std::string text = R"({"effects": )" + gain_chain_json(0.5f) +
                           R"(, "pan": 0.25, "send_levels": [0.9, 0.9], "tuning": {"Custom":
      {"name": "Just", "offset": 1, "period": 2.0, "ratios": [1.0, 1.25, 1.5]}}, "volume": 0.800000011920929})";
  core::Result<PresetValues> read = parse_preset_text(text);
  ASSERT_TRUE(read.ok());
  model::Instrument inst = sample_instrument();
  // Both levels differ from the 0.9 in the preset, so a level copied from the file would show in
  // the last check.
  inst.send_levels = {0.1f, 0.2f};
  const PresetApplied applied = apply_preset(*read, inst);
  EXPECT_TRUE(applied.channel_changed);
  EXPECT_TRUE(applied.tuning_changed);
  EXPECT_TRUE(applied.chain_changed);
  EXPECT_TRUE(applied.reload_instruments());
  // The preset holds 0.8f written out as a double, and narrowing it gives back the same float, so
  // an exact comparison works here.
  EXPECT_EQ(inst.volume, 0.8f);
  EXPECT_EQ(inst.pan, 0.25f);
  // An ASSERT, because the next line goes through this pointer.
  ASSERT_NE(inst.tuning.custom(), nullptr);
  EXPECT_EQ(inst.tuning.custom()->ratios.size(), 3u);
  ASSERT_EQ(inst.effects.size(), 1u);
  EXPECT_EQ(inst.effects[0].kind, model::EffectKind{model::EffectKind::Gain{0.5f}});
  EXPECT_EQ(inst.send_levels[0], 0.1f);  // send levels are not applied
}

// Each row: preset text, then the volume, pan and whether tuning / effects change.
struct KeyCase {
  const char* name;
  std::string text;
  // Volume and pan are the values expected after applying. A row whose preset omits or spoils one
  // of them expects the value from `before`.
  float volume;
  float pan;
  // Expected both as the reported flag and as a real difference from the tuning in `before`.
  bool tuning;
  bool chain;
};

TEST(PresetReader, EachKeyStandsOnItsOwn) {
  const model::Instrument before = sample_instrument();
  // Finite numbers outside the range are clamped: volume 9.5 becomes 4 and pan -7.5 becomes -1. A
  // number too large for a float is ignored instead, so 1e39 leaves the volume at 0.7 while the
  // pan beside it still applies. The row that spoils an effect parameter swaps the text "1.0" for
  // "1e39"; it relies on the writer printing 1.0f that way, since replace throws when find comes
  // back empty.
  const KeyCase cases[] = {
      {"only volume", R"({"volume": 0.5})", 0.5f, before.pan, false, false},
      {"integer volume", R"({"volume": 3})", 3.0f, before.pan, false, false},
      {"volume clamped high", R"({"volume": 9.5, "pan": 4})", 4.0f, 1.0f, false, false},
      {"volume clamped low", R"({"volume": -1, "pan": -7.5})", 0.0f, -1.0f, false, false},
      {"volume beyond float", R"({"volume": 1e39, "pan": 0.5})", before.volume, 0.5f, false, false},
      {"pan beyond float", R"({"pan": -1e300})", before.volume, before.pan, false, false},
      {"volume as text", R"({"volume": "0.5", "pan": true})", before.volume, before.pan, false, false},
      {"bad tuning keeps tuning", R"({"tuning": {"EqualDivisions": {"divisions": -3, "offset": 0}}, "volume": 0.1,
          "pan": 0.3})", 0.1f, 0.3f, false, false},
      {"tuning ratio beyond float",
       R"({"tuning": {"Custom": {"name": "x", "offset": 0, "period": 2.0, "ratios": [1.0, 1e39]}}})", before.volume,
       before.pan, false, false},
      {"effects as object", R"({"effects": {"enabled": true}})", before.volume, before.pan, false, false},
      {"effects with a bad slot", R"({"effects": [{"enabled": true}]})", before.volume, before.pan, false, false},
      {"effect parameter beyond float", R"({"effects": )" + gain_chain_json(1.0f).replace(
           gain_chain_json(1.0f).find("1.0"), 3, "1e39") + "}", before.volume, before.pan, false, false},
      {"good tuning", R"({"tuning": {"EqualDivisions": {"divisions": 7, "offset": 0}}})", before.volume, before.pan,
       true, false},
      {"empty chain", R"({"effects": []})", before.volume, before.pan, false, true},
      {"not an object", R"([0.5, 0.5])", before.volume, before.pan, false, false},
      {"unknown keys", R"({"colour": [1, 2, 3]})", before.volume, before.pan, false, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::Result<PresetValues> read = parse_preset_text(c.text);
    // Valid JSON of the wrong shape is no error: even the array and the unknown key must read well
    // and simply change nothing. A failure here leaves the whole test, so the rows after it do not
    // run.
    ASSERT_TRUE(read.ok()) << read.error();
    // A fresh copy for each row keeps one preset's changes out of the next.
    model::Instrument inst = before;
    const PresetApplied applied = apply_preset(*read, inst);
    // Expected in each row, including those whose preset has no usable volume or pan.
    EXPECT_TRUE(applied.channel_changed);
    EXPECT_EQ(inst.volume, c.volume);
    EXPECT_EQ(inst.pan, c.pan);
    EXPECT_EQ(applied.tuning_changed, c.tuning);
    EXPECT_EQ(inst.tuning != before.tuning, c.tuning);
    EXPECT_EQ(applied.chain_changed, c.chain);
    // Volume and pan alone do not ask for a reload; a new tuning or a new chain does.
    EXPECT_EQ(applied.reload_instruments(), c.tuning || c.chain);
    if (!c.chain) {
      EXPECT_EQ(inst.effects, before.effects);
    }
  }
}

TEST(PresetReader, BadFilesFailWithTheirMessage) {
  testing::TempDir dir;
  const auto bad_json = dir.write("bad.json", "{\"volume\": 0.5,");
  // One byte over the limit. Blanks are not valid JSON either, so the message checked below shows
  // that the size is refused before any parsing.
  const auto huge = dir.write("huge.json", std::string(kMaxPresetFileBytes + 1, ' '));
  // Two bytes of object and padding up to exactly the limit. Trailing blanks are legal in JSON, so
  // this file must be accepted and the limit counts as allowed.
  const auto at_limit = dir.write("limit.json", "{}" + std::string(kMaxPresetFileBytes - 2, ' '));
  // The brackets balance, so only the nesting depth can make this file fail.
  const auto deep = dir.write("deep.json", std::string(100, '[') + std::string(100, ']'));

  const core::Result<PresetValues> missing = read_preset_file(dir / "missing.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "Cannot read preset: " + (dir / "missing.json").string() + ": No such file or directory");

  // The path exists here but is a directory, which has its own message, apart from the one for a
  // missing file.
  const core::Result<PresetValues> folder = read_preset_file(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Cannot read preset: " + dir.path().string() + ": not a regular file");

  const core::Result<PresetValues> too_big = read_preset_file(huge);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), "Cannot read preset: " + huge.string() + ": larger than 1 MiB");

  EXPECT_TRUE(read_preset_file(at_limit).ok());

  const core::Result<PresetValues> invalid = read_preset_file(bad_json);
  ASSERT_FALSE(invalid.ok());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // parser's own wording after the prefix is left open.
  EXPECT_EQ(invalid.error().rfind("Invalid preset JSON: ", 0), 0u) << invalid.error();

  const core::Result<PresetValues> too_deep = read_preset_file(deep);
  ASSERT_FALSE(too_deep.ok());
  EXPECT_NE(too_deep.error().find("Invalid preset JSON: recursion limit exceeded"), std::string::npos);

  // Empty text holds no JSON value, and NaN is not a JSON number, so both are errors and not empty
  // presets.
  EXPECT_FALSE(parse_preset_text("").ok());
  EXPECT_FALSE(parse_preset_text("{\"volume\": NaN}").ok());
}

TEST(PresetReader, LoadedMessageNamesTheFile) {
  EXPECT_EQ(preset_loaded_message("/tmp/presets/Lead_preset.json"), "Loaded preset Lead_preset.json");
  // The name is given as UTF-8 bytes and must come back as the same bytes in the message.
  EXPECT_EQ(preset_loaded_message(platform::path_from_utf8("/tmp/Caf\xC3\xA9 \xE3\x83\x89.json")),
            "Loaded preset Caf\xC3\xA9 \xE3\x83\x89.json");
  // For this name the message falls back to the plain word "preset".
  EXPECT_EQ(preset_loaded_message(fs::path("/tmp") / name_without_text(".json")), "Loaded preset preset");
}

TEST(PresetReader, NumbersReadTheSameUnderACommaDecimalLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the query
  // returned.
  const std::string saved = old ? old : "C";
  // French is tried only when German is missing. A failed setlocale leaves the locale as it was,
  // so the skip has nothing to restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  core::Result<PresetValues> read = parse_preset_text(R"({"volume": 0.25, "pan": -0.5})");
  // Restored before the checks: the locale belongs to the whole process, and a failing ASSERT
  // would return from the test without reaching a later restore.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->volume, 0.25f);
  EXPECT_EQ(read->pan, -0.5f);
}

}  // namespace
}  // namespace quorindel::ui::panels
