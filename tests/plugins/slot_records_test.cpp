// Creating slot records from catalogue entries: the default state and
// parameters of a real plug-in, plug-ins whose reading is deferred, a
// plug-in that crashes while loading (found by the probe child first), and
// the refresh of an existing record.
#include <gtest/gtest.h>

#include "clap_test_support.hpp"
#include "plugins/slot_records.hpp"
#include "test_report.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

namespace tp = testing::clap_plugins;

using testing::real_probe;

TEST(NewFromDescriptor, ReadsTheDefaultStateAndParameters) {
  const auto d = testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"));
  const model::HostedPlugin r = new_from_descriptor(d, real_probe());
  EXPECT_EQ(r.descriptor_id, d.id);
  EXPECT_TRUE(r.enabled);
  EXPECT_FALSE(r.bypass);
  EXPECT_EQ(r.mix, 1.0f);
  EXPECT_FALSE(r.prefer_native_editor);
  EXPECT_FALSE(r.state.empty());
  ASSERT_EQ(r.params.size(), 3u);
  EXPECT_EQ(r.params[0].id, tp::kGainParam);
  EXPECT_EQ(r.params[0].name, "Gain");
}

TEST(NewFromDescriptor, DeferredOrCrashingPluginsGiveEmptyRecords) {
  // Deferred: nothing is loaded (the path does not even exist); matching the
  // parameter-panel list too sets prefer_native_editor to false.
  model::PluginDescriptor kontakt;
  kontakt.id = kontakt.path = "/nowhere/Kontakt 7.vst3";
  kontakt.name = "Kontakt 7";
  kontakt.tags = {"VST3"};
  ::testing::internal::CaptureStderr();
  const model::HostedPlugin deferred = new_from_descriptor_with_role(kontakt, PluginLoadRole::Instrument, real_probe());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(deferred.state.empty());
  EXPECT_TRUE(deferred.params.empty());
  EXPECT_TRUE(deferred.enabled);
  EXPECT_EQ(deferred.mix, 1.0f);

  // A plug-in that ends its process while being created: the probe child
  // finds it and this process never loads it.
  const auto crasher = testing::clap_descriptor(testing::test_clap("quorindel_test_crash_on_create"));
  ::testing::internal::CaptureStderr();
  const model::HostedPlugin crashed = new_from_descriptor(crasher, real_probe());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("— param snapshot: "), std::string::npos) << err;
  EXPECT_TRUE(crashed.state.empty());
  EXPECT_TRUE(crashed.params.empty());
  EXPECT_EQ(crashed.descriptor_id, crasher.id);
}

TEST(RefreshParamsFromDescriptor, FillsAnEmptyRecordAndLeavesItUnchangedOnFailure) {
  testing::Vst3TestBundle bundle("QuorindelGain");
  model::PluginDescriptor d;
  d.id = d.path = bundle.path();
  d.name = "Gain";
  d.tags = {"VST3"};
  model::HostedPlugin r;
  r.descriptor_id = d.id;
  ASSERT_TRUE(refresh_params_from_descriptor(r, d, PluginLoadRole::Effect, real_probe()).ok());
  EXPECT_FALSE(r.state.empty());
  ASSERT_FALSE(r.params.empty());
  EXPECT_EQ(r.params[0].name, "Gain");

  const model::HostedPlugin before = r;
  model::PluginDescriptor gone = d;
  gone.path = "/nowhere/Gone.vst3";
  const auto failed = refresh_params_from_descriptor(r, gone, PluginLoadRole::Effect, real_probe());
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(r, before);
}

}  // namespace
}  // namespace quorindel::plugins
