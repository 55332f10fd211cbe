// The plug-in folder scan on temporary trees.
#include "plugins/plugin_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/links.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::plugins {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Keeps the order of the list, so comparing the result with a vector checks the scan's sorting as
// well as its contents.
std::vector<std::string> ids_of(const std::vector<model::PluginDescriptor>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.id);
  return out;
}

std::vector<model::PluginDescriptor> scan(std::vector<fs::path> roots, std::vector<std::string> blacklist = {}) {
  return scan_plugins(roots, blacklist);
}

// fs::canonical throws when the path does not exist, so a file has to be written before its
// expected id is worked out here. It also resolves links in the temporary folder's own path, which
// keeps expected ids equal to the scan's.
std::string canon(const fs::path& p) { return fs::canonical(p).string(); }

TEST(PluginScan, DefaultFoldersInOrderWithMissingBasesLeftOut) {
  PluginFolderBases all;
  all.home = "/home/u";
  all.program_files = "/pf";
  all.program_files_x86 = "/pf86";
  all.executable_dir = "/opt/q";
  all.system_vst3 = {"/usr/lib/vst3", "/usr/local/lib/vst3"};
  all.system_clap = {"/usr/lib/clap", "/usr/local/lib/clap"};
  all.clap_path = {"/c1", "/c2"};
  // The comparison is order-sensitive: VST3 folders come first, then CLAP folders, and the one
  // beside the executable last. Within each format the home folders precede the system ones, and
  // the CLAP path entries follow the system CLAP folders.
  const std::vector<fs::path> expected{
      "/home/u/Library/Audio/Plug-Ins/VST3", "/home/u/.vst3", "/home/u/AppData/Local/Programs/Common/VST3",
      "/pf/Common Files/VST3",               "/pf86/Common Files/VST3", "/usr/lib/vst3",
      "/usr/local/lib/vst3",                 "/home/u/Library/Audio/Plug-Ins/CLAP", "/home/u/.clap",
      "/usr/lib/clap",                       "/usr/local/lib/clap",     "/c1",
      "/c2",                                 "/opt/q/plugins"};
  EXPECT_EQ(default_plugin_paths(all), expected);
  // Without a home, all five folders derived from it drop out, three for VST3 and two for CLAP. No
  // relative path such as ".vst3" may appear in their place.
  PluginFolderBases no_home;
  no_home.program_files = "/pf";
  no_home.executable_dir = "/opt/q";
  EXPECT_EQ(default_plugin_paths(no_home), (std::vector<fs::path>{"/pf/Common Files/VST3", "/opt/q/plugins"}));
  EXPECT_TRUE(default_plugin_paths({}).empty());
}

TEST(PluginScan, DefaultFoldersOfThisProcessWithTheLinuxSystemFoldersAndClapPath) {
#ifdef _WIN32
  GTEST_SKIP() << "the Linux folders; the Windows folders are checked in the Windows suite";
#endif
  testing::ScopedEnv home("HOME", "/home/tester");
  testing::ScopedEnv pf("ProgramFiles", "/pf");
  testing::ScopedEnv pf86("ProgramFiles(x86)", nullptr);
  // The empty piece between the two colons must not become a folder: "/opt/a::/opt/b" gives two
  // entries, not three.
  testing::ScopedEnv clap_path("CLAP_PATH", "/opt/a::/opt/b");
  const auto paths = default_plugin_paths();
  const std::vector<fs::path> expected{"/home/tester/Library/Audio/Plug-Ins/VST3",
                                       "/home/tester/.vst3",
                                       "/home/tester/AppData/Local/Programs/Common/VST3",
                                       "/pf/Common Files/VST3",
                                       "/usr/lib/vst3",
                                       "/usr/local/lib/vst3",
                                       "/home/tester/Library/Audio/Plug-Ins/CLAP",
                                       "/home/tester/.clap",
                                       "/usr/lib/clap",
                                       "/usr/local/lib/clap",
                                       "/opt/a",
                                       "/opt/b"};
  // The extra entry is the executable's plugins folder. The size has to be asserted first, because
  // std::equal with three iterators reads as many elements from paths as expected holds, twelve
  // here, and would run past the end of a shorter list.
  ASSERT_EQ(paths.size(), expected.size() + 1);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), paths.begin()));
  // This entry depends on where the test binary lies, so only its last component and the existence
  // of its parent are checked. The plugins folder itself need not exist.
  EXPECT_EQ(paths.back().filename(), "plugins");
  EXPECT_TRUE(fs::exists(paths.back().parent_path()));  // the test executable's folder
}

TEST(PluginScan, MissingRootsAndNoRootsGiveNothing) {
  TempDir t;
  EXPECT_TRUE(scan({}).empty());
  EXPECT_TRUE(scan({t / "nope", t.path() / "a" / "b"}).empty());
}

TEST(PluginScan, MatchesCaseSensitiveEndingsWithFixedDefaults) {
  TempDir t;
  // Of these six only Foo.vst3 and Foo.clap count: two differ in case, one has another ending, and
  // in Baz.clap.bak the ending is not the last one.
  for (const char* name : {"Foo.vst3", "Foo.clap", "Foo.VST3", "Bar.Clap", "notes.txt", "Baz.clap.bak"})
    t.write(std::string("root/") + name, "x");
  const auto found = scan({t / "root"});
  ASSERT_EQ(found.size(), 2u);
  const auto& clap = found[0];  // ".../Foo.clap" sorts before ".../Foo.vst3"
  EXPECT_EQ(clap.id, canon(t / "root/Foo.clap"));
  EXPECT_EQ(clap.path, clap.id);
  // The file holds just "x", so nothing below can come from a loaded plug-in: the values come from
  // the path or are fixed defaults.
  EXPECT_EQ(clap.name, "Foo");
  EXPECT_EQ(clap.vendor, "Unknown");
  EXPECT_EQ(clap.category, model::PluginCategory::Both);
  EXPECT_EQ(clap.audio_inputs, 2u);
  EXPECT_EQ(clap.audio_outputs, 2u);
  EXPECT_TRUE(clap.supports_midi_input);
  EXPECT_FALSE(clap.version || clap.clap_plugin_id);
  EXPECT_EQ(clap.tags, std::vector<std::string>{"CLAP"});
  EXPECT_EQ(found[1].tags, std::vector<std::string>{"VST3"});
  EXPECT_EQ(model::display_name(found[1]), "Unknown - Foo");
}

TEST(PluginScan, BundleFolderAndModuleAreBothFoundWithinDepthFour) {
  TempDir t;
  // Depth counts from the root at 0: Foo.vst3 is 1, Contents 2, x86_64-win 3 and the inner
  // Foo.vst3 4. The search therefore goes on inside a bundle that is already listed.
  t.write("root/Foo.vst3/Contents/x86_64-win/Foo.vst3", "module");       // depth 4: seen
  // Never an entry of its own, as .so is not a plug-in ending.
  t.write("root/Foo.vst3/Contents/x86_64-linux/Foo.so", "module");
  t.write("root/a/b/c/d/Deep.clap", "x");                                 // depth 5: not seen
  t.write("root/a/b/c/Near.clap", "x");                                   // depth 4: seen
  const auto found = scan({t / "root"});
  EXPECT_EQ(ids_of(found), (std::vector<std::string>{canon(t / "root/Foo.vst3"),
                                                     canon(t / "root/Foo.vst3/Contents/x86_64-win/Foo.vst3"),
                                                     canon(t / "root/a/b/c/Near.clap")}));
  EXPECT_EQ(found[0].name, "Foo");
  EXPECT_EQ(found[1].name, "Foo");
  // A root that is itself a bundle is an entry too (depth 0).
  EXPECT_EQ(scan({t / "root/Foo.vst3"}).size(), 2u);
}

TEST(PluginScan, FoldersNamedOnlyByTheEndingAreFoldersToSearch) {
  // The default user folders ~/.vst3 and ~/.clap, as roots and found inside
  // a root: searched, never listed; the bundles and files in them are.
  TempDir t;
  t.write("home/.vst3/Foo.vst3/Contents/x86_64-linux/Foo.so", "module");
  t.write("home/.clap/Bar.clap", "x");
  t.write("home/.clap/.clap/Deeper.clap", "x");
  t.write("home/.vst3/..vst3", "x");  // a dot before the ending: a plug-in named "."
  struct Case {
    std::vector<fs::path> roots;
    std::vector<std::string> ids;
  };
  // Listed in id order: '.' sorts before letters, so ".clap/.clap/Deeper.clap" precedes
  // ".clap/Bar.clap", and "..vst3" precedes "Foo.vst3".
  const std::vector<std::string> all{canon(t / "home/.clap/.clap/Deeper.clap"), canon(t / "home/.clap/Bar.clap"),
                                     canon(t / "home/.vst3/..vst3"), canon(t / "home/.vst3/Foo.vst3")};
  // The first two cases reach the same four plug-ins from the dot folders and from their parent.
  // The third passes a plug-in file and a bundle as roots, and each is then an entry itself.
  const Case cases[] = {
      {{t / "home/.vst3", t / "home/.clap"}, all},
      {{t / "home"}, all},
      {{t / "home/.clap/Bar.clap", t / "home/.vst3/Foo.vst3"}, {all[1], all[3]}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids_of(scan(c.roots)), c.ids) << c.roots.front();
  const auto found = scan({t / "home"});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[2].name, ".");
  EXPECT_EQ(found[3].name, "Foo");
}

TEST(PluginScan, LinksBelowTheRootAreListedButNotFollowed) {
  if (const char* why = testing::no_symbolic_links()) GTEST_SKIP() << why;
  TempDir t;
  t.write("outside/Hidden.clap", "x");
  t.write("outside/Real.clap", "x");
  fs::create_directories(t / "root");
  // Hidden.clap can be reached only through this link, so finding it would mean the scan had
  // followed a folder link.
  fs::create_directory_symlink(t / "outside", t / "root/linked-dir");
  fs::create_symlink(t / "outside/Real.clap", t / "root/Alias.clap");
  fs::create_symlink(t / "nowhere.clap", t / "root/Dangling.clap");
  const auto found = scan({t / "root"});
  // The link's id is its target's canonical path; a dangling link keeps its own path.
  ASSERT_EQ(found.size(), 2u);
  // Looked up by name, because one id is a resolved path and the other is not, and their order
  // then depends on more than the file names.
  const auto dangling = std::find_if(found.begin(), found.end(), [](const auto& d) { return d.name == "Dangling"; });
  ASSERT_NE(dangling, found.end());
  EXPECT_EQ(dangling->id, (t / "root/Dangling.clap").string());
  const auto alias = std::find_if(found.begin(), found.end(), [](const auto& d) { return d.name == "Alias"; });
  ASSERT_NE(alias, found.end());
  EXPECT_EQ(alias->id, canon(t / "outside/Real.clap"));
  // A root that is a link is followed.
  fs::create_directory_symlink(t / "outside", t / "root-link");
  // Both files in the outside folder, Hidden.clap and Real.clap, now count.
  EXPECT_EQ(scan({t / "root-link"}).size(), 2u);
}

TEST(PluginScan, BlacklistMatchesExactIdsOnly) {
  TempDir t;
  t.write("root/Foo.clap", "x");
  t.write("root/Bar.clap", "x");
  const std::string foo = canon(t / "root/Foo.clap");
  // Cuts the eight characters of "Foo.clap" and puts the same name in other case in their place.
  const std::string upper = foo.substr(0, foo.size() - 8) + "FOO.clap";
  // Three near misses: a trailing slash, another case, and an unresolved "/./" in the path.
  const auto found = scan({t / "root"}, {foo + "/", upper, (t / "root/./Bar.clap").string()});
  EXPECT_EQ(found.size(), 2u);  // none of these forms is the canonical id
  EXPECT_EQ(ids_of(scan({t / "root"}, {foo})), std::vector<std::string>{canon(t / "root/Bar.clap")});
}

TEST(PluginScan, SortedByIdBytesAndDuplicatesKeepTheFirstFound) {
  if (const char* why = testing::no_symbolic_links()) GTEST_SKIP() << why;
  TempDir t;
  t.write("root/b.clap", "x");
  // The test needs a file system that keeps b.clap and B.clap apart. By bytes, 'B' (0x42) sorts
  // before 'a' (0x61) and 'b' (0x62).
  t.write("root/B.clap", "x");
  t.write("root/a.clap", "x");
  fs::create_symlink(t / "root/a.clap", t / "root/Z-link.clap");  // same canonical id as a.clap
  // The same plug-in reached through two roots is listed once.
  const auto found = scan({t / "root", t / "root/../root"});
  EXPECT_EQ(ids_of(found), (std::vector<std::string>{canon(t / "root/B.clap"), canon(t / "root/a.clap"),
                                                     canon(t / "root/b.clap")}));
  // Entries of one folder are visited in name order: "Z-link.clap" before "a.clap".
  EXPECT_EQ(found[1].name, "Z-link");
}

TEST(PluginScan, NamesThatAreNotUtf8) {
  TempDir t;
  fs::create_directories(t / "root");
  // Bytes that are not UTF-8 on Linux; an unpaired surrogate in a Windows
  // (UTF-16) name.
#ifdef _WIN32
  GTEST_SKIP() << "Wine's file system keeps no names with unpaired surrogates";
  const fs::path names[] = {L"Fo\xD800.vst3", L"\xD800.clap", L"\xD800.CLAP"};
#else
  const fs::path names[] = {"Fo\xFF.vst3", "\xFF.clap", "\xFF.CLAP"};
#endif
  // The name is passed on as a path, so its raw bytes reach the file system unconverted.
  for (const auto& name : names) std::ofstream(t.path() / "root" / name) << "x";
  const auto found = scan({t / "root"});
  // Two of the three files: the upper-case .CLAP ending does not match, even after a name that is
  // not UTF-8.
  ASSERT_EQ(found.size(), 2u);
  for (const auto& d : found) {
    // The name falls back to a fixed text as a whole, while the id keeps its readable part and
    // gets a replacement character for what cannot be converted.
    EXPECT_EQ(d.name, "Unknown Plugin");
    EXPECT_NE(d.id.find("\xEF\xBF\xBD"), std::string::npos) << d.id;  // U+FFFD
  }
  EXPECT_EQ(found[0].tags, std::vector<std::string>{"VST3"});  // "Fo\uFFFD" < "\uFFFD"
  EXPECT_EQ(found[1].tags, std::vector<std::string>{"CLAP"});
}

}  // namespace
}  // namespace quorindel::plugins
