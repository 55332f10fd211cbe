// PluginDescriptor, HostedPlugin and PluginParamSnapshot: their JSON forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_record.hpp"
#include "model/hosted_plugin.hpp"
#include "model/plugin_descriptor.hpp"
#include "model/plugin_manager_state.hpp"

namespace quorindel::model {
namespace {

using core::Json;

// Takes raw text rather than a Json value, so that a repeated key or an out-of-range number
// reaches the reader exactly as it would stand in a file.
core::Result<HostedPlugin> read_slot(std::string_view text) { return core::parse_json_as<HostedPlugin>(text); }

// Leaves version and clap_plugin_id unset and the remaining fields at their defaults, so a test
// sets only what it is about.
PluginDescriptor sample_descriptor() {
  PluginDescriptor d;
  d.id = d.path = "/p/Foo.clap";
  d.name = "Foo";
  d.vendor = "Unknown";
  d.tags = {"CLAP"};
  return d;
}

TEST(PluginDescriptor, DisplayNameAndFormat) {
  PluginDescriptor d = sample_descriptor();
  EXPECT_EQ(display_name(d), "Unknown - Foo");
  d.vendor.clear();
  EXPECT_EQ(display_name(d), "Foo");
  EXPECT_TRUE(is_clap(d));
  // Tag and path are changed one after the other: with the tag gone the answer holds, and it turns
  // false once the path loses its ending too.
  d.tags = {"VST3"};
  EXPECT_TRUE(is_clap(d));  // the path still ends in .clap
  d.path = "/p/Foo.vst3";
  EXPECT_FALSE(is_clap(d));
}

TEST(PluginDescriptor, JsonRoundTripAndRequiredKeys) {
  PluginDescriptor d = sample_descriptor();
  d.category = PluginCategory::Instrument;
  d.version = "1.2";
  d.clap_plugin_id = "com.foo.synth";
  EXPECT_EQ(core::read_json<PluginDescriptor>(core::write_json(d)), d);
  EXPECT_EQ(core::write_json(d)["category"], "Instrument");

  Json j = core::write_json(sample_descriptor());
  // Optional keys may be absent and unknown keys are ignored, so a record with fewer or more keys
  // than the current fields still loads.
  j.erase("version");
  j.erase("clap_plugin_id");
  j["extra"] = {1, 2};
  const auto loose = core::try_read_json<PluginDescriptor>(j);
  ASSERT_TRUE(loose.ok()) << loose.error();
  EXPECT_FALSE(loose->version.has_value());

  for (const char* key : {"tags", "id", "category", "audio_inputs", "supports_midi_input"}) {
    // A fresh, complete record per key, so a failure can come only from the key just erased.
    Json missing = core::write_json(sample_descriptor());
    missing.erase(key);
    EXPECT_FALSE(core::try_read_json<PluginDescriptor>(missing).ok()) << key;
  }
  Json bad = core::write_json(sample_descriptor());
  // 4294967296 is 2^32, one more than 32 unsigned bits hold; it must be refused, since wrapping
  // would turn it into 0.
  bad["audio_inputs"] = 4294967296ULL;
  EXPECT_FALSE(core::try_read_json<PluginDescriptor>(bad).ok());
  bad = core::write_json(sample_descriptor());
  bad["category"] = "both";
  EXPECT_FALSE(core::try_read_json<PluginDescriptor>(bad).ok());
}

TEST(PluginManagerState, Defaults) {
  const PluginManagerState s;
  EXPECT_TRUE(s.descriptors.empty() && s.blacklist.empty() && s.favorites.empty() && s.custom_folders.empty());
  EXPECT_TRUE(s.prefer_native_editor_default);
  EXPECT_TRUE(s.use_subprocess_probe);
}

TEST(HostedPlugin, OptionalKeysTakeTheirDefaults) {
  const auto h = read_slot(R"({"descriptor_id": "x", "state": [], "enabled": true, "mix": 1})");
  ASSERT_TRUE(h.ok()) << h.error();
  EXPECT_FALSE(h->bypass);
  EXPECT_TRUE(h->params.empty());
  EXPECT_FALSE(h->prefer_native_editor.has_value());
  EXPECT_EQ(h->mix, 1.0f);
  // An explicit null means the same as a missing key here, unlike bypass, where null fails the
  // record in the next test.
  const auto null_pref =
      read_slot(R"({"descriptor_id": "x", "state": [], "enabled": true, "mix": 1, "prefer_native_editor": null})");
  ASSERT_TRUE(null_pref.ok());
  EXPECT_FALSE(null_pref->prefer_native_editor.has_value());
}

TEST(HostedPlugin, BadRecordsFailWhole) {
  // Each text is the short record accepted above with one thing broken. -1 and 256 lie just
  // outside a byte's 0..255, and 4294967296 is one past the largest parameter id. An error inside
  // a single parameter fails the whole slot, not just that parameter.
  const char* bad[] = {
      R"({"descriptor_id": "x", "state": [], "enabled": true})",                     // no mix
      R"({"descriptor_id": "x", "state": [1, 256], "enabled": true, "mix": 1})",     // byte 256
      R"({"descriptor_id": "x", "state": [-1], "enabled": true, "mix": 1})",
      R"({"descriptor_id": "x", "state": "AQI=", "enabled": true, "mix": 1})",       // state as text
      R"({"descriptor_id": "x", "state": [], "enabled": true, "mix": "1"})",
      R"({"descriptor_id": "x", "state": [], "enabled": true, "mix": 1, "bypass": null})",
      R"({"descriptor_id": "x", "state": [], "enabled": true, "mix": 1, "mix": 2})",  // repeated key
      R"({"descriptor_id": "x", "state": [], "enabled": true, "mix": 1,
          "params": [{"id": 4294967296, "name": "a", "normalized": 0.5}]})",
      R"({"descriptor_id": "x", "state": [], "enabled": true, "mix": 1,
          "params": [{"id": 1, "name": "a"}]})",
  };
  for (const char* text : bad) EXPECT_FALSE(read_slot(text).ok()) << text;
}

TEST(HostedPlugin, WrittenAndReadBackFieldByField) {
  HostedPlugin h;
  h.descriptor_id = "/p/Serum2.vst3";
  // The state covers both ends of a byte, and the second parameter id is the largest 32-bit value.
  // 0.25 and 0.875 are exact in binary and print short, while 0.3f is not and shows its widening.
  h.state = {0, 1, 127, 255};
  h.enabled = false;
  h.bypass = true;
  h.mix = 0.3f;
  h.params = {{7, "Cutoff", 0.25, "250 Hz"}, {4294967295u, "Gain", 0.875, std::nullopt}};
  h.prefer_native_editor = false;
  const Json j = core::write_json(h);
  // Keys sorted; mix widened to its exact 64-bit value.
  EXPECT_EQ(j.dump(),
            R"({"bypass":true,"descriptor_id":"/p/Serum2.vst3","enabled":false,"mix":0.30000001192092896,)"
            R"("params":[{"display":"250 Hz","id":7,"name":"Cutoff","normalized":0.25},)"
            R"({"display":null,"id":4294967295,"name":"Gain","normalized":0.875}],)"
            R"("prefer_native_editor":false,"state":[0,1,127,255]})");
  const auto back = read_slot(j.dump());
  ASSERT_TRUE(back.ok()) << back.error();
  // Exact equality holds because widening a float to 64 bits loses nothing: the printed mix
  // narrows back to the same 0.3f.
  EXPECT_EQ(*back, h);
  // The positional form is a record too.
  const auto positional = read_slot(R"(["x", [9], true, false, 0.5])");
  ASSERT_TRUE(positional.ok()) << positional.error();
  // Fields are taken by position, with mix fifth; params and prefer_native_editor are not given
  // and the record still reads.
  EXPECT_EQ(positional->state, std::vector<std::uint8_t>{9});
  EXPECT_EQ(positional->mix, 0.5f);
}

// A null in the file would fail the record on the next load and lose the slot
// with its state, so non-finite numbers are kept as the field's default.
TEST(HostedPlugin, NonFiniteNumbersAreRecordedAsDefaults) {
  HostedPlugin h;
  h.descriptor_id = "x";
  h.state = {1, 2, 3};
  h.mix = std::numeric_limits<float>::quiet_NaN();
  h.params = {{1, "p", std::numeric_limits<double>::infinity(), std::nullopt}};
  const Json j = core::write_json(h);
  EXPECT_EQ(j["mix"], 1.0);
  // Positive infinity becomes the default 0.0, not the upper limit 1.0, so the finite check has to
  // come before any clamping.
  EXPECT_EQ(j["params"][0]["normalized"], 0.0);
  const auto back = read_slot(j.dump());
  ASSERT_TRUE(back.ok()) << back.error();
  // Only the state is compared, because h still holds NaN in mix and NaN equals nothing, itself
  // included.
  EXPECT_EQ(back->state, h.state);
  // A mix too large for a 32-bit float reads as the default, not infinity.
  const auto huge = read_slot(R"({"descriptor_id": "x", "state": [], "enabled": true, "mix": 1e300})");
  // 1e300 fits a 64-bit double; it is the narrowing to float, whose largest value is about 3.4e38,
  // that would overflow.
  ASSERT_TRUE(huge.ok());
  EXPECT_EQ(huge->mix, 1.0f);
  EXPECT_EQ(recorded_mix(-2.5f), -2.5f);  // finite values are kept unclamped
  EXPECT_EQ(recorded_param_value(-std::numeric_limits<double>::infinity()), 0.0);
}

// Parameter values are recorded inside 0..1: a file holding 50 reads 1.0, so
// no plug-in built from it hears 50.
TEST(HostedPlugin, ParameterValuesAreRecordedInsideZeroToOne) {
  EXPECT_EQ(recorded_param_value(1.7), 1.0);
  EXPECT_EQ(recorded_param_value(-1.0), 0.0);
  const auto past = read_slot(
      R"({"descriptor_id": "x", "state": [], "enabled": true, "mix": 1.0,
          "params": [{"id": 0, "name": "Gain", "normalized": 50}, {"id": 1, "name": "Pan", "normalized": -1}]})");
  // Finite values out of range are pulled to the nearest limit, not refused: 50 becomes 1.0, -1
  // becomes 0.0, and the slot loads.
  ASSERT_TRUE(past.ok()) << past.error();
  EXPECT_EQ(past->params[0].normalized, 1.0);
  EXPECT_EQ(past->params[1].normalized, 0.0);
}

}  // namespace
}  // namespace quorindel::model
