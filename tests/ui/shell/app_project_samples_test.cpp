// The shell's saves and opens keep the samples a project uses: save, the
// autosaves and recovery write in-program samples beside the file and find
// every sample again in a library scanned afresh; a missing one reaches the
// status line; an encrypted project's sample files need its passphrase.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/sample_library.hpp"
#include "audio/wav_fixture.hpp"
#include "platform/files.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/sample_references.hpp"
#include "shell_fixture.hpp"
#include "ui/shell/emergency_autosave.hpp"

namespace {

using namespace quorindel;
namespace fs = std::filesystem;
using quorindel::testing::ShellRig;
using ui::shell::OpenOutcome;

std::vector<float> ramp(std::size_t n, float scale) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>(i + 1) / static_cast<float>(n);
  return v;
}

// A session's assets folder and library: a file sample, then a recording
// appended during the run. The document plays the file sample in a note and
// the recording as an instrument's sample and as an audio clip.
struct Studio {
  ShellRig rig;
  fs::path assets = rig.dir / "assets";
  std::shared_ptr<audio::SharedSampleLibrary> library;
  model::SampleId kick = 0, take = 0;

  Studio() {
    rig.dir.write("assets/kick.wav", quorindel::testing::wav_file(quorindel::testing::WavFormat{}, quorindel::testing::pcm16({16384, -8192, 4096})));
    library = std::make_shared<audio::SharedSampleLibrary>(audio::SampleLibrary::load_samples_from_dir(assets));
    kick = library->read()->find_source(fs::canonical(assets / "kick.wav")).value();
    take = library->add(model::Sample::from_mono("Take 1", ramp(4800, 0.5f), 48000));
    auto doc = rig.document->lock();
    model::PatternBar bar;
    bar.notes = {model::SequencedNote{.sample_id = kick}};
    model::Pattern pattern;
    pattern.bars = {bar};
    doc->patterns = {pattern};
    model::Instrument instrument;
    instrument.sample_id = take;
    doc->instruments = {instrument};
    model::AudioPlaylistClip clip;
    clip.sample_id = take;
    doc->playlist.audio_clips = {clip};
  }

  ui::shell::ZozedeRoredo& app_with(std::shared_ptr<audio::SharedSampleLibrary> lib) {
    auto& app = rig.make_app(std::move(lib));
    app.assets_dir = assets;
    return app;
  }

  // The program started again after a WAV that sorts first was added to the
  // assets folder: every position in the scanned library moves.
  ui::shell::ZozedeRoredo& restart() {
    if (!fs::exists(assets / "0000 first.wav")) {
      rig.dir.write("assets/0000 first.wav", quorindel::testing::wav_file(quorindel::testing::WavFormat{}, quorindel::testing::pcm16({-32768, 32767})));
    }
    rig.document = std::make_shared<core::Guarded<model::SequencerState>>();
    return app_with(std::make_shared<audio::SharedSampleLibrary>(audio::SampleLibrary::load_samples_from_dir(assets)));
  }

  // The audio the note, the instrument and the clip play (empty: none).
  std::vector<std::vector<float>> played() const {
    const audio::SampleLibrary lib = rig.app->sample_library->copy();
    const auto data = [&](model::SampleId id) {
      const model::Sample* s = lib.find(id);
      return s ? std::vector<float>(s->view().begin(), s->view().end()) : std::vector<float>{};
    };
    auto doc = rig.document->lock();
    return {data(doc->patterns.at(0).bars.at(0).notes.at(0).sample_id), data(doc->instruments.at(0).sample_id.value()),
            data(doc->playlist.audio_clips.at(0).sample_id)};
  }
};

TEST(ShellProjectSamples, ARecordingSurvivesSaveAndReopenWithANewAssetSortedFirst) {
  Studio studio;
  auto& app = studio.app_with(studio.library);
  const auto before = studio.played();
  ASSERT_FALSE(before[1].empty());
  ASSERT_TRUE(app.save_project_to(studio.rig.dir / "songs" / "song"));
  const fs::path project = studio.rig.dir / "songs" / "song.quorindel";
  const fs::path take = studio.rig.dir / "songs" / "song samples" / "Take_1.wav";
  ASSERT_TRUE(fs::exists(take));
  // Saving again writes the recording no second time.
  ASSERT_TRUE(app.save_project_to(project));
  EXPECT_FALSE(fs::exists(take.parent_path() / "Take_1_2.wav"));

  auto& reopened = studio.restart();
  ASSERT_EQ(reopened.load_project_from(project), OpenOutcome::Opened);
  EXPECT_EQ(studio.rig.status(), "Opened " + project.string());
  EXPECT_EQ(studio.played(), before);

  // The recording's file moved away: silence and the message, never another
  // sample; saves and autosaves keep listing it, and once it is back the
  // project plays it again.
  const fs::path away = studio.rig.dir / "away.wav";
  fs::rename(take, away);
  auto& third = studio.restart();
  ASSERT_EQ(third.load_project_from(project), OpenOutcome::Opened);
  EXPECT_EQ(studio.rig.status(), "Missing samples: 1 (first: " + take.string() + ")");
  EXPECT_EQ(studio.played(), (std::vector<std::vector<float>>{before[0], {}, {}}));
  ASSERT_TRUE(third.save_project_to(project));
  third.autosave_now();
  EXPECT_FALSE(fs::exists(take));
  fs::rename(away, take);
  auto& fourth = studio.restart();
  ASSERT_EQ(fourth.load_project_from(project), OpenOutcome::Opened);
  EXPECT_EQ(studio.rig.status(), "Opened " + project.string());
  EXPECT_EQ(studio.played(), before);
  fourth.recover_autosave();
  EXPECT_EQ(studio.rig.status(), "Recovered project from autosave");
  EXPECT_EQ(studio.played(), before);
}

TEST(ShellProjectSamples, AListedDeviceOrPipeOpensAtOnceAsMissingWithItsReason) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no devices or pipes among a folder's files";
#else
  Studio studio;
  auto& app = studio.app_with(studio.library);
  ASSERT_TRUE(app.save_project_to(studio.rig.dir / "song"));
  const fs::path project = studio.rig.dir / "song.quorindel";
  const fs::path fifo = studio.rig.dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  core::Json value = project::read_project_value(project, std::nullopt).value();
  ASSERT_EQ(value.at("samples").size(), 2u);
  value.at("samples")[0]["path"] = "/dev/zero";
  value.at("samples")[0]["assets_path"] = nullptr;
  value.at("samples")[1]["path"] = fifo.string();
  ASSERT_TRUE(platform::write_file_atomic(project, value.dump()).ok());
  auto& reopened = studio.restart();
  // Neither read whole nor waited on: the open returns.
  ASSERT_EQ(reopened.load_project_from(project), OpenOutcome::Opened);
  EXPECT_EQ(studio.rig.status(), "Missing samples: 2 (first: /dev/zero, not a regular file)");
#endif
}

TEST(ShellProjectSamples, SaveAsOfAReopenedProjectCopiesItsRecordingsBesideTheNewFile) {
  Studio studio;
  auto& app = studio.app_with(studio.library);
  const auto before = studio.played();
  ASSERT_TRUE(app.save_project_to(studio.rig.dir / "old" / "song"));
  auto& reopened = studio.restart();
  ASSERT_EQ(reopened.load_project_from(studio.rig.dir / "old" / "song.quorindel"), OpenOutcome::Opened);
  // A sample from a folder of the user's that is merely called "... samples".
  namespace wav = quorindel::testing;
  studio.rig.dir.write("drum samples/snare.wav", wav::wav_file(wav::WavFormat{}, wav::pcm16({700, -700})));
  const fs::path snare = fs::canonical(studio.rig.dir / "drum samples" / "snare.wav");
  const model::SampleId snare_id = studio.rig.app->sample_library->add(audio::load_sample_file(snare).value());
  studio.rig.document->lock()->patterns.at(0).bars.at(0).notes.push_back(model::SequencedNote{.sample_id = snare_id});
  const fs::path copy = studio.rig.dir / "new" / "copy.quorindel";
  ASSERT_TRUE(reopened.save_project_to(copy));
  EXPECT_TRUE(fs::exists(studio.rig.dir / "new" / "copy samples" / "Take_1.wav"));
  EXPECT_FALSE(fs::exists(studio.rig.dir / "new" / "copy samples" / "snare.wav"));
  // The old project gone, the copy still plays everything; the asset sample
  // stays referenced in the assets folder.
  fs::remove_all(studio.rig.dir / "old");
  auto& third = studio.restart();
  ASSERT_EQ(third.load_project_from(copy), OpenOutcome::Opened);
  EXPECT_EQ(studio.rig.status(), "Opened " + copy.string());
  EXPECT_EQ(studio.played(), before);
  const auto refs =
      project::read_sample_references(project::read_project_value(copy, std::nullopt).value().at("samples")).value();
  for (const project::SampleReference& ref : refs) {
    EXPECT_TRUE(ref.path.starts_with("copy samples/") || ref.assets_path.has_value() ||
                ref.path == snare.generic_string())
        << ref.path;
  }
}

TEST(ShellProjectSamples, AutosaveSamplesHoldOnlyWhatTheLastAutosaveNames) {
  Studio studio;
  auto& app = studio.app_with(studio.library);
  const fs::path folder = studio.rig.autosave().parent_path() / "autosave samples";
  app.autosave_now();
  ASSERT_TRUE(fs::exists(folder / "Take_1.wav"));
  // The recording replaced by another one: the next autosave leaves only it.
  const model::SampleId other = studio.library->add(model::Sample::from_mono("Take 2", ramp(480, 0.25f), 48000));
  {
    auto doc = studio.rig.document->lock();
    doc->instruments.at(0).sample_id = other;
    doc->playlist.audio_clips.at(0).sample_id = other;
  }
  app.start_periodic_autosave();
  app.autosave_now();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Take_2.wav"});
  // Discarding the recovery takes its samples with it.
  studio.rig.app.reset();
  auto& next = studio.app_with(studio.library);
  ASSERT_TRUE(next.show_recovery_prompt);
  next.discard_autosave();
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(ShellProjectSamples, EveryAutosaveWritesItsSamplesBesideTheAutosaveFile) {
  Studio studio;
  auto& app = studio.app_with(studio.library);
  const auto before = studio.played();
  const fs::path autosave_samples = studio.rig.autosave().parent_path() / "autosave samples";

  // The periodic autosave, on the worker thread.
  app.start_periodic_autosave();
  for (int i = 0; i < 500 && !fs::exists(studio.rig.autosave()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  app.autosave_now();  // waits for the worker, then the exit autosave
  EXPECT_TRUE(fs::exists(autosave_samples / "Take_1.wav"));
  EXPECT_FALSE(fs::exists(autosave_samples / "Take_1_2.wav"));  // known from the worker's write

  // The emergency autosave uses the same library and written files.
  fs::remove(studio.rig.autosave());
  auto& emergency = ui::shell::EmergencyAutosave::instance();
  emergency.attach(studio.rig.document);
  emergency.set_path(studio.rig.autosave());
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(emergency.write_now());
  ::testing::internal::GetCapturedStderr();
  emergency.detach();
  // Recovery below opens this file.
  EXPECT_FALSE(fs::exists(autosave_samples / "Take_1_2.wav"));

  // Recovered after a restart with a library scanned in another order.
  studio.rig.app.reset();
  auto& recovered = studio.restart();
  ASSERT_TRUE(recovered.show_recovery_prompt);
  recovered.recover_autosave();
  EXPECT_EQ(studio.rig.status(), "Recovered project from autosave");
  EXPECT_EQ(studio.played(), before);
}

TEST(ShellProjectSamples, AnEncryptedProjectsSampleFilesOpenOnlyWithItsPassphrase) {
  Studio studio;
  auto& app = studio.app_with(studio.library);
  const auto before = studio.played();
  app.encrypt_on_save = true;
  app.passphrase = "open sesame";
  ASSERT_TRUE(app.save_project_to(studio.rig.dir / "secret"));
  const fs::path project = studio.rig.dir / "secret.quorindel";
  const fs::path take = studio.rig.dir / "secret samples" / "Take_1.wav";
  const std::string sealed = platform::read_file(take).value();
  EXPECT_TRUE(project::is_encrypted(sealed));
  EXPECT_EQ(project::encrypted_project_salt(sealed), project::encrypted_file_salt(project));
  EXPECT_FALSE(project::decrypt_project(sealed, "open sesame!").ok());

  // The autosave of the encrypted project seals its sample files as well.
  app.autosave_now();
  const fs::path autosaved_take = studio.rig.autosave().parent_path() / "autosave samples" / "Take_1.wav";
  EXPECT_TRUE(project::is_encrypted(platform::read_file(autosaved_take).value()));

  auto& reopened = studio.restart();
  EXPECT_EQ(reopened.load_project_from(project), OpenOutcome::NeedsPassphrase);
  ASSERT_EQ(reopened.load_project_from(project, "open sesame"), OpenOutcome::Opened);
  EXPECT_EQ(studio.rig.status(), "Opened " + project.string());
  EXPECT_EQ(studio.played(), before);
}

}  // namespace
