// Compatibility lists, their matching rule and the diagnostic texts.
#include "plugins/compat.hpp"

#include <gtest/gtest.h>

#include "plugins/diagnostics.hpp"
#include "plugins/plugin_scan.hpp"

namespace quorindel::plugins {
namespace {

// The name is set only after scanned_descriptor has built everything else from the path, so a case
// can pair a name with an unrelated path and show which of the two matched.
model::PluginDescriptor plugin(std::string name, std::string path) {
  model::PluginDescriptor d = scanned_descriptor(path, "", false);
  d.name = std::move(name);
  return d;
}

TEST(PluginCompat, ListsMatchByCaseInsensitiveSubstringOfNamePathAndId) {
  struct Case {
    const char* name;
    const char* path;
    bool parameter_panel;
    bool deferred;
  };
  // Every row that expects the parameter panel also expects deferral, but not the reverse: plain
  // "Serum" only defers, while "Serum 2" and "Xfer_Serum2" get both. "Diva" is the control row
  // that matches neither list.
  const Case cases[] = {
      {"Serum 2", "/p/Serum2.vst3", true, true},
      {"Serum", "/p/Serum.vst3", false, true},
      {"Pad", "/p/VITAL Audio/Pad.clap", false, true},  // matched through the folder
      {"Vitalizer", "/p/Vitalizer.vst3", false, true},
      {"KONTAKT", "/p/K.vst3", false, true},
      {"Xfer_Serum2", "/p/x.clap", true, true},
      {"Diva", "/p/Diva.vst3", false, false},
      {"\xC3\x89" "Kontakt", "/p/a.vst3", false, true},  // non-ASCII kept, rest still matches
  };
  for (const auto& c : cases) {
    const auto d = plugin(c.name, c.path);
    EXPECT_EQ(descriptor_prefers_parameter_panel(d), c.parameter_panel) << c.name;
    EXPECT_EQ(descriptor_defer_initial_snapshot(d), c.deferred) << c.name;
  }
  // The parts are joined by single spaces. A descriptor scanned from a bare path gives the same
  // text twice here, once as path and once as id.
  EXPECT_EQ(descriptor_match_text(plugin("N", "/p/x")), "N /p/x /p/x");
}

TEST(PluginCompat, MatchingRuleEdges) {
  // An empty pattern is a substring of every text, so a single empty entry would match every
  // plug-in. An empty list has nothing to match and gives false.
  const std::string_view empty_pattern[] = {""};
  EXPECT_TRUE(path_matches_any("anything", empty_pattern));
  EXPECT_FALSE(path_matches_any("anything", {}));
  const std::string_view upper[] = {"KONT"};
  EXPECT_TRUE(path_matches_any("kontakt", upper));  // patterns are lowered too
  // Only A-Z fold: an upper-case non-ASCII letter does not match its lower case.
  const std::string_view accented[] = {"\xC3\xA9"};  // é
  EXPECT_FALSE(path_matches_any("\xC3\x89", accented));  // É
  // Folding works on bytes: "AbZ" becomes "abz", and the two bytes of the accented letter pass
  // through unchanged.
  EXPECT_EQ(ascii_lowercase("AbZ\xC3\x89"), "abz\xC3\x89");
}

TEST(PluginDiagnostics, StageLineIsWrittenWholeToStandardError) {
  const auto d = scanned_descriptor("/p/Foo.clap", "Foo", true);
  ::testing::internal::CaptureStderr();
  log_plugin_stage(d, kStageEffectLoad, "no factory");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The logged line ends in a newline, while plugin_stage_line below returns the same layout
  // without one. "Unknown" fills the vendor position, as the scan was given no vendor.
  EXPECT_EQ(err, "[plugin] Unknown - Foo (/p/Foo.clap) \xE2\x80\x94 effect load: no factory\n");
  // Outside text is never a format string.
  EXPECT_EQ(plugin_stage_line(d, "{}", "{:?} %s"),
            "[plugin] Unknown - Foo (/p/Foo.clap) \xE2\x80\x94 {}: {:?} %s");
}

TEST(PluginDiagnostics, PathLabelsAndVst3LoadErrors) {
  // A trailing slash or "/." is skipped before the last component is taken, so "/p/x/." gives "x".
  // Where no file name remains, as with "", "/", "." or "/p/..", the whole path is the label.
  const std::pair<const char*, const char*> labels[] = {
      {"/p/Foo.vst3", "Foo.vst3"}, {"/p/Foo.vst3/", "Foo.vst3"}, {"Foo.vst3", "Foo.vst3"},
      {"", ""},                    {"/", "/"},                   {"/p/..", "/p/.."},
      {"/p/x/.", "x"},             {".", "."},
  };
  for (const auto& [path, label] : labels) EXPECT_EQ(plugin_path_label(path), label) << path;
  // With an empty detail the dash is dropped too, so the text ends at the stage.
  EXPECT_EQ(format_vst3_load_error("/p/Foo.vst3", "load_plugin", ""), "Foo.vst3: load_plugin");
  EXPECT_EQ(format_vst3_load_error("/p/Foo.vst3", "native editor", "plugin panicked during open"),
            "Foo.vst3: native editor \xE2\x80\x94 plugin panicked during open");
}

}  // namespace
}  // namespace quorindel::plugins
