// Loading project files: the failures of the file itself (each leaving the
// document exactly as it was), the parse rules, and the encrypted form opened
// with a passphrase.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "project/project_crypto.hpp"
#include "project/project_format.hpp"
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

// Both causes share one message, because a seal that does not open cannot tell a wrong passphrase
// from changed bytes.
constexpr std::string_view kWrongPassphrase = "Wrong passphrase or damaged file";

// nested(3) gives [[[]]]. `levels` must not be negative, since it is converted to an unsigned
// length.
std::string nested(int levels, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(levels), ']');
}

// Each file fails; the message is checked for its start (prefix) or in full.
TEST(ProjectReaderLoad, FileProblemsFailAndChangeNothing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
    bool exact;
  };
  const std::string bom = "\xEF\xBB\xBF{}";
  // The positions follow from the texts. The byte after `{"name": "caf` has index 13, counted from
  // 0, while columns count from 1. `{"bpm": 5, "x": ` is 16 characters long, and its object is
  // already level one, so the last of the kProjectMaxNesting brackets is one level too many, at
  // column 16 + kProjectMaxNesting. The texts with a NUL give their length, 27 and 15, because a
  // literal without one would be cut at the NUL.
  const Case cases[] = {
      {"magic alone", "QRNDENC1", std::string(kEncryptedProjectMessage), true},
      {"plain text behind the magic", "QRNDENC1{\"bpm\": 90}", std::string(kEncryptedProjectMessage), true},
      {"seven magic bytes are plain text", "QRNDENC", "[json.exception.parse_error.101] parse error at line 1, column 1",
       false},
      {"invalid UTF-8", "{\"name\": \"caf\xE9\"}", "invalid utf-8 sequence from index 13", true},
      {"UTF-8 cut short", "{\"bpm\": 1}\xE2\x82", "invalid utf-8 sequence from index 10", true},
      {"not JSON", "{\n  \"bpm\": ,\n}", "[json.exception.parse_error.101] parse error at line 2, column 10", false},
      {"text after the value", "{} x", "[json.exception.parse_error.101] parse error at line 1, column 4", false},
      {"byte-order mark", bom, "expected value at line 1 column 1", true},
      {"empty file", "", "[json.exception.parse_error.101] parse error at line 1, column 1", false},
      {"nested one level too deep", "{\"bpm\": 5, \"x\": " + nested(kProjectMaxNesting) + "}",
       "recursion limit exceeded at line 1, column " + std::to_string(16 + kProjectMaxNesting), true},
      // The general parser took a NUL byte for the end of the input.
      {"NUL after the value", std::string("{\"bpm\": 91}\0{\"bpm\": 5} junk", 27),
       "[json.exception.parse_error.101] parse error at line 1, column 12", false},
      {"NUL after trailing space", std::string("{\"bpm\": 91}\n  \0", 15),
       "[json.exception.parse_error.101] parse error at line 2, column 3", false},
      {"number overflow", "{\n  \"bpm\": 1e400\n}", "number overflow at line 2, column 10", true},
      {"5,000-digit number, not echoed", "{\"bpm\": " + std::string(5000, '9') + "}",
       "number overflow at line 1, column 9", true},
      {"5,000-digit token before a syntax error, quoted in part",
       "[\"" + std::string(5000, 'a') + "\" x]", "[json.exception.parse_error.101] parse error at line 1, column", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir.write("song.quorindel", c.bytes);
    // A filled document, so that a load which clears or half fills its target before failing does
    // not go unnoticed.
    const SequencerState before = testdocs::every_shape_document();
    SequencerState doc = before;
    const auto loaded = load_state_from_path(path, doc);
    ASSERT_FALSE(loaded.ok());
    if (c.exact) {
      EXPECT_EQ(loaded.error(), c.message);
    } else {
      EXPECT_TRUE(loaded.error().starts_with(c.message)) << loaded.error();
    }
    // Keeps messages short enough to show: the two cases with 5,000-character tokens would go far
    // beyond this if the token were quoted whole.
    EXPECT_LT(loaded.error().size(), 300u);
    EXPECT_EQ(doc, before);
  }
}

TEST(ProjectReaderLoad, UnreadableFiles) {
  TempDir dir;
  SequencerState doc;
  const auto missing = load_state_from_path(dir / "nope.quorindel", doc);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Failed to read " + (dir / "nope.quorindel").string() + ": No such file or directory");

  const auto folder = load_state_from_path(dir.path(), doc);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Failed to read " + platform::path_text(dir.path()) + ": " + testing::kReasonReadAFolder);
  // The same document went through both failures, so this one check covers the missing file and
  // the folder.
  EXPECT_EQ(doc, SequencerState{});

  testing::open_for_others(dir.path());
  const fs::path locked = dir.write("locked.quorindel", "{\"bpm\": 90}");
  // Reading and writing for the owner and nothing for anyone else.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
  // Root may read a file whatever its mode says, so the load has to run without that power or it
  // would simply succeed.
  const auto verdict = testing::run_without_root_overrides([&] {
    SequencerState d;
    const auto r = load_state_from_path(locked, d);
    return !r.ok() && r.error().ends_with(": Permission denied") && d == SequencerState{};
  });
  // No verdict means the check could not be run here. The test is then reported as skipped, but
  // the missing file and the folder have been checked by this point.
  if (!verdict) GTEST_SKIP() << testing::no_permission_check_reason();
  EXPECT_TRUE(*verdict);
}

TEST(ProjectReaderLoad, ParseRules) {
  struct Case {
    const char* name;
    std::string text;
    float bpm;
  };
  // The nesting case has one bracket fewer than the failing one above: with the object around
  // them, the brackets reach exactly kProjectMaxNesting levels. None of the expected tempos is the
  // default of 120, so a load that did nothing would fail.
  const Case cases[] = {
      {"white space around the value", " \n\t{\"bpm\": 90}\r\n ", 90.0f},
      {"a repeated key: the later value wins", "{\"bpm\": 21, \"bpm\": 22}", 22.0f},
      {"nesting at the limit", "{\"bpm\": 27, \"x\": " + nested(kProjectMaxNesting - 1) + "}", 27.0f},
      {"version is not checked", "{\"version\": 99, \"bpm\": 23}", 23.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequencerState doc;
    const auto loaded = load_state_from_text(c.text, doc);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(doc.bpm, c.bpm);
  }
}

// Inside a shape too, a repeated key does not spoil the record.
TEST(ProjectReaderLoad, RepeatedKeyInsideAShape) {
  // The clip gives all five of its fields with usable values, so the repeated pattern_id is the
  // one thing that could get it dropped.
  SequencerState doc;
  ASSERT_TRUE(load_state_from_text(R"({"playlist": {"clips": [{"pattern_id": 1, "pattern_id": 2, "track_index": 0,
      "start_beat": 0, "length_beats": 4, "repeat": false}]}})",
                                   doc)
                  .ok());
  ASSERT_EQ(doc.playlist.clips.size(), 1u);
  EXPECT_EQ(doc.playlist.clips[0].pattern_id, 2u);
}

// Other callers keep marking repeated keys.
TEST(ProjectReaderLoad, ParseOptionMarkRepeatedKeys) {
  EXPECT_NE(core::duplicate_key_of(core::parse_json(R"({"a": 1, "a": 2})")), nullptr);
  // Without marking, the result must equal a parse of the text with just the later value: no
  // marker key is left in the object.
  const core::Json later = core::parse_json(R"({"a": 1, "a": 2})", {.mark_repeated_keys = false});
  EXPECT_EQ(later, core::Json::parse(R"({"a": 2})"));
  // {"a": [1]} has two levels, the object and the list; the number does not count as one. So
  // max_depth 2 lets it through and 1 throws, which shows that the depth limit still works with
  // marking turned off.
  const core::Json deep = core::parse_json(R"({"a": [1]})", {.max_depth = 2, .mark_repeated_keys = false});
  EXPECT_EQ(deep.size(), 1u);
  EXPECT_THROW(core::parse_json(R"({"a": [1]})", {.max_depth = 1, .mark_repeated_keys = false}), core::JsonError);
}

// Gives each test its own freshly sealed file at path_, the document it was made from in saved_,
// and its bytes in sealed_ for making damaged copies.
class ProjectReaderPassphrase : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "secret.quorindel";
    // If this fails, gtest does not run the test body, so no test goes on to cut or change an
    // empty sealed_.
    ASSERT_TRUE(save_state_to_path_with_options(path_, saved_, {"pw", true}).ok());
    sealed_ = platform::read_file(path_).value();
  }

  TempDir dir_;
  fs::path path_;
  SequencerState saved_ = testdocs::every_shape_document();
  std::string sealed_;
};

TEST_F(ProjectReaderPassphrase, WithoutAPassphraseTheEncryptedFormIsRefused) {
  SequencerState doc;
  const auto loaded = load_state_from_path(path_, doc);
  ASSERT_FALSE(loaded.ok());
  // Written out in full and not through kEncryptedProjectMessage, so a change to the wording the
  // user reads fails here.
  EXPECT_EQ(loaded.error(), "This project is encrypted — enter passphrase");
  EXPECT_EQ(doc, SequencerState{});
}

TEST_F(ProjectReaderPassphrase, TheRightPassphraseLoadsTheDocument) {
  SequencerState doc;
  ASSERT_TRUE(load_state_from_path_with_passphrase(path_, doc, "pw").ok());
  // The documents are not compared as a whole, because not every field is saved:
  // selected_instrument, for one, has no key in the file. Comparing the two texts covers what a
  // project file holds.
  EXPECT_EQ(doc.patterns, saved_.patterns);
  EXPECT_EQ(doc.instruments, saved_.instruments);
  EXPECT_EQ(project_text(doc).value(), project_text(saved_).value());
}

TEST_F(ProjectReaderPassphrase, WrongPassphraseOrDamagedFileChangesNothing) {
  // The sealed file is 8 bytes of magic, the nonce from byte 8, the ciphertext from byte 20 and
  // the tag at the end. `body` is the length of the ciphertext, so 20 + body / 2 falls in its
  // middle: with 1,000 bytes, at byte 520.
  const std::size_t body = sealed_.size() - kEncryptedOverheadBytes;
  struct Case {
    const char* name;
    std::string passphrase;
    std::string bytes;
  };
  // Changes a single bit in a copy. The XOR always gives a different byte, whatever the old one
  // was, and the file at path_ stays intact.
  auto flipped = [&](std::size_t at) {
    std::string b = sealed_;
    b[at] = static_cast<char>(b[at] ^ 0x01);
    return b;
  };
  // The passphrase counts exactly as given, with no trimming and no folding of case, and an empty
  // one is a wrong one rather than none. The bare magic gives this message too, although loading
  // it without a passphrase asks for one instead.
  const Case cases[] = {
      {"trailing space", "pw ", sealed_},
      {"empty", "", sealed_},
      {"other case", "PW", sealed_},
      {"nonce byte changed", "pw", flipped(8)},
      {"ciphertext byte changed", "pw", flipped(20 + body / 2)},
      {"tag byte changed", "pw", flipped(sealed_.size() - 1)},
      {"cut short", "pw", sealed_.substr(0, sealed_.size() - 1)},
      {"only the magic", "pw", std::string(kEncryptedMagic)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_.write("damaged.quorindel", c.bytes);
    const SequencerState before = testdocs::every_shape_document();
    SequencerState doc = before;
    const auto loaded = load_state_from_path_with_passphrase(path, doc, c.passphrase);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), kWrongPassphrase);
    EXPECT_EQ(doc, before);
  }
}

// A sealed project big enough to be read into the reader's own memory is
// opened there: the right passphrase gives the document every time, a wrong
// one changes nothing, and the file itself stays as it was.
TEST_F(ProjectReaderPassphrase, ALargeSealedProjectOpensWhereItWasReadAndTheFileStaysSealed) {
  SequencerState big = saved_;
  auto& notes = big.patterns.at(0).bars.at(0).notes;
  // A copy, because `notes` refers to the list that grows below, and push_back may move its
  // elements while a loop is reading them.
  const std::vector<model::SequencedNote> some = notes;
  // Ends only if the pattern has at least one note to begin with. The count is tested after each
  // full round, so the list may go a little past 40,000.
  for (int k = 0; notes.size() < 40000; ++k) {
    for (model::SequencedNote n : some) {
      // The shift starts again after 64 rounds, so round 65 moves the notes by 1 beat, and the
      // start times stay small however many notes are added.
      n.start_beat += static_cast<float>(k % 64);
      notes.push_back(n);
    }
  }
  const fs::path path = dir_ / "big.quorindel";
  ASSERT_TRUE(save_state_to_path_with_options(path, big, {"pw", true}).ok());
  const std::string sealed = platform::read_file(path).value();
  // Makes sure the file is well above the size from which files are read the other way. A smaller
  // one would pass without testing what this test is for.
  ASSERT_GT(sealed.size(), 2 * platform::kMapFileFrom);

  // The order matters: a right passphrase after a wrong one, and then again after a right one,
  // shows that neither a failed nor a finished opening leaves anything behind that spoils the
  // next.
  for (const char* passphrase : {"pw", "wrong", "pw", "pw"}) {
    SCOPED_TRACE(passphrase);
    SequencerState doc;
    const auto loaded = load_state_from_path_with_passphrase(path, doc, passphrase);
    // Compared as a string_view, because == on two char pointers compares addresses and not text.
    if (std::string_view(passphrase) == "pw") {
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      EXPECT_EQ(project_text(doc).value(), project_text(big).value());
    } else {
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error(), kWrongPassphrase);
      EXPECT_EQ(doc, SequencerState{});
    }
    // Read from the disk again after each attempt, so a decryption in memory that got through to
    // the file would show, whether the attempt succeeded or not.
    EXPECT_EQ(platform::read_file(path).value(), sealed);
  }
}

TEST_F(ProjectReaderPassphrase, APlainFileReadsAsPlainWithAPassphrase) {
  const fs::path plain = dir_.write("plain.quorindel", "{\"bpm\": 77}");
  SequencerState doc;
  // The passphrase is simply not needed for a plain file and causes no error, so a caller may pass
  // one without first finding out which form the file has.
  ASSERT_TRUE(load_state_from_path_with_passphrase(plain, doc, "pw").ok());
  EXPECT_EQ(doc.bpm, 77.0f);
}

}  // namespace
}  // namespace quorindel::project
