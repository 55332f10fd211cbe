// Write -> read -> write: a document using every item and shape comes back
// equal and writes byte for byte the same text; deep rhythm trees within the
// limit load; a document holding non-finite numbers still reads back whole.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "core/json_record.hpp"
#include "platform/files.hpp"
#include "project/project_crypto.hpp"
#include "project/project_format.hpp"
#include "project/project_numbers.hpp"
#include "project/project_reader.hpp"
#include "project/project_roundtrip_documents.hpp"
#include "project/project_writer.hpp"
#include "support/locales.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::project {
namespace {

using model::SequencerState;
using testing::TempDir;

// A failed write is recorded as a test failure and gives an empty string, so the caller goes on.
// ASSERT cannot be used here, as it needs a void function.
std::string text_of(const SequencerState& doc) {
  auto text = project_text(doc);
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error());
  return text.ok() ? *text : std::string();
}

// Saves `doc`, loads the file onto `target`, and returns the loaded document.
SequencerState save_and_load(const SequencerState& doc, SequencerState target = {}) {
  TempDir dir;
  const auto path = dir / "song.quorindel";
  const auto saved = save_state_to_path(path, doc);
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error());
  const auto loaded = load_state_from_path(path, target);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
  return target;
}

TEST(ProjectRoundTrip, EveryShapeComesBackEqualAndWritesTheSameBytes) {
  const SequencerState doc = testdocs::every_shape_document();
  SequencerState over;
  // The file does not store these fields, so after the load they must still hold these values and
  // not those of doc.
  over.selected_instrument = 2;
  over.plugin_manager.use_subprocess_probe = false;
  over.project.time_signature = {7, 8};
  const SequencerState loaded = save_and_load(doc, over);

  // The revision is first copied from over and then raised; the other order would lose the
  // increment.
  SequencerState expected = testdocs::with_unstored_fields_of(doc, over);
  expected.pattern_revision = over.pattern_revision + 1;  // the pattern list was replaced
  EXPECT_EQ(loaded, expected);
  EXPECT_EQ(text_of(loaded), text_of(doc));
}

TEST(ProjectRoundTrip, NewDocumentRoundTrips) {
  const SequencerState doc;
  const SequencerState loaded = save_and_load(doc);
  EXPECT_EQ(text_of(loaded), text_of(doc));
  // The helper is applied to the loaded side here and replaces its pattern revision too, so this
  // comparison says nothing about the revision.
  EXPECT_EQ(testdocs::with_unstored_fields_of(loaded, doc), doc);
}

TEST(ProjectRoundTrip, EncryptedFormRoundTripsWithThePassphrase) {
  TempDir dir;
  const auto path = dir / "secret.quorindel";
  const SequencerState doc = testdocs::every_shape_document();
  // The passphrase has a non-ASCII letter and a trailing space; trimming or changing it on one
  // side only would make the load fail.
  ASSERT_TRUE(save_state_to_path_with_options(path, doc, {.passphrase = "pässword ", .encrypt = true}).ok());
  const std::string file = platform::read_file(path).value();
  // Encryption adds a fixed number of bytes whatever the length of the text.
  EXPECT_EQ(file.size(), text_of(doc).size() + kEncryptedOverheadBytes);

  SequencerState loaded;
  ASSERT_TRUE(load_state_from_path_with_passphrase(path, loaded, "pässword ").ok());
  // Comparing texts leaves out what the file does not store, such as the pattern revision.
  EXPECT_EQ(text_of(loaded), text_of(doc));
}

// The deepest tree the reader accepts nests exactly kProjectMaxNesting levels.
TEST(ProjectRoundTrip, DeepestAllowedRhythmTreeLoads) {
  // Pins the limit to a number, since the refusal message in the next test spells out 253.
  ASSERT_EQ(kMaxRhythmTreeDepth, 253u);
  SequencerState doc;
  model::Pattern pattern;
  pattern.bars.push_back(model::PatternBar{{}, {testdocs::chain_tree(kMaxRhythmTreeDepth)}, std::nullopt, {4, 4}});
  doc.patterns.push_back(pattern);

  // The file nests exactly as deep as the reader allows.
  const std::string text = text_of(doc);
  // Passing at the limit and failing one below it proves that the text uses every allowed level.
  // If the layout around the tree gains or loses a level, one of the two checks fails.
  EXPECT_NO_THROW(core::parse_json(text, {.max_depth = kProjectMaxNesting}));
  EXPECT_THROW(core::parse_json(text, {.max_depth = kProjectMaxNesting - 1}), core::JsonError);

  const SequencerState loaded = save_and_load(doc);
  ASSERT_EQ(loaded.patterns.size(), 1u);
  EXPECT_EQ(loaded.patterns[0].bars.at(0).head_rhythms, doc.patterns[0].bars[0].head_rhythms);
  EXPECT_EQ(text_of(loaded), text_of(doc));
}

TEST(ProjectRoundTrip, TreeOneLevelTooDeepIsRefusedAndTheOldFileKept) {
  TempDir dir;
  const auto path = dir / "song.quorindel";
  const std::string old = dir.write("song.quorindel", "{\"bpm\": 99}").string();

  SequencerState doc;
  model::Pattern pattern;
  pattern.bars.push_back(
      model::PatternBar{{}, {testdocs::chain_tree(kMaxRhythmTreeDepth + 1)}, std::nullopt, {4, 4}});
  doc.patterns.push_back(pattern);
  const auto saved = save_state_to_path(path, doc);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Rhythm tree too deep to save: more than 253 levels");
  // The refusal must come before the path is replaced, so the earlier bytes are all still there.
  EXPECT_EQ(platform::read_file(path).value(), "{\"bpm\": 99}");
}

// A non-finite float anywhere is written as its field's default, so every list
// reads back whole, and the next save writes the same text.
TEST(ProjectRoundTrip, NonFiniteNumbersAreWrittenAsDefaults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The positions used below follow the lists in every_shape_document: for example, effects[2] is
  // the delay slot and head_rhythms[1] the five-level chain.
  SequencerState doc = testdocs::every_shape_document();
  doc.bpm = nan;
  doc.master_volume = -inf;
  doc.playlist.start_beat = inf;
  doc.playlist.clips[1].start_beat = nan;
  doc.playlist.audio_clips[0].fade_out_beats = inf;
  doc.playlist.audio_clips[0].volume_envelope.points[1].value = nan;
  doc.playlist.automation.lanes[0].lane.points[0].beat = nan;
  doc.playlist.time_sig_markers[1].beat = std::numeric_limits<double>::infinity();
  doc.patterns[0].free_length_beats = nan;
  doc.patterns[0].bars[0].notes[1].start_offset_ticks = std::numeric_limits<double>::quiet_NaN();
  doc.patterns[0].bars[0].notes[0].duration = inf;
  doc.patterns[0].bars[0].head_rhythms[1].children[0].children[0].volume = nan;
  std::get<model::Tuning::Custom>(doc.tuning.kind).ratios[2] = nan;
  doc.instruments[0].send_levels[1] = nan;
  // Mixes bad and good values in one effect: nan, inf and nan come back as 180, 0.35 and 1, while
  // 0.5 and false stay.
  doc.instruments[0].effects[2].kind = model::EffectKind::Delay{nan, 0.5f, inf, false, nan};
  doc.buses[0].effects[0].kind = model::EffectKind::Compressor{nan, 2.0f, 1.0f, 1.0f, 1.0f};
  doc.master_plugin_inserts[0].mix = nan;
  ASSERT_TRUE(has_non_finite_numbers(doc));

  const auto nulls = [](const std::string& t) {
    std::size_t n = 0;
    // Counts the bare text, so a name containing null would count too. The comparison still holds
    // because both documents have the same strings and the same absent optionals.
    for (auto at = t.find("null"); at != std::string::npos; at = t.find("null", at + 1)) ++n;
    return n;
  };
  const std::string text = text_of(doc);
  EXPECT_EQ(nulls(text), nulls(text_of(testdocs::every_shape_document())))
      << "the only nulls are the absent optionals";

  const SequencerState loaded = save_and_load(doc);
  EXPECT_FALSE(has_non_finite_numbers(loaded));
  EXPECT_EQ(loaded.bpm, 120.0f);
  EXPECT_EQ(loaded.master_volume, 1.0f);
  EXPECT_EQ(loaded.playlist.start_beat, 0.0f);
  // The size checks come before the indexing and show that a bad number does not cost the list its
  // entry.
  ASSERT_EQ(loaded.playlist.clips.size(), 2u);
  EXPECT_EQ(loaded.playlist.clips[1].start_beat, 0.0f);
  ASSERT_EQ(loaded.playlist.audio_clips.size(), 2u);
  EXPECT_EQ(loaded.playlist.audio_clips[0].fade_out_beats, 0.0f);
  EXPECT_EQ(loaded.playlist.audio_clips[0].volume_envelope.points[1].value, 0.0f);
  EXPECT_EQ(loaded.playlist.automation.lanes.at(0).lane.points[0].beat, 0.0f);
  EXPECT_EQ(loaded.playlist.time_sig_markers.at(1).beat, 0.0);
  // Defaults belong to the field, not the type: 16 beats here, 0 for a clip start and 120 for the
  // tempo.
  EXPECT_EQ(loaded.patterns.at(0).free_length_beats, 16.0f);
  ASSERT_EQ(loaded.patterns[0].bars.at(0).notes.size(), 2u);
  EXPECT_EQ(loaded.patterns[0].bars[0].notes[1].start_offset_ticks, 0.0);
  EXPECT_EQ(loaded.patterns[0].bars[0].notes[0].duration, 1.0f);
  EXPECT_EQ(loaded.patterns[0].bars[0].head_rhythms.at(1).children.at(0).children.at(0).volume, 1.0f);
  EXPECT_EQ(std::get<model::Tuning::Custom>(loaded.tuning.kind).ratios.at(2), 1.0f);
  EXPECT_EQ(loaded.instruments.at(0).send_levels[1], 0.0f);
  EXPECT_EQ(loaded.instruments[0].effects.at(2).kind, (model::EffectKind{model::EffectKind::Delay{180.0f, 0.5f, 0.35f, false, 1.0f}}));
  EXPECT_EQ(loaded.buses.at(0).effects.at(0).kind,
            (model::EffectKind{model::EffectKind::Compressor{0.25f, 2.0f, 1.0f, 1.0f, 1.0f}}));
  EXPECT_EQ(loaded.master_plugin_inserts.at(0).mix, 1.0f);
  EXPECT_EQ(text_of(loaded), text);

  // The caller's document is only read.
  EXPECT_TRUE(std::isnan(doc.bpm));
}

// Numbers are written and read the same under a comma-decimal locale, on the
// fast parsing path and on the general one (which the tiny number forces).
TEST(ProjectRoundTrip, IndependentOfTheNumericLocale) {
  const SequencerState doc = testdocs::every_shape_document();
  const std::string c_text = text_of(doc);
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns a pointer to storage that a later call may overwrite, so the name is copied
  // before the locale changes.
  const std::string saved = old != nullptr ? old : "C";
  if (!testing::set_decimal_comma_locale()) GTEST_SKIP() << "no German locale";
  const std::string de_text = text_of(doc);
  SequencerState fast;
  // Results are kept as flags until the locale is restored. A failing ASSERT here would return
  // early and leave the comma locale on for later tests.
  const bool fast_ok = load_state_from_text(de_text, fast).ok();
  SequencerState general;
  // 1e-400 is below the smallest double and reads as 0, which differs from the default volume of 1
  // and so shows that the value was read. A parser that followed the locale would stop at the
  // point in 62.5 and give 62.
  const bool general_ok = load_state_from_text(R"({"bpm": 62.5, "master_volume": 1e-400})", general).ok();
  std::setlocale(LC_NUMERIC, saved.c_str());

  EXPECT_EQ(de_text, c_text);
  ASSERT_TRUE(fast_ok);
  EXPECT_EQ(text_of(fast), c_text);
  ASSERT_TRUE(general_ok);
  EXPECT_EQ(general.bpm, 62.5f);
  EXPECT_EQ(general.master_volume, 0.0f);
}

}  // namespace
}  // namespace quorindel::project
