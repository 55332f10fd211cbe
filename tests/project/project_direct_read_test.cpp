// Loading reads well-formed project text straight into the document's lists
// and leaves everything else to the general parse: both ways must give the
// same document, or the same failure, for every text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_record.hpp"
#include "project/detail/project_direct_read.hpp"
#include "project/project_reader.hpp"
#include "project/project_roundtrip_documents.hpp"
#include "project/project_writer.hpp"

namespace quorindel::project {
namespace {

using namespace model;

// Both ways load on top of this same filled document rather than an empty one, so a list or field
// that just one of them resets or leaves alone shows up as a difference.
SequencerState base_document() {
  SequencerState doc = testdocs::every_shape_document();
  doc.selected_instrument = 1;
  return doc;
}

// The document (or failure) the general parse gives for `text`.
struct Outcome {
  // After a failure doc is a fresh base document, not what the load left behind, so for a failing
  // text the comparison rests on ok and error.
  bool ok = false;
  std::string error;
  SequencerState doc;
};

// The reference for load(): it parses the whole text to JSON and applies that, without asking the
// direct reader.
Outcome general_load(std::string_view text) {
  Outcome out{true, {}, base_document()};
  core::Result<core::Json> value = parse_project_text(text);
  if (!value) return Outcome{false, value.error(), base_document()};
  apply_json(out.doc, *value);
  return out;
}

Outcome load(std::string_view text) {
  Outcome out{true, {}, base_document()};
  const core::Result<void> loaded = load_state_from_text(text, out.doc);
  if (!loaded) out = Outcome{false, loaded.error(), base_document()};
  return out;
}

// Asks the direct reader itself and drops what it read. The result of load() cannot answer this,
// because it has to be the same whichever way was taken.
bool fast_path_takes(std::string_view text) {
  core::Json rest;
  ProjectLists lists;
  return detail::read_project_direct(text, rest, lists);
}

// Has all seven fields of a note. "note" comes first and "start_beat" second because cases below
// cut the text at those places to put something else in front.
const char* const kNote = R"({"note": 3, "start_beat": 1, "start_offset_ticks": 0.0, "duration": 0.5, )"
                          R"("sample_id": 2, "volume": 0.25, "pan": -0.5})";

// `notes` is pasted in as raw text, so it may hold several notes, something that is no note at
// all, or text that breaks the whole document.
std::string pattern_with_notes(const std::string& notes) {
  return R"({"patterns": [{"id": 4, "name": "P", "bars": [{"beats_per_bar": 3, "notes": [)" + notes + "]}]}]}";
}

std::string instrument_with_plugin(const std::string& plugin) {
  return R"({"instruments": [{"id": 2, "volume": 9, "plugin_inserts": [)" + plugin + "]}]}";
}

// 0 and 255 are the ends of the range of a state byte; the cases below step just outside it with
// -1 and 256.
const char* const kPlugin = R"({"descriptor_id": "a", "state": [0, 255, 7], "enabled": true, "mix": 1})";

TEST(ProjectDirectRead, WrittenDocumentsTakeTheFastPathAndLoadAsWritten) {
  for (const SequencerState& written : {testdocs::every_shape_document(), SequencerState{}}) {
    const std::string text = project_text(written).value();
    EXPECT_TRUE(fast_path_takes(text));
    // Here both ways start from the filled base document, and the text is one that the fast path
    // is known to take.
    const Outcome fast = load(text);
    const Outcome general = general_load(text);
    ASSERT_TRUE(fast.ok) << fast.error;
    EXPECT_EQ(fast.doc, general.doc);
    // The second load starts from an empty document, so whatever is written again can only have
    // come from the text or from defaults. The result must match the first text byte for byte.
    SequencerState fresh;
    ASSERT_TRUE(load_state_from_text(text, fresh).ok());
    EXPECT_EQ(project_text(fresh).value(), text);
  }
}

TEST(ProjectDirectRead, BothWaysAgreeOnEveryText) {
  struct Case {
    const char* name;
    std::string text;
    bool fast;  // whether the fast path takes it
  };
  // Strings, so that the cases can cut them. note.substr(1) drops the opening brace: `{"note": 9,
  // ` followed by the rest gives a note that has "note" twice.
  const std::string note = kNote;
  const std::string plugin = kPlugin;
  // For the nesting cases, the document, the list and the pattern already make three levels: 509
  // brackets end at level 512, which is still taken, while 600 end at level 603. The NUL is
  // appended as a character because a plain literal would end there.
  const std::vector<Case> cases = {
      {"a usable note", pattern_with_notes(note), true},
      {"notes and an unknown key", pattern_with_notes(R"({"x": [1, {"y": null}], )" + note.substr(1)), true},
      {"a note lacking a field is left out", pattern_with_notes(note + R"(, {"note": 1})"), false},
      {"a note with a wrong type is left out", pattern_with_notes(R"({"note": 1.5, )" + note.substr(note.find("\"start_beat\""))), false},
      {"a note giving a key twice", pattern_with_notes(R"({"note": 9, )" + note.substr(1)), false},
      {"a note marked as repeating a key",
       pattern_with_notes(R"({"\u0001quorindel-duplicate-key": "note", )" + note.substr(1)), false},
      {"a note in array form", pattern_with_notes("[1, 0.5, 0, 1, 0, 1, 0]"), false},
      {"a note that is not a record", pattern_with_notes("7"), false},
      {"notes that are not a list", R"({"patterns": [{"bars": [{"notes": 3}]}]})", false},
      {"bars that are not a list", R"({"patterns": [{"id": 1, "bars": {}}]})", false},
      {"a pattern that is not a record", R"({"patterns": [1, {"id": 5}]})", false},
      {"patterns that are not a list", R"({"patterns": {"id": 5}})", false},
      {"patterns given twice", R"({"patterns": [{"id": 1}], "patterns": [{"id": 2}, {"id": 3}]})", false},
      {"other keys given twice", R"({"bpm": 90, "patterns": [], "bpm": 100})", true},
      {"a usable plug-in", instrument_with_plugin(plugin), true},
      {"a state byte above 255", instrument_with_plugin(R"({"descriptor_id": "a", "state": [256], "enabled": true, "mix": 1})"), false},
      {"a negative state byte", instrument_with_plugin(R"({"descriptor_id": "a", "state": [-1], "enabled": true, "mix": 1})"), false},
      {"a state byte with a fraction", instrument_with_plugin(R"({"descriptor_id": "a", "state": [1.0], "enabled": true, "mix": 1})"), false},
      {"a state byte with a leading zero", instrument_with_plugin(R"({"descriptor_id": "a", "state": [01], "enabled": true, "mix": 1})"), false},
      {"a plug-in without state", instrument_with_plugin(R"({"descriptor_id": "a", "enabled": true, "mix": 1})"), false},
      {"a plug-in with a wrong mix", instrument_with_plugin(R"({"descriptor_id": "a", "state": [], "enabled": true, "mix": "x"})"), false},
      {"a plug-in giving its state twice", instrument_with_plugin(R"({"descriptor_id": "a", "state": [1], "state": [2], "enabled": true, "mix": 1})"), false},
      {"instruments given twice", R"({"instruments": [], "instruments": [{"id": 3}]})", false},
      {"text after the document", R"({"patterns": []} x)", false},
      {"a byte-order mark", "\xEF\xBB\xBF{}", false},
      {"a document that is not an object", "[1, 2]", false},
      {"a NUL after the document", std::string(R"({"bpm": 90})") + '\0', false},
      {"a cut-off note", pattern_with_notes(R"({"note": 3, "start_beat")"), false},
      {"invalid UTF-8 in a note key", pattern_with_notes("{\"n\xC3\": 1}"), false},
      {"nesting too deep inside a pattern",
       R"({"patterns": [{"id": 1, "name": )" + std::string(600, '[') + std::string(600, ']') + "}]}", false},
      {"nesting at the limit inside a pattern",
       R"({"patterns": [{"id": 1, "name": )" + std::string(509, '[') + std::string(509, ']') + "}]}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Agreement alone is not enough: a direct reader that turned every text down would agree with
    // the general parse in each case. This line notices when a text moves from one way to the
    // other.
    EXPECT_EQ(fast_path_takes(c.text), c.fast);
    const Outcome fast = load(c.text);
    const Outcome general = general_load(c.text);
    // EXPECT throughout, so that one differing case reports all its differences and the cases
    // after it still run.
    EXPECT_EQ(fast.ok, general.ok);
    EXPECT_EQ(fast.error, general.error);
    EXPECT_EQ(fast.doc, general.doc);
  }
}

}  // namespace
}  // namespace quorindel::project
