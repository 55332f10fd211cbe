// plugin_cache.json: exact layout, strict reading, the rescan and the
// start-up read.
#include "plugins/catalogue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clap_test_support.hpp"
#include "platform/files.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/plugin_scan.hpp"
#include "support/temp_dir.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Field values that strain the writer: a tab and quotes that need escapes, a non-ASCII name, an
// empty vendor and tag list, the largest 32-bit count, and a path that differs from the id. It is
// the second record of kTwoRecords, so the two must change together.
model::PluginDescriptor full_descriptor() {
  model::PluginDescriptor d;
  d.id = "/p/Tab\t\"Quote\".vst3";
  d.name = "Caf\xC3\xA9";
  d.vendor = "";
  d.path = "/p/other";
  d.category = model::PluginCategory::Effect;
  d.audio_inputs = 0;
  d.audio_outputs = 4294967295u;
  d.supports_midi_input = false;
  d.version = "1.0.2";
  d.tags = {};
  d.clap_plugin_id = "com.x";
  return d;
}

// The expected file, byte for byte. Absent optional values are written as null instead of being
// left out, an empty list stays on one line as "[]", non-ASCII text is kept raw, and no newline
// follows the last bracket. The first record also pins what scanned_descriptor fills in for a CLAP
// file: vendor "Unknown", two channels each way, and the "CLAP" tag.
constexpr std::string_view kTwoRecords =
    "[\n"
    "  {\n"
    "    \"id\": \"/p/Foo.clap\",\n"
    "    \"name\": \"Foo\",\n"
    "    \"vendor\": \"Unknown\",\n"
    "    \"path\": \"/p/Foo.clap\",\n"
    "    \"category\": \"Both\",\n"
    "    \"audio_inputs\": 2,\n"
    "    \"audio_outputs\": 2,\n"
    "    \"supports_midi_input\": true,\n"
    "    \"version\": null,\n"
    "    \"tags\": [\n"
    "      \"CLAP\"\n"
    "    ],\n"
    "    \"clap_plugin_id\": null\n"
    "  },\n"
    "  {\n"
    "    \"id\": \"/p/Tab\\t\\\"Quote\\\".vst3\",\n"
    "    \"name\": \"Caf\xC3\xA9\",\n"
    "    \"vendor\": \"\",\n"
    "    \"path\": \"/p/other\",\n"
    "    \"category\": \"Effect\",\n"
    "    \"audio_inputs\": 0,\n"
    "    \"audio_outputs\": 4294967295,\n"
    "    \"supports_midi_input\": false,\n"
    "    \"version\": \"1.0.2\",\n"
    "    \"tags\": [],\n"
    "    \"clap_plugin_id\": \"com.x\"\n"
    "  }\n"
    "]";

TEST(PluginCache, ExactLayoutAndRoundTrip) {
  const std::vector<model::PluginDescriptor> catalogue{scanned_descriptor("/p/Foo.clap", "Foo", true),
                                                       full_descriptor()};
  EXPECT_EQ(format_plugin_cache(catalogue), kTwoRecords);
  EXPECT_EQ(format_plugin_cache({}), "[]");
  TempDir t;
  save_cache(t / "plugin_cache.json", catalogue);
  EXPECT_EQ(platform::read_file(t / "plugin_cache.json"), std::string(kTwoRecords));
  EXPECT_EQ(load_cache(t / "plugin_cache.json"), catalogue);
}

// One bad record or stray byte makes load_cache return no value at all; there is no partial list
// for a caller to handle.
TEST(PluginCache, ReadingIsStrictAndAllOrNothing) {
  TempDir t;
  // Left open after the tags list, so that each case can add further keys before closing it with
  // "}]".
  const std::string good = R"([{"id":"a","name":"a","vendor":"","path":"a","category":"Both","audio_inputs":2,)"
                           R"("audio_outputs":2,"supports_midi_input":true,"tags":["VST3"])";
  struct Case {
    std::string text;
    bool loads;
  };
  // The replace calls swap a span of exact length: "audio_inputs":2 is 16 characters with its
  // quotes, and "Both" is 6. A change to the good record has to keep these spans matching.
  const Case cases[] = {
      {good + "}]", true},                                          // no version / clap_plugin_id
      {good + R"(,"version":null,"clap_plugin_id":null,"x":{}}])", true},  // nulls and an extra key
      {good + "}]  \n\t", true},                                    // trailing whitespace
      {"[]", true},
      {good + "}] []", false},                                      // a second value
      {good + "}] x", false},
      {good + R"(,"tags":[]}])", false},                            // repeated key
      {R"([{"id":"a","name":"a","vendor":"","path":"a","category":"Both","audio_inputs":2,)"
       R"("audio_outputs":2,"supports_midi_input":true}])", false},  // no tags
      {good + R"(,"version":1}])", false},
      {std::string(good).replace(good.find("\"audio_inputs\":2"), 16, "\"audio_inputs\":-1") + "}]", false},
      {std::string(good).replace(good.find("\"audio_inputs\":2"), 16, "\"audio_inputs\":2.0") + "}]", false},
      {std::string(good).replace(good.find("\"Both\""), 6, "\"both\"") + "}]", false},
      {"{}", false},
      {"", false},
      {"\xEF\xBB\xBF[]", false},                                   // byte-order mark
      {"[\"\xFF\"]", false},                                       // not UTF-8
      {std::string(200, '[') + std::string(200, ']'), false},      // absurd nesting
  };
  for (const auto& c : cases) {
    const fs::path file = t.write("plugin_cache.json", c.text);
    EXPECT_EQ(load_cache(file).has_value(), c.loads) << c.text;
  }
  EXPECT_FALSE(load_cache(t / "missing.json").has_value());
}

// The list b, a, b is out of order and holds a duplicate, so sorting or merging on load would show
// up in the comparison.
TEST(PluginCache, StartUpReadTakesTheListAsStoredAndReports) {
  TempDir t;
  const auto b = scanned_descriptor("/p/b.clap", "b", true);
  const auto a = scanned_descriptor("/p/a.clap", "a", true);
  save_cache(t / "plugin_cache.json", std::vector{b, a, b});
  model::PluginManagerState state;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(load_catalogue_from_cache(state, t.path()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Loaded 3 plugins from cache\n");
  EXPECT_EQ(state.descriptors, (std::vector{b, a, b}));  // no sorting, no de-duplication
  EXPECT_NE(state.catalogue_revision, 0u) << "a read catalogue is a changed catalogue";

  t.write("plugin_cache.json", "[]");
  model::PluginManagerState empty;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(load_catalogue_from_cache(empty, t.path()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Loaded 0 plugins from cache\n");

  // Valid JSON, but the record lacks its required keys. A failed read must leave the state as it
  // was, revision included, and print nothing; the same holds when there is no folder to read
  // from.
  t.write("plugin_cache.json", "[{}]");
  model::PluginManagerState untouched;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(load_catalogue_from_cache(untouched, t.path()));
  EXPECT_FALSE(load_catalogue_from_cache(untouched, std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(untouched.descriptors.empty());
  EXPECT_EQ(untouched.catalogue_revision, 0u);
}

// One.vst3 can be reached through both a custom and a default folder, Banned.clap is blacklisted,
// and the old entry has no file behind it. That leaves two descriptors, sorted by path across the
// folders rather than grouped by root.
TEST(PluginCatalogue, RescanReplacesTheCatalogueAndRewritesTheCache) {
  TempDir t;
  t.write("defaults/One.vst3", "x");
  t.write("custom/Two.clap", "x");
  t.write("custom/Banned.clap", "x");
  model::PluginManagerState state;
  state.descriptors = {scanned_descriptor("/old.clap", "old", true)};
  // The blacklist is matched on the canonical path. fs::canonical throws for a file that does not
  // exist, so this has to follow the write above.
  state.blacklist = {fs::canonical(t / "custom/Banned.clap").string()};
  add_scan_folder(state, t / "custom");
  add_scan_folder(state, t / "defaults");  // no duplicate test; listed once anyway
  fs::create_directories(t / "exe");
  // The second root does not exist; it must not keep the scan from finishing.
  const std::vector<fs::path> defaults{t / "defaults", t / "missing"};
  rescan_catalogue(state, defaults, t / "exe");
  ASSERT_EQ(state.descriptors.size(), 2u);
  EXPECT_EQ(state.descriptors[0].name, "Two");  // ".../custom/..." < ".../defaults/..."
  EXPECT_EQ(state.descriptors[1].name, "One");
  EXPECT_EQ(state.custom_folders.size(), 2u);
  EXPECT_EQ(load_cache(t / "exe/plugin_cache.json"), state.descriptors);

  // Nothing found: the catalogue empties and the cache becomes "[]".
  model::PluginManagerState bare;
  // Starting from the other state's entries and revision makes the checks below meaningful: the
  // entries have to be cleared and the revision has to move past a value already in use.
  bare.descriptors = state.descriptors;
  bare.catalogue_revision = state.catalogue_revision;
  rescan_catalogue(bare, {}, t / "exe");
  EXPECT_TRUE(bare.descriptors.empty());
  // Every rescan gives a revision never seen before, also across documents.
  EXPECT_GT(bare.catalogue_revision, state.catalogue_revision);
  EXPECT_EQ(platform::read_file(t / "exe/plugin_cache.json"), std::string("[]"));
  // Without the executable's folder nothing is written.
  rescan_catalogue(state, defaults, std::nullopt);
  // This state's rescan finds two plug-ins, so had it written the cache, the file would no longer
  // hold "[]".
  EXPECT_EQ(platform::read_file(t / "exe/plugin_cache.json"), std::string("[]"));
}

// Runs three scans of one bundle: a complete one, one that times out with earlier entries to keep,
// and one that times out with none. After each of the two timeouts a rack is built from the same
// saved slot ids, so a failed describe must not cost a project its plug-ins.
TEST(PluginCatalogue, AFailedDescribeKeepsTheFilesClassesAndItsSlotsLoad) {
  // A bundle of two classes: the second crashes whatever process creates it.
  TempDir t;
  fs::create_directories(t / "exe");
  const fs::path bundle = testing::vst3_bundle_path("QuorindelSecondCrashes");
  const std::string path = fs::canonical(bundle).string();
  // The root is the bundle itself rather than a folder that contains it.
  const std::vector<fs::path> roots{bundle};
  model::PluginManagerState state;
  // The bundle's classes. A Windows bundle's module file inside it is named
  // ".vst3" too and is listed as well, with the same classes.
  const auto bundle_entries = [&](const std::vector<model::PluginDescriptor>& catalogue) {
    std::vector<model::PluginDescriptor> out;
    for (const auto& d : catalogue)
      if (d.path == path) out.push_back(d);
    return out;
  };
  rescan_catalogue(state, roots, t / "exe", testing::real_probe());
  const std::vector<model::PluginDescriptor> described = state.descriptors;
  const std::vector<model::PluginDescriptor> bundle_classes = bundle_entries(described);
  ASSERT_EQ(bundle_classes.size(), 2u);
#ifdef _WIN32
  // Two classes for the bundle and the same two for the module file inside it.
  ASSERT_EQ(described.size(), 4u);
#else
  ASSERT_EQ(described.size(), 2u);
#endif
  // These ids stand for what a saved project holds. They are taken from the complete scan and
  // reused below, even with the catalogue that no longer lists them.
  const std::string gain_id = bundle_classes[0].id;
  const std::string crashing_id = bundle_classes[1].id;
  ASSERT_EQ(bundle_classes[1].name, "Quorindel Gain Crashes");

  // A rescan whose describe child cannot finish: the file keeps its classes,
  // the failure names the file, the cache keeps them too.
  ProbeOptions hasty = testing::real_probe();
  // One millisecond is too short for the describe child process to start and answer, so the
  // failure does not depend on a broken plug-in.
  hasty.timeout = std::chrono::milliseconds(1);
  ::testing::internal::CaptureStderr();
  rescan_catalogue(state, roots, t / "exe", hasty);
  // A substring is enough, because on Windows the module file inside the bundle is a listed entry
  // too and may add a line of its own.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("[plugin scan] " + path + ": Plugin describe failed: timed out after 1 ms; "
                                   "kept its previous entries\n"));
  EXPECT_EQ(state.descriptors, described);
  EXPECT_EQ(load_cache(t / "exe" / kPluginCacheFileName), described);

  // The rack finds and loads the slots saved with "{path}#{class}": with the
  // classes kept, and with only the file's own entry left (a first scan
  // whose describe failed) through the fallback to the file, which still
  // loads (and probes) each slot's own class.
  const auto build = [&](const std::vector<model::PluginDescriptor>& catalogue) {
    model::PluginManagerState manager;
    manager.descriptors = catalogue;
    std::vector<model::HostedPlugin> records(2);
    records[0].descriptor_id = gain_id;
    records[1].descriptor_id = crashing_id;
    // A new registry for each build, so that an error from the earlier catalogue cannot satisfy or
    // spoil the checks.
    auto errors = PluginLoadErrorRegistry::create();
    ::testing::internal::CaptureStderr();
    const EffectChain chain =
        build_effect_chain(records, manager, PluginRackTarget::Master{}, nullptr, errors, nullptr, testing::real_probe());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(chain.processors.size(), 2u);
    EXPECT_FALSE(errors->slot_error({PluginRackTarget::Master{}, 0})) << *errors->slot_error({PluginRackTarget::Master{}, 0});
    EXPECT_THAT(errors->slot_error({PluginRackTarget::Master{}, 1}).value_or(""),
                ::testing::StartsWith("Subprocess probe failed for "));
  };
  build(state.descriptors);
  model::PluginManagerState fresh;
  ::testing::internal::CaptureStderr();
  // This state has no previous entries to keep, so the failed describe leaves a single entry whose
  // id is the bare path. Passing no folder for the executable leaves the cache file alone.
  rescan_catalogue(fresh, roots, std::nullopt, hasty);
  ::testing::internal::GetCapturedStderr();
  const std::vector<model::PluginDescriptor> files_only = bundle_entries(fresh.descriptors);
  ASSERT_EQ(files_only.size(), 1u);
  EXPECT_EQ(files_only[0].id, path);
  // Neither saved id is in this catalogue, so both slots have to be found through the file's
  // entry.
  build(fresh.descriptors);
}

TEST(PluginCatalogue, SlotsFallBackToTheirFile) {
  // The id may carry a "#class" suffix, so the path is set separately to the bare file; the
  // fallback relies on that difference.
  const auto entry = [](std::string id, std::string path, bool clap = false) {
    model::PluginDescriptor d = scanned_descriptor(std::move(id), "x", clap);
    d.path = std::move(path);
    return d;
  };
  // The cases below refer to these entries by position, 0 to 4. The last path merely begins with
  // "/p/A.vst3", which would expose a lookup that compares prefixes instead of whole paths.
  const std::vector<model::PluginDescriptor> catalogue{
      entry("/p/A.vst3#01", "/p/A.vst3"), entry("/p/A.vst3#02", "/p/A.vst3"), entry("/p/B.vst3", "/p/B.vst3"),
      entry("/p/C.clap", "/p/C.clap", true), entry("/p/A.vst3x#05", "/p/A.vst3x")};
  struct Case {
    std::string id;
    // The expected index in the catalogue, or nullopt when neither the id nor its file should be
    // found.
    std::optional<std::size_t> found;
  };
  // For example, "/p/A.vst3#09" matches no id, so the part before '#' is looked up as a file and
  // gives entry 0, the first of its two classes. With nothing after the '#' there is no fallback,
  // although that file is listed.
  const Case cases[] = {
      {"/p/A.vst3#02", 1},  {"/p/A.vst3", 0},         // exactly; the file's first class
      {"/p/A.vst3#09", 0},  {"/p/B.vst3#07", 2},      // a class gone: its file
      {"/p/C.clap#org.x", 3}, {"/p/A.vst3x#09", 4},
      {"/p/A.vst3#", std::nullopt}, {"/p/D.vst3#01", std::nullopt}, {"/p/A.vst", std::nullopt},
  };
  for (const Case& c : cases) {
    const model::PluginDescriptor* d = find_descriptor(catalogue, c.id);
    // Both lookups have to agree that nothing was found: a null pointer from one, an empty
    // optional from the other.
    if (!c.found) {
      EXPECT_EQ(d, nullptr) << c.id;
      EXPECT_FALSE(slot_descriptor(catalogue, c.id)) << c.id;
      continue;
    }
    ASSERT_NE(d, nullptr) << c.id;
    // Compares addresses, not values: the result points into the caller's catalogue and is valid
    // only as long as that vector is neither changed nor destroyed.
    EXPECT_EQ(d, &catalogue[*c.found]) << c.id;
  }
  // The slot keeps its class in what the rack loads.
  EXPECT_EQ(slot_descriptor(catalogue, "/p/B.vst3#07")->id, "/p/B.vst3#07");
  // For a CLAP file the text after '#' also becomes the plug-in id, which the file's own entry
  // lacks.
  EXPECT_EQ(slot_descriptor(catalogue, "/p/C.clap#org.x")->clap_plugin_id, std::optional<std::string>("org.x"));
  // A bare path names no class, so the first class's own id is used; an exact match on the next
  // line comes back unchanged.
  EXPECT_EQ(slot_descriptor(catalogue, "/p/A.vst3")->id, "/p/A.vst3#01");
  EXPECT_EQ(slot_descriptor(catalogue, "/p/A.vst3#02"), catalogue[1]);
}

}  // namespace
}  // namespace quorindel::plugins
