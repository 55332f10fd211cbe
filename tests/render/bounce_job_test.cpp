// Render progress and background render jobs: results, cancellation,
// labels of a running stems export, dropped jobs and the shell's start.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "core/guarded.hpp"
#include "render/bounce_job.hpp"
#include "render_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::render {
namespace {

using namespace testing;
using quorindel::testing::TempDir;
using namespace std::chrono_literals;

// Checks how a render reports progress and hands over its result, first on a bare progress object
// and then through background jobs. Each job test builds a short or very long arrangement, starts
// a job that writes into a temporary folder and polls until it ends. The progress object is the
// state that the render and its watcher share, and it can outlive the job handle. Taking the
// result empties its slot, so a later read gets a fallback error.
TEST(BounceProgress, FractionAndResultSlot) {
  BounceProgress p;
  EXPECT_EQ(p.fraction(), 0.0f);
  p.done_frames = 5;
  EXPECT_EQ(p.fraction(), 1.0f);  // total 0 counts as 1
  p.total_frames = 20;
  EXPECT_FLOAT_EQ(p.fraction(), 0.25f);
  p.done_frames = 40;
  EXPECT_EQ(p.fraction(), 1.0f);
  EXPECT_FALSE(p.is_done());
  p.mark_done(core::Failure{"first"});
  p.mark_done(core::Failure{"second"});
  EXPECT_TRUE(p.is_done());
  auto r = p.take_result();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "second");
  auto again = p.take_result();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Bounce finished without result");
}

// Polls for at least 15 seconds (3000 tries, 5 ms apart) before it records a failure. The
// successful poll empties the job's slot, so call this once per job.
BounceResult wait_for(BounceJob& job) {
  for (int i = 0; i < 3000; ++i) {
    if (auto r = job.poll_result()) return *r;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "job did not finish";
  return core::Failure{"timeout"};
}

// An arrangement of `minutes` minutes at 120 BPM with instruments 3 and 5.
model::SequencerState long_doc(float minutes) {
  model::SequencerState doc;
  for (std::uint64_t id : {3u, 5u}) {
    auto inst = instrument(id);
    inst.sample_id = 0;
    doc.instruments.push_back(inst);
    doc.patterns.push_back(pattern(id, id, {bar_of({note_at(0.0f)})}));
    doc.playlist.clips.push_back(clip(id, 0.0f));
  }
  // The last bar ends the arrangement at the asked length: 0.05 minutes is 6 beats, so this clip
  // runs from beat 2 to beat 6.
  doc.playlist.clips.push_back(clip(3, minutes * 120.0f - 4.0f));
  return doc;
}

TEST(BounceJob, ExportResultIsTakenOnce) {
  TempDir dir;
  auto doc = long_doc(0.05f);
  auto job = BounceJob::start_export(doc, impulse_library(), dir / "a.wav", {});
  EXPECT_EQ(job->kind(), BounceJobKind{BounceJobKind::Export{}});
  EXPECT_FALSE(job->stems());
  auto r = wait_for(*job);
  EXPECT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(job->is_finished());
  auto again = job->poll_result();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->error(), "Bounce finished without result");
  EXPECT_TRUE(read_wav(dir / "a.wav").opened);
}

TEST(BounceJob, InstrumentBounceCarriesItsKindAndErrors) {
  TempDir dir;
  // The document holds instruments 3 and 5, so 42 is unknown. The start still returns a job, and
  // the error arrives as its result.
  auto job = BounceJob::start_instrument_bounce(long_doc(0.05f), impulse_library(), dir / "b.wav", 1, 42, true, {});
  EXPECT_EQ(job->kind(), (BounceJobKind{BounceJobKind::InstrumentBounce{1, 42, true}}));
  auto r = wait_for(*job);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Instrument 42 not found");
  EXPECT_EQ(job->path(), dir / "b.wav");
}

TEST(BounceJob, RunningStemsExportShowsItsPassAndCancels) {
  TempDir dir;
  const auto path = dir.write("song.wav", "old");
  auto job = BounceJob::start_export(long_doc(30.0f), impulse_library(), path, {.stems = true});
  EXPECT_TRUE(job->stems());
  std::string label;
  // The label is set some time after the start, so wait for it; thirty minutes of song keep the
  // job running meanwhile.
  for (int i = 0; i < 2000 && label.empty(); ++i) {
    label = job->label();
    if (label.empty()) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(std::regex_match(label, std::regex("Rendering stem [123]/3"))) << label;
  EXPECT_LT(job->fraction(), 0.5f);
  job->cancel();
  auto r = wait_for(*job);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Export cancelled");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // the old file only
  // The old file holds plain text, so failing to open as a WAV shows that the cancelled export did
  // not replace it.
  EXPECT_EQ(read_wav(path).opened, false);
}

TEST(BounceJob, ADroppedJobRunsOnDetached) {
  TempDir dir;
  SharedBounceProgress progress;
  {
    auto job = BounceJob::start_export(long_doc(0.05f), impulse_library(), dir / "c.wav", {});
    progress = job->progress();
  }
  for (int i = 0; i < 3000 && !progress->is_done(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(progress->is_done());
  EXPECT_TRUE(progress->take_result().ok());
}

TEST(BounceJob, ShellStartCopiesTheLiveDocument) {
  TempDir dir;
  core::Guarded<model::SequencerState> document(long_doc(0.05f));
  audio::SharedSampleLibrary library(impulse_library());
  auto job = start_export_job(document, library, dir / "d.wav", {.tail_seconds = 1.0f});
  document.lock()->playlist.clips.clear();  // later edits do not reach the running job
  auto r = wait_for(*job);
  EXPECT_TRUE(r.ok()) << r.error();
  // 3 seconds of song and a 1 second tail give 144000 + 48000 = 192000 frames; a cleared playlist
  // would give fewer.
  EXPECT_EQ(read_wav(dir / "d.wav").frames(), static_cast<std::size_t>(0.05 * 60 * 48000) + 48000u);
}

}  // namespace
}  // namespace quorindel::render
