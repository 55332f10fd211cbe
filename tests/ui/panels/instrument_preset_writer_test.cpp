/*
 * Checks the JSON text written for an instrument preset and the way it reaches the disk. One
 * sample instrument, built by lead, feeds both the encoding tests and the saving tests, and the
 * exact text expected for it is spelled out once. The saving tests then compare the file's bytes
 * with the encoder's result, so a change of layout has to be made in the encoder tests alone.
 * Failures are checked through the returned error text.
 */
#include "ui/panels/instrument_preset_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"

namespace quorindel::ui::panels {
namespace {

// The values are picked to exercise the encoder: 0.5 and -0.25 are exact in binary while 0.8 and
// 0.1 are not, one effect is disabled, and the two effects cover a side-chain source with and
// without an id.
model::Instrument lead() {
  model::Instrument inst;
  inst.name = "Lead";
  inst.volume = 0.8f;
  inst.pan = -0.25f;
  inst.send_levels = {0.5f, 0.1f};
  inst.tuning = model::Tuning{model::Tuning::Custom{"Just", {1.0f, 1.25f}, 2.0f, 1}};
  inst.effects.push_back(model::EffectModel{.kind = model::EffectKind::Gain{0.5f}, .enabled = false});
  inst.effects.push_back(model::EffectModel{.kind = model::EffectKind::Autotune{},
                                            .sidechain_source = model::SidechainSource::Instrument{3}});
  // Fields a preset does not carry.
  inst.is_muted = true;
  inst.sample_id = 4;
  return inst;
}

std::string read_all(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are on disk, so the comparison with the encoder's text is
  // byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Floats are widened to double before printing, so 0.8f appears as 0.800000011920929. Whole floats
// keep a ".0", while integers such as the offset have none. An alternative with data becomes an
// object keyed by its name, and a source of none is a plain string.
TEST(InstrumentPresetWriter, WritesTheExactLayoutWithSortedKeysAndWidenedFloats) {
  const std::string expected =
      "{\n"
      "  \"effects\": [\n"
      "    {\n"
      "      \"enabled\": false,\n"
      "      \"kind\": {\n"
      "        \"Gain\": {\n"
      "          \"gain\": 0.5\n"
      "        }\n"
      "      },\n"
      "      \"sidechain_source\": \"None\"\n"
      "    },\n"
      "    {\n"
      "      \"enabled\": true,\n"
      "      \"kind\": {\n"
      "        \"Autotune\": {\n"
      "          \"amount\": 100.0,\n"
      "          \"formant_preserve\": 0.75,\n"
      "          \"formant_shift\": 0.0,\n"
      "          \"humanize\": 8.0,\n"
      "          \"offline_hq\": false,\n"
      "          \"reference_hz\": 440.0,\n"
      "          \"retune_speed\": 50.0,\n"
      "          \"snap_mode\": \"ScaleOnly\"\n"
      "        }\n"
      "      },\n"
      "      \"sidechain_source\": {\n"
      "        \"Instrument\": 3\n"
      "      }\n"
      "    }\n"
      "  ],\n"
      "  \"pan\": -0.25,\n"
      "  \"send_levels\": [\n"
      "    0.5,\n"
      "    0.10000000149011612\n"
      "  ],\n"
      "  \"tuning\": {\n"
      "    \"Custom\": {\n"
      "      \"name\": \"Just\",\n"
      "      \"offset\": 1,\n"
      "      \"period\": 2.0,\n"
      "      \"ratios\": [\n"
      "        1.0,\n"
      "        1.25\n"
      "      ]\n"
      "    }\n"
      "  },\n"
      "  \"volume\": 0.800000011920929\n"
      "}";
  EXPECT_EQ(encode_instrument_preset(lead()), expected);
}

// An empty effect list stays on one line as "[]". JSON has no NaN or infinity, so such values are
// written as null and the text still parses.
TEST(InstrumentPresetWriter, DefaultInstrumentAndNonFiniteValues) {
  model::Instrument inst;
  EXPECT_EQ(encode_instrument_preset(inst),
            "{\n  \"effects\": [],\n  \"pan\": 0.0,\n  \"send_levels\": [\n    0.0,\n    0.0\n  ],\n"
            "  \"tuning\": {\n    \"EqualDivisions\": {\n      \"divisions\": 12,\n      \"offset\": 0\n    }\n  },\n"
            "  \"volume\": 1.0\n}");
  inst.volume = NAN;
  inst.pan = INFINITY;
  const std::string text = encode_instrument_preset(inst);
  EXPECT_NE(text.find("\"volume\": null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"pan\": null"), std::string::npos) << text;
}

TEST(InstrumentPresetWriter, SuggestsTheNameAndSavesThroughATemporaryFile) {
  EXPECT_EQ(suggested_preset_file_name(lead()), "Lead_preset.json");
  testing::TempDir dir;
  const std::filesystem::path path = dir.path() / "Lead_preset.json";
  {
    // The inner scope closes and flushes the old file before the save replaces it.
    std::ofstream old(path);
    old << "old contents";
  }
  ASSERT_TRUE(save_instrument_preset(path, lead()));
  EXPECT_EQ(read_all(path), encode_instrument_preset(lead()));
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(InstrumentPresetWriter, AFailedSaveNamesThePathOnceAndKeepsTheReason) {
  testing::TempDir dir;
  // The parent folder "missing" is never created, so the save cannot create a file there.
  const std::filesystem::path path = dir.path() / "missing" / "x_preset.json";
  const core::Result<void> saved = save_instrument_preset(path, lead());
  ASSERT_FALSE(saved);
  const std::string prefix = "Failed to save preset " + path.string() + ": ";
  // Searching backwards from position 0 can match at the very start alone, so this tests that the
  // text begins with the prefix.
  EXPECT_EQ(saved.error().rfind(prefix, 0), 0u) << saved.error();
  // The search starts after the prefix, so it finds a second mention of the path inside the
  // reason.
  EXPECT_EQ(saved.error().find(path.string(), prefix.size()), std::string::npos) << saved.error();
  EXPECT_GT(saved.error().size(), prefix.size());
}

}  // namespace
}  // namespace quorindel::ui::panels
