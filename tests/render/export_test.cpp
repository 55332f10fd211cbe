// Exports with stems, stem labels, instrument bounces and their placement.

#include <gtest/gtest.h>

#include <set>

#include "render/export.hpp"
#include "render/offline_renderer.hpp"
#include "render_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::render {
namespace {

using namespace testing;
using quorindel::testing::TempDir;

// Runs exports and single-instrument bounces into temporary folders, then judges them by the set
// of files left there and by the frame where each file first sounds. Most tests start from one
// small document whose kick, lead and audio clip sound on different beats, so a sound in the wrong
// file shows up by its position. A stems export writes the mixdown first and then one file per
// instrument in list order; the failure and cancel tests rely on that order to know which files
// must remain. The label and placement tests render nothing and compare returned values.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Looks at the left channel only. A silent file gives SIZE_MAX, which matches no expected frame,
// so a comparison fails instead of passing by accident.
std::size_t first_nonzero(const WavData& w) {
  for (std::size_t f = 0; f < w.frames(); ++f) {
    if (w.left(f) != 0) return f;
  }
  return SIZE_MAX;
}

// Kick (id 3) at beat 1 and "Lead #2" (id 5) at beat 2, an audio clip at beat 3.
model::SequencerState two_instrument_doc() {
  model::SequencerState doc;
  for (auto [id, name] : {std::pair<std::uint64_t, const char*>{3, "Kick"}, {5, "Lead #2"}}) {
    auto inst = instrument(id, name);
    inst.sample_id = 0;
    doc.instruments.push_back(inst);
  }
  doc.patterns.push_back(pattern(1, 3, {bar_of({note_at(1.0f)})}));
  doc.patterns.push_back(pattern(2, 5, {bar_of({note_at(2.0f)})}));
  // Names instrument 99, which the document lacks. The bounce test adds that instrument later to
  // get one that has a pattern but no clip.
  doc.patterns.push_back(pattern(4, 99, {bar_of({})}));  // not placed
  doc.playlist.clips = {clip(1, 0.0f), clip(2, 0.0f)};
  model::AudioPlaylistClip audio;
  audio.sample_id = 1;
  audio.start_beat = 3.0f;
  doc.playlist.audio_clips = {audio};
  return doc;
}

TEST(StemLabels, SanitizeTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Outer whitespace is trimmed, Unicode spaces included, and inner runs shrink to one space. Each
  // other character outside the accepted set becomes one underscore: the two-byte Ü gives a single
  // one, and so does the invalid byte 0xff. A label with nothing left becomes Untitled.
  for (const Case& c : {Case{"  Lead  Synth #2  ", "Lead Synth _2"}, Case{"Bass/Sub", "Bass_Sub"},
                        Case{"Über", "_ber"}, Case{"   ", "Untitled"}, Case{"", "Untitled"},
                        Case{"a    b", "a b"}, Case{"\u3000Pad\u00a0", "Pad"}, Case{"x\xff y", "x_ y"},
                        Case{"Kick_01-B", "Kick_01-B"}}) {
    EXPECT_EQ(sanitize_stem_label(c.in), c.out) << c.in;
  }
  EXPECT_EQ(stem_file_name("song", 1, "Kick"), "song - Stem 01 - Kick.wav");
  EXPECT_EQ(stem_file_name("song", 12, "Lead #2"), "song - Stem 12 - Lead _2.wav");
  // The song name is cleaned like the label, and the number is padded to two digits but may grow
  // beyond them.
  EXPECT_EQ(stem_file_name("my/song", 100, ""), "my_song - Stem 100 - Untitled.wav");
}

TEST(BounceWithOptions, MixdownAndNamedStemsWithTheirOwnContent) {
  TempDir dir;
  const auto lib = impulse_library(std::vector<float>(100, 0.5f));
  BounceProgress progress;
  auto r = bounce_with_options(two_instrument_doc(), lib, dir / "song.wav", {.tail_seconds = 0.0f, .stems = true},
                               &progress);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"song.wav", "song - Stem 01 - Kick.wav", "song - Stem 02 - Lead _2.wav"}));
  const WavData mix = read_wav(dir / "song.wav");
  const WavData kick = read_wav(dir / "song - Stem 01 - Kick.wav");
  const WavData lead = read_wav(dir / "song - Stem 02 - Lead _2.wav");
  // A stem spans the whole arrangement even when its instrument plays only briefly, so all the
  // files line up from frame 0.
  EXPECT_EQ(mix.frames(), kick.frames());
  EXPECT_EQ(mix.frames(), lead.frames());
  // At 120 BPM and 48000 Hz a beat is 24000 frames: the kick on beat 1 starts at 24000, the lead
  // on beat 2 at 48000 and the audio clip on beat 3 at 72000.
  EXPECT_EQ(first_nonzero(kick), 24000u);
  EXPECT_EQ(first_nonzero(lead), 48000u);
  EXPECT_NE(mix.left(72000), 0);    // the audio clip is in the mixdown
  EXPECT_EQ(kick.left(72000), 0);   // and in no stem
  // The mixdown counts as the first pass, so two instruments make three.
  EXPECT_EQ(progress.status_label(), "Rendering stem 3/3");
  EXPECT_FLOAT_EQ(progress.fraction(), 1.0f);
}

TEST(BounceWithOptions, StemsWithoutInstrumentsAndDuplicateNames) {
  TempDir dir;
  const auto lib = impulse_library();
  auto doc = two_instrument_doc();
  // With equal names, only the stem number keeps the second file from overwriting the first.
  doc.instruments[1].name = "Kick";
  ASSERT_TRUE(bounce_with_options(doc, lib, dir / "a.wav", {.stems = true}, nullptr).ok());
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"a.wav", "a - Stem 01 - Kick.wav", "a - Stem 02 - Kick.wav"}));

  TempDir other;
  doc.instruments.clear();
  BounceProgress progress;
  ASSERT_TRUE(bounce_with_options(doc, lib, other / "b.wav", {.stems = true}, &progress).ok());
  EXPECT_EQ(names_in(other.path()), (std::set<std::string>{"b.wav"}));
  EXPECT_EQ(progress.status_label(), "Rendering mixdown");
}

TEST(BounceWithOptions, AFailedStemKeepsEarlierFiles) {
  TempDir dir;
  auto doc = two_instrument_doc();
  doc.instruments[1].name = "Lead";
  // A folder where the second stem's file would go: that pass cannot rename.
  std::filesystem::create_directories(dir / "x - Stem 02 - Lead.wav" / "inside");
  auto r = bounce_with_options(doc, impulse_library(), dir / "x.wav", {.stems = true}, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(std::filesystem::exists(dir / "x.wav"));
  EXPECT_TRUE(std::filesystem::exists(dir / "x - Stem 01 - Kick.wav"));
  // The three names are the mixdown, the first stem and the blocking folder itself.
  EXPECT_EQ(names_in(dir.path()).size(), 3u);  // no temporary file left behind
}

// A plug-in instrument whose source, when its pass ends (the passes share
// it, and all its notes are ended before the next), asks the export to stop:
// the cancel lands between the mixdown and the first stem.
class CancelWhenPassEnds final : public RenderPlugins {
 public:
  explicit CancelWhenPassEnds(BounceProgress& progress) : progress_(progress) {}
  // The method is const, yet the stored reference is to a mutable progress, so the source it
  // builds can still cancel the export.
  plugins::PluginInstrumentSourcePtr build_instrument(const model::HostedPlugin&, const model::PluginDescriptor&,
                                                      std::uint64_t, const RenderPluginContext&) const override {
    struct Source final : RecordingSource {
      Source(BounceProgress& p) : RecordingSource(std::make_shared<SourceRecord>(), 0.0f), progress(p) {}
      void all_notes_off() override { progress.cancel(); }
      BounceProgress& progress;
    };
    return std::make_unique<Source>(progress_);
  }

 private:
  BounceProgress& progress_;
};

TEST(BounceWithOptions, CancelBetweenStemsKeepsTheMixdown) {
  TempDir dir;
  auto doc = two_instrument_doc();
  // The kick needs a plug-in source, since that source is what triggers the cancel.
  make_plugin_instrument(doc, doc.instruments[0], model::MicrotonalMidiMode::PitchBend);
  BounceProgress progress;
  CancelWhenPassEnds plugins(progress);
  auto r = bounce_with_options(doc, impulse_library(), dir / "song.wav", {.stems = true}, &progress, plugins);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Export cancelled");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"song.wav"}));
  // The label still shows the mixdown's pass, so the first stem, which would be 2/3, never began.
  EXPECT_EQ(progress.status_label(), "Rendering stem 1/3");
}

TEST(BounceInstrument, ErrorsAndASoloRender) {
  TempDir dir;
  const auto doc = two_instrument_doc();
  const auto lib = impulse_library();
  auto missing = bounce_instrument_to_wav(doc, lib, 42, dir / "a.wav", {}, nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Instrument 42 not found");
  auto unplaced_doc = doc;
  // Instrument 99 now exists and pattern 4 names it, but no clip places that pattern, so the
  // second error is reached instead of the first.
  auto unplaced = instrument(99, "Unplaced");
  unplaced_doc.instruments.push_back(unplaced);
  auto not_used = bounce_instrument_to_wav(unplaced_doc, lib, 99, dir / "a.wav", {}, nullptr);
  ASSERT_FALSE(not_used.ok());
  EXPECT_EQ(not_used.error(), "No playlist patterns use this instrument");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // The stems option has no effect on a bounce, which writes just the one file.
  ASSERT_TRUE(bounce_instrument_to_wav(doc, lib, 5, dir / "lead.wav", {.stems = true}, nullptr).ok());
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"lead.wav"}));
  // The silence before the first note is kept: the file starts at beat 0, not at the lead's note.
  EXPECT_EQ(first_nonzero(read_wav(dir / "lead.wav")), 48000u);
}

TEST(BouncePlacement, Table) {
  const auto lib = impulse_library();
  auto played = two_instrument_doc();
  played.playlist.audio_clips.clear();
  played.playlist.clips = {clip(1, 8.0f, 0.0f, false, 2), clip(1, 4.0f, 0.0f, false, 5)};
  // The clip earliest in time decides lane and start, not the first in the list. The span runs
  // from beat 4 to the end of the later clip at beat 12, hence a length of 8.
  EXPECT_EQ(instrument_bounce_placement(played, lib, 3), (BouncePlacement{5, 4.0f, 8.0f, 4.0f}));

  model::SequencerState empty;
  for (std::uint64_t id = 0; id < 7; ++id) empty.instruments.push_back(instrument(id));
  EXPECT_EQ(instrument_bounce_placement(empty, lib, 2), (BouncePlacement{2, 0.0f, 1.0f, 0.0f}));
  // With no clips, the instrument's list position picks the lane and wraps round: 6 modulo 4 is 2.
  // The unknown id 42 below gets lane 0 instead.
  EXPECT_EQ(instrument_bounce_placement(empty, lib, 6), (BouncePlacement{2, 0.0f, 1.0f, 0.0f}));
  EXPECT_EQ(instrument_bounce_placement(empty, lib, 42), (BouncePlacement{0, 0.0f, 1.0f, 0.0f}));

  // Clips on lane 9 widen the lanes to 10: position 6 stays lane 6.
  auto wide = empty;
  wide.patterns.push_back(pattern(1, std::nullopt, {bar_of({})}));
  wide.playlist.clips = {clip(1, 0.0f, 0.0f, false, 9)};
  // Instrument 6 plays nothing here, so the length comes from the arrangement, which is one bar of
  // 4 beats.
  EXPECT_EQ(instrument_bounce_placement(wide, lib, 6), (BouncePlacement{6, 0.0f, 4.0f, 0.0f}));
}

}  // namespace
}  // namespace quorindel::render
