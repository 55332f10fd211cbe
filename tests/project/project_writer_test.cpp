// The project writer: where and how it writes, the save options with the
// encrypted form, its failures, and the number forms the golden files do not
// show.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/project_roundtrip_documents.hpp"
#include "project/project_writer.hpp"
#include "support/system_reasons.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace quorindel::project {
namespace {

namespace fs = std::filesystem;
using model::SequencerState;
using testing::TempDir;

// This is the expected content of an unencrypted file. The save tests compare against it, so they
// check that saving adds nothing to the layout, while the layout itself is checked elsewhere.
std::string plain_text(const SequencerState& doc) { return project_text(doc).value(); }

TEST(ProjectWriter, TwoSavesOfAnUnchangedDocumentAreIdentical) {
  TempDir dir;
  const SequencerState doc = testdocs::every_shape_document();
  // The same document goes to two paths, so a path, a time or an unstable order of elements
  // leaking into the text would make the files differ.
  ASSERT_TRUE(save_state_to_path(dir / "a.quorindel", doc).ok());
  ASSERT_TRUE(save_state_to_path(dir / "b.quorindel", doc).ok());
  const std::string a = platform::read_file(dir / "a.quorindel").value();
  EXPECT_EQ(a, platform::read_file(dir / "b.quorindel").value());
  EXPECT_EQ(a, plain_text(doc));
  // The text ends with its last character of JSON. An added final newline would also break the
  // byte-for-byte comparison above.
  EXPECT_NE(a.back(), '\n');
}

TEST(ProjectWriter, CreatesMissingFoldersAndUsesTheNameAsGiven) {
  TempDir dir;
  // Neither "new" nor "deeper" exists yet, so the save has to create two levels. The file name has
  // no extension, which shows that the writer does not add one.
  const fs::path path = dir / "new" / "deeper" / "song";
  ASSERT_TRUE(save_state_to_path(path, SequencerState{}).ok());
  EXPECT_EQ(platform::read_file(path).value(), plain_text(SequencerState{}));
  // Nothing else is left in the folder (no temporary file, no extension added).
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(ProjectWriter, PathWithoutFolderGoesToTheWorkingFolder) {
  TempDir dir;
  // Declared after dir, so it is destroyed before dir. The bare name used below has an empty
  // parent path, and the step that creates missing folders must accept that.
  testing::ScopedCwd cwd(dir.path());
  ASSERT_TRUE(save_state_to_path("song.json", SequencerState{}).ok());
  EXPECT_TRUE(fs::is_regular_file(dir / "song.json"));
}

// Runs each row against a file that already holds text. Success must replace that text with the
// plain or the encrypted form, and a rejected combination of options must leave it alone.
TEST(ProjectWriter, SaveOptions) {
  const SequencerState doc = testdocs::every_shape_document();
  const std::string plain = plain_text(doc);
  struct Case {
    const char* name;
    ProjectSaveOptions options;
    const char* error;  // nullptr: succeeds
    // Compared only in rows that succeed; a row with an error leaves the loop before this is
    // looked at.
    bool encrypted;
  };
  const Case cases[] = {
      {"plain", {}, nullptr, false},
      {"passphrase without encrypt is ignored", {"secret", false}, nullptr, false},
      {"one space is a passphrase", {" ", true}, nullptr, true},
      {"empty passphrase", {"", true}, "Encryption requires a passphrase", false},
      {"no passphrase", {std::nullopt, true}, "Encryption requires a passphrase", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The old content is what lets a failing row prove that the options are checked before the
    // file is touched.
    const fs::path path = dir.write("song.quorindel", "previous");
    const auto saved = save_state_to_path_with_options(path, doc, c.options);
    // Read before the result is looked at, because both outcomes check the file: "previous" after
    // an error, the new form after a success.
    const std::string file = platform::read_file(path).value();
    if (c.error != nullptr) {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), c.error);
      EXPECT_EQ(file, "previous");
      continue;
    }
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(is_encrypted(file), c.encrypted);
    if (c.encrypted) {
      // Encryption adds a fixed number of bytes whatever the length of the text, so there is no
      // padding and no compression.
      EXPECT_EQ(file.size(), plain.size() + kEncryptedOverheadBytes);
      // The passphrase is set in the one row that expects encryption, so the dereference has a
      // value. Decrypting must give back the exact text, not merely an equal document.
      EXPECT_EQ(decrypt_project(file, *c.options.passphrase).value(), plain);
    } else {
      EXPECT_EQ(file, plain);
    }
  }
}

TEST(ProjectWriter, EachEncryptedSaveHasAFreshNonce) {
  TempDir dir;
  const SequencerState doc;
  // Document and passphrase are the same for both files, so a difference in bytes can come only
  // from what is drawn anew for a save.
  const ProjectSaveOptions options{"pw", true};
  ASSERT_TRUE(save_state_to_path_with_options(dir / "a", doc, options).ok());
  ASSERT_TRUE(save_state_to_path_with_options(dir / "b", doc, options).ok());
  EXPECT_NE(platform::read_file(dir / "a").value(), platform::read_file(dir / "b").value());
}

// Saving an encrypted file again keeps its salt (the key is derived once) and
// draws a new nonce.
TEST(ProjectWriter, EncryptedFileKeepsItsSaltFromSaveToSave) {
  TempDir dir;
  SequencerState doc;
  const ProjectSaveOptions options{"pw", true};
  // Nothing exists at this path yet, so this save has no salt to take over and draws one. The
  // second save finds it in the file it replaces.
  ASSERT_TRUE(save_state_to_path_with_options(dir / "a", doc, options).ok());
  const std::string first = platform::read_file(dir / "a").value();
  doc.bpm = 99.0f;
  ASSERT_TRUE(save_state_to_path_with_options(dir / "a", doc, options).ok());
  const std::string second = platform::read_file(dir / "a").value();
  EXPECT_EQ(encrypted_project_salt(second), encrypted_project_salt(first));
  // These are the 12 bytes from offset 28, the nonce. With salt and passphrase unchanged the key
  // is the same too, so repeating the nonce would encrypt two different texts with the same key
  // and nonce.
  EXPECT_NE(second.substr(28, 12), first.substr(28, 12));
  SequencerState loaded;
  // Loading shows that the file with the kept salt still opens with the passphrase and holds the
  // new tempo. 99 is exact in a float, so plain equality is enough.
  ASSERT_TRUE(load_state_from_path_with_passphrase(dir / "a", loaded, "pw").ok());
  EXPECT_EQ(loaded.bpm, 99.0f);

  // A plain file replaced by an encrypted one: a new salt.
  ASSERT_TRUE(save_state_to_path(dir / "a", doc).ok());
  // The plain save just before overwrote the only copy of the old salt, so this save has nothing
  // to take over.
  ASSERT_TRUE(save_state_to_path_with_options(dir / "a", doc, options).ok());
  EXPECT_NE(encrypted_project_salt(platform::read_file(dir / "a").value()), encrypted_project_salt(first));
}

TEST(ProjectWriter, WriteFailuresNameThePathAndTheSystemError) {
  TempDir dir;
  dir.write("file", "x");
  // "file" is a regular file, so it cannot serve as the parent folder and the save fails before
  // there is anything to replace.
  const auto under_file = save_state_to_path(dir / "file" / "song.quorindel", SequencerState{});
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error(), "Failed to write " + platform::path_text(dir / "file" / "song.quorindel") + ": " +
                                     testing::kReasonWriteUnderAFile);

  fs::create_directory(dir / "folder");
  // Here the parent folder is fine but the target is itself a folder, which a file cannot replace.
  // The message has the same form, with another system reason.
  const auto over_folder = save_state_to_path(dir / "folder", SequencerState{});
  ASSERT_FALSE(over_folder.ok());
  EXPECT_EQ(over_folder.error(), "Failed to write " + platform::path_text(dir / "folder") + ": " +
                                      testing::kReasonWriteOntoAFolder);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(ProjectWriter, FailedSaveLeavesThePreviousFile) {
  TempDir dir;
  testing::open_for_others(dir.path());
  const fs::path path = dir.write("song.quorindel", "previous");
  // Write permission is taken from the folder, not from the file, because creating a temporary
  // file and moving it into place are changes to the folder.
  fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Root ignores permission bits, so the save runs without that power. The lambda returns a bool
  // instead of asserting, and an empty verdict means that the check could not be made here.
  const auto verdict = testing::run_without_root_overrides([&] {
    const auto saved = save_state_to_path(path, SequencerState{});
    return !saved.ok() && saved.error().ends_with(": Permission denied");
  });
  // Permissions come back before the skip and the checks, so the temporary folder can be cleaned
  // up whichever way the test ends.
  fs::permissions(dir.path(), fs::perms::owner_all);
  if (!verdict) GTEST_SKIP() << testing::no_permission_check_reason();
  EXPECT_TRUE(*verdict);
  EXPECT_EQ(platform::read_file(path).value(), "previous");
}

// Non-finite numbers are written as the field's default (never null).
TEST(ProjectWriter, NonFiniteTopLevelNumbers) {
  SequencerState doc;
  doc.bpm = std::numeric_limits<float>::quiet_NaN();
  doc.master_volume = std::numeric_limits<float>::infinity();
  const std::string text = plain_text(doc);
  // The line break and exactly two spaces tie the match to a top-level field; the same name deeper
  // in the tree would be indented further. NaN gives 120.0 here, and infinity gives 1.0 below.
  EXPECT_NE(text.find("\n  \"bpm\": 120.0,\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"master_volume\": 1.0,\n"), std::string::npos);
}

TEST(ProjectWriter, LargeIntegersAndNegativeSteps) {
  SequencerState doc;
  // The largest 64-bit value is far above 2^53, so passing it through a double would round it to
  // 18446744073709551616. Finding the exact digits shows that it stays an integer.
  doc.next_pattern_id = std::numeric_limits<std::uint64_t>::max();
  doc.tuning = model::Tuning{model::Tuning::EqualDivisions{12, -7}};
  const std::string text = plain_text(doc);
  EXPECT_NE(text.find("\"next_pattern_id\": 18446744073709551615,"), std::string::npos);
  // No comma follows the number, so the offset is the last member of its object.
  EXPECT_NE(text.find("\"offset\": -7\n"), std::string::npos);
}

}  // namespace
}  // namespace quorindel::project
