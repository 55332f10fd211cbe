/*
 * Exercises the stored list of recent project paths, from raw JSON text through loading and
 * pushing back to the bytes on disk. Fixture tests seed a list file in a temporary data folder, or
 * leave it missing, then push a path and compare the stored text or the loaded list. Loading is
 * all or nothing: text that is not a clean array of strings counts as an empty list. A push loads
 * that list, puts its path in front, drops equal entries, cuts the result to ten and rewrites the
 * file, and it reports no failure. The last test feeds malformed text straight to the parser,
 * without files.
 */
#include "project/recent_projects.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "project/app_data_files.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::project {
namespace {

namespace fs = std::filesystem;
using testing::ScopedDataHome;
using testing::TempDir;

// Comparing text checks the exact spelling. Comparing fs::path values would go element by element
// and treat "/music//live" and "/music/live" as equal, hiding what the separator test looks for.
std::vector<std::string> natives(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(platform::path_text(p));
  return out;
}

std::string numbered(int i) { return "song" + std::to_string(i) + ".quorindel"; }

// The application data folder lives in a fresh temporary folder.
class RecentProjects : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_ / "data" / "quorindel"; }
  fs::path file() const { return dir() / "recent_projects.json"; }
  void store(std::string_view text) const { tmp_.write("data/quorindel/recent_projects.json", text); }
  // An unreadable file gives nullopt, so a comparison with expected text simply fails instead of
  // asking a failed read for its value.
  std::optional<std::string> stored() const {
    auto bytes = platform::read_file(file());
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
  }
  // Song 1 comes first and is therefore the most recent. A count of 2 stores
  // ["song1.quorindel","song2.quorindel"]; these names need no JSON escapes.
  void store_numbered(int count) const {
    std::string text = "[";
    for (int i = 1; i <= count; ++i) text += (i > 1 ? ",\"" : "\"") + numbered(i) + "\"";
    store(text + "]");
  }

  // Must stay before data_home_, whose initializer uses it. Members are destroyed in reverse
  // order, so the data folder override ends before the folder goes.
  TempDir tmp_;
  ScopedDataHome data_home_{tmp_ / "data"};
};

TEST_F(RecentProjects, FilesLiveInTheApplicationDataFolder) {
  EXPECT_EQ(autosave_path(), dir() / "autosave.json");
  EXPECT_EQ(recent_projects_path(), file());
  // Asking for the paths must not create the folder; the first write does that.
  EXPECT_FALSE(fs::exists(tmp_ / "data"));
}

TEST_F(RecentProjects, FirstPushCreatesTheMissingFolderAndWritesThePrettyLayout) {
  EXPECT_TRUE(load_recent_projects().empty());
  push_recent("demo.quorindel");
  EXPECT_EQ(stored(), "[\n  \"demo.quorindel\"\n]");
  // The quotes, the backslash and the tab must be escaped in the file, while the two UTF-8 bytes
  // of the accented letter are written as they are.
  push_recent(platform::path_from_utf8("/home/ana/Caf\xC3\xA9 \"live\"\\take\t2.quorindel"));
  EXPECT_EQ(stored(),
            "[\n  \"/home/ana/Caf\xC3\xA9 \\\"live\\\"\\\\take\\t2.quorindel\",\n  \"demo.quorindel\"\n]");
  EXPECT_EQ(natives(load_recent_projects()),
            (std::vector<std::string>{"/home/ana/Caf\xC3\xA9 \"live\"\\take\t2.quorindel", "demo.quorindel"}));
  // Only the list file is left: the atomic write's temporary file is gone.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"recent_projects.json"});
}

TEST_F(RecentProjects, EmptyListIsWrittenAsBrackets) {
  EXPECT_EQ(format_recent_projects({}), "[]");
}

TEST_F(RecentProjects, PushOntoAFullListDropsTheTenth) {
  store_numbered(10);
  // Eleven entries would result: the new one, then songs 1 to 10. The cut to ten drops song 10, so
  // song 9 ends the list.
  push_recent("new.quorindel");
  const auto list = natives(load_recent_projects());
  ASSERT_EQ(list.size(), 10U);
  EXPECT_EQ(list.front(), "new.quorindel");
  EXPECT_EQ(list[1], numbered(1));
  EXPECT_EQ(list.back(), numbered(9));
}

TEST_F(RecentProjects, PushingAStoredPathMovesItToTheFront) {
  store_numbered(5);
  // The old entry is removed before the path goes in front, so 1 2 3 4 5 becomes 3 1 2 4 5 and the
  // length stays at five.
  push_recent(numbered(3));
  EXPECT_EQ(natives(load_recent_projects()),
            (std::vector<std::string>{numbered(3), numbered(1), numbered(2), numbered(4), numbered(5)}));
}

TEST_F(RecentProjects, SamePathWithOtherSeparatorsLeavesOneEntryAsNowWritten) {
  // Doubled and trailing separators do not count when entries are compared, but letter case does.
  // Two of the four entries therefore merge into the pushed path, and "/Music" stays.
  store(R"(["/music//live/set.quorindel", "x.quorindel", "/music/live/set.quorindel/", "/Music/live/set.quorindel"])");
  push_recent("/music/live/set.quorindel");
  EXPECT_EQ(natives(load_recent_projects()),
            (std::vector<std::string>{"/music/live/set.quorindel", "x.quorindel", "/Music/live/set.quorindel"}));
}

TEST_F(RecentProjects, ANumberAmongTextsReadsAsEmptyAndThePushWritesOnlyItsPath) {
  // One element of the wrong type voids the whole list, not just itself, so the push starts from
  // nothing and both valid names are lost.
  store(R"(["a.quorindel", 7, "b.quorindel"])");
  EXPECT_TRUE(load_recent_projects().empty());
  push_recent("c.quorindel");
  EXPECT_EQ(stored(), "[\n  \"c.quorindel\"\n]");
}

TEST_F(RecentProjects, HandEditedLongListReadsWholeAndIsCutByThePush) {
  store_numbered(15);
  EXPECT_EQ(load_recent_projects().size(), 15U);
  // The limit applies when writing, not when reading. Song 12 moves to the front, and the cut
  // keeps it with songs 1 to 9.
  push_recent(numbered(12));
  const auto list = natives(load_recent_projects());
  ASSERT_EQ(list.size(), 10U);
  EXPECT_EQ(list.front(), numbered(12));
  EXPECT_EQ(list.back(), numbered(9));
}

TEST_F(RecentProjects, ReadingNeitherDeduplicatesNorChecksExistence) {
  store(R"(["gone.quorindel","gone.quorindel"])");
  EXPECT_EQ(natives(load_recent_projects()),
            (std::vector<std::string>{"gone.quorindel", "gone.quorindel"}));
}

TEST_F(RecentProjects, PathThatIsNotUtf8LeavesTheFileAsItWas) {
  store(R"(["a.quorindel"])");
#ifdef _WIN32
  push_recent(fs::path(L"caf\xD800.quorindel"));  // a name that is not UTF-16 has no UTF-8 either
#else
  // The byte E9 followed by a dot is not valid UTF-8, so the path has no form as JSON text and the
  // push gives up before writing.
  push_recent(fs::path("caf\xE9.quorindel"));
#endif
  EXPECT_EQ(stored(), R"(["a.quorindel"])");
}

TEST_F(RecentProjects, UnwritableFolderIsSilent) {
  // With a regular file named "data", the folder below it cannot be created.
  tmp_.write("data", "a file where the data folder should be");
  push_recent("a.quorindel");
  EXPECT_TRUE(load_recent_projects().empty());
}

// A folder where the list file should be cannot be read: an empty list, and a
// push that cannot replace it is silent too.
TEST_F(RecentProjects, FolderInPlaceOfTheFileReadsAsEmpty) {
  // This makes the list file's own path a folder, along with its parents.
  fs::create_directories(file());
  EXPECT_TRUE(load_recent_projects().empty());
  push_recent("a.quorindel");
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST(RecentProjectsText, EveryMalformedFileReadsAsEmpty) {
  const std::string_view bad[] = {
      "",
      "   ",
      "{}",
      R"({"a": "b"})",
      R"("a.quorindel")",
      "null",
      R"(["a", null])",
      R"(["a", ["b"]])",
      R"(["a")",
      R"(["a",])",
      R"(["a"] x)",
      R"(["a"] ["b"])",
      "\xEF\xBB\xBF[\"a\"]",       // byte-order mark
      "[\"caf\xE9\"]",              // Latin-1 inside a text
      "[\"a\"] \xFF",               // invalid UTF-8 outside a text
      "[\"\\ud800\"]",              // escaped lone surrogate
      "[\"\xED\xA0\x80\"]",         // encoded surrogate
      "// note\n[\"a\"]",           // comments are not JSON
      std::string_view("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["),
  };
  for (const auto text : bad) {
    EXPECT_TRUE(parse_recent_projects(text).empty()) << text;
  }
  EXPECT_EQ(parse_recent_projects(" [ \"a\" ,\"\\u00e9\\n\" ] \n").size(), 2U);
  EXPECT_EQ(platform::path_text(parse_recent_projects(" [ \"a\" ,\"\\u00e9\\n\" ] \n")[1]), "\xC3\xA9\n");
  EXPECT_TRUE(parse_recent_projects("[]").empty());
}

}  // namespace
}  // namespace quorindel::project
