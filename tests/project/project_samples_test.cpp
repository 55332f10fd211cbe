// Saving a project with the samples it uses and opening it against a library
// built again: file samples, recordings and bounces keep playing the same
// audio, missing or unreadable files become silent placeholders with a
// message, older files open as
// before, encrypted projects seal their sample files.
#include "project/project_samples.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audio/sample_library.hpp"
#include "audio/wav_fixture.hpp"
#include "audio/wav_loader.hpp"
#include "core/json_record.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/project_roundtrip_documents.hpp"
#include "support/file_identity.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::project {
namespace {

namespace fs = std::filesystem;
using audio::SampleLibrary;
using audio::SharedSampleLibrary;
using model::kNoSample;
using model::Sample;
using model::SampleId;
using model::SequencerState;

std::string pcm16_wav(std::initializer_list<std::int16_t> values) {
  return testing::wav_file(testing::WavFormat{}, testing::pcm16(values));
}

std::vector<float> ramp(std::size_t n, float scale) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>(i) / static_cast<float>(n);
  return v;
}

// The audio each place of the document plays, looked up in `lib`: notes,
// rhythm node, instrument, audio clip (empty for "no sample").
std::vector<std::vector<float>> audio_played(const SequencerState& doc, const SampleLibrary& lib) {
  const auto data = [&](SampleId id) {
    const Sample* s = lib.find(id);
    return s ? std::vector<float>(s->view().begin(), s->view().end()) : std::vector<float>{};
  };
  std::vector<std::vector<float>> out;
  for (const auto& note : doc.patterns.at(0).bars.at(0).notes) out.push_back(data(note.sample_id));
  out.push_back(data(doc.patterns.at(0).bars.at(0).head_rhythms.at(0).sample_id.value()));
  out.push_back(data(doc.instruments.at(0).sample_id.value()));
  for (const auto& clip : doc.playlist.audio_clips) out.push_back(data(clip.sample_id));
  return out;
}

// A session: an assets folder with two WAV files, a library scanned from it
// with a recording and a bounce appended, and a document using a file sample,
// the recording and the bounce.
struct Session {
  testing::TempDir dir;
  fs::path assets = dir / "assets";
  fs::path project = dir / "songs" / "song.quorindel";
  SampleLibrary library;
  SequencerState doc;
  SampleId kick = 0, take = 0, bounce = 0;
  WrittenSampleFiles written;

  Session() {
    dir.write("assets/drums/kick.wav", pcm16_wav({16384, -8192, 4096}));
    dir.write("assets/hat.wav", pcm16_wav({1000}));
    library = SampleLibrary::load_samples_from_dir(assets);
    kick = library.find_source(fs::canonical(assets / "drums/kick.wav")).value();
    take = library.add(Sample::from_mono("Take 1", ramp(4800, 0.5f), 48000));
    bounce = library.add(Sample::from_mono("Bounce: Lead", ramp(100, -1.0f), 44100));

    model::PatternBar bar;
    bar.notes = {model::SequencedNote{.sample_id = kick}, model::SequencedNote{.sample_id = take}};
    bar.head_rhythms = {testdocs::node(2, kick, 1.0f, 0.0f)};
    model::Pattern pattern;
    pattern.bars = {bar};
    doc.patterns = {pattern};
    model::Instrument instrument;
    instrument.sample_id = bounce;
    doc.instruments = {instrument};
    model::AudioPlaylistClip clip;
    clip.sample_id = take;
    doc.playlist.audio_clips = {clip};
  }

  ProjectSamplesContext context() { return {library.samples(), assets, &written}; }
  core::Result<void> save(ProjectSaveOptions options = {}) {
    return save_project_with_samples(project, doc, context(), std::move(options));
  }
  // A new WAV that sorts before every other, and the library scanned again:
  // every old position moves.
  SharedSampleLibrary rebuilt_library() const {
    dir.write("assets/0000 new.wav", pcm16_wav({-32768, 32767}));
    return SharedSampleLibrary(SampleLibrary::load_samples_from_dir(assets));
  }
};

TEST(ProjectSamples, ReopenedAgainstARebuiltLibraryEveryPlacePlaysTheSameAudio) {
  Session s;
  const auto before = audio_played(s.doc, s.library);
  ASSERT_TRUE(s.save().ok());

  // In-program samples are written beside the project as float WAVs; the
  // list names each used id once.
  const fs::path folder = s.dir / "songs" / "song samples";
  EXPECT_EQ(project_samples_folder(s.project), folder);
  ASSERT_TRUE(fs::exists(folder / "Take_1.wav"));
  ASSERT_TRUE(fs::exists(folder / "Bounce__Lead.wav"));
  auto reloaded_take = audio::load_wav(folder / "Take_1.wav");
  ASSERT_TRUE(reloaded_take.ok());
  EXPECT_EQ(*reloaded_take->data, *s.library.find(s.take)->data);
  EXPECT_EQ(reloaded_take->sample_rate, 48000u);
  const core::Json value = read_project_value(s.project, std::nullopt).value();
  const auto refs = read_sample_references(value.at("samples")).value();
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[0].path, fs::canonical(s.assets / "drums/kick.wav").generic_string());
  EXPECT_EQ(refs[0].assets_path, "drums/kick.wav");
  EXPECT_EQ(refs[1].path, "song samples/Take_1.wav");
  EXPECT_EQ(refs[1].frames, 4800u);
  EXPECT_EQ(refs[2].sample_rate, 44100u);

  SharedSampleLibrary live = s.rebuilt_library();
  ASSERT_NE(live.read()->find_source(fs::canonical(s.assets / "drums/kick.wav")), s.kick);
  SequencerState reopened;
  auto missing = open_project_with_samples(s.project, reopened, live, s.assets, std::nullopt);
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(missing->count, 0u);
  EXPECT_EQ(audio_played(reopened, live.copy()), before);
  // The file sample already in the library is reused; the two written ones are appended.
  EXPECT_EQ(live.read()->size(), 5u);
  EXPECT_EQ(reopened.patterns[0].bars[0].notes[0].sample_id, 1u);

  // Opening again adds nothing: every file is in the library by now.
  SequencerState again;
  ASSERT_TRUE(open_project_with_samples(s.project, again, live, s.assets, std::nullopt).ok());
  EXPECT_EQ(live.read()->size(), 5u);
  EXPECT_EQ(audio_played(again, live.copy()), before);
}

TEST(ProjectSamples, AMissingSampleFileStaysListedAsASilentPlaceholderUntilItIsBack) {
  Session s;
  const auto before = audio_played(s.doc, s.library);
  ASSERT_TRUE(s.save().ok());
  const fs::path take = s.dir / "songs" / "song samples" / "Take_1.wav";
  const std::string kept = platform::read_file(take).value();
  fs::remove(take);
  SharedSampleLibrary live = s.rebuilt_library();
  SequencerState reopened;
  auto missing = open_project_with_samples(s.project, reopened, live, s.assets, std::nullopt);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->count, 1u);
  // The path looked at is shown with the system's own separators.
  const std::string expected_path =
      platform::path_text(fs::canonical(s.dir.path()) / "songs" / "song samples" / "Take_1.wav");
  EXPECT_EQ(missing_samples_message(*missing), "Missing samples: 1 (first: " + expected_path + ")");
  // Both places that played it point at one placeholder: silence, its path kept.
  const SampleId stand_in = reopened.playlist.audio_clips[0].sample_id;
  EXPECT_EQ(reopened.patterns[0].bars[0].notes[1].sample_id, stand_in);
  {
    const SampleLibrary lib = live.copy();
    const Sample* placeholder = lib.find(stand_in);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(is_placeholder(*placeholder));
    EXPECT_EQ(placeholder->source_path, fs::path(expected_path));
  }
  // The others still find their audio.
  EXPECT_EQ(audio_played(reopened, live.copy())[0], before[0]);

  // Saved again while still missing: listed where it was, nothing written.
  const SampleLibrary now = live.copy();
  ASSERT_TRUE(save_project_with_samples(s.project, reopened, {now.samples(), s.assets, &s.written}, {}).ok());
  EXPECT_FALSE(fs::exists(take));
  const auto refs = read_sample_references(read_project_value(s.project, std::nullopt).value().at("samples")).value();
  const auto listed =
      std::find_if(refs.begin(), refs.end(), [&](const SampleReference& r) { return r.id == stand_in; });
  ASSERT_NE(listed, refs.end());
  EXPECT_EQ(listed->path, "song samples/Take_1.wav");

  // The file back: the same session's next open plays it.
  s.dir.write("songs/song samples/Take_1.wav", kept);
  SequencerState back;
  auto none = open_project_with_samples(s.project, back, live, s.assets, std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->count, 0u);
  EXPECT_EQ(audio_played(back, live.copy()), before);
}

TEST(ProjectSamples, AHostileSamplesListCountsAsMissingWithItsReason) {
  struct Case {
    const char* name;
    std::function<fs::path(Session&)> make;  // the file the list names
    const char* reason;
  };
  const std::vector<Case> cases = {
#ifndef _WIN32  // no endless device or fifo has a path in a Windows folder
      {"endless device", [](Session&) { return fs::path("/dev/zero"); }, "not a regular file"},
      {"fifo",
       [](Session& s) {
         const fs::path fifo = s.dir / "songs" / "pipe.wav";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       "not a regular file"},
#endif
      {"folder", [](Session& s) { return s.dir / "assets"; }, "not a regular file"},
      {"huge sparse file",
       [](Session& s) {
         const fs::path huge = s.dir / "songs" / "huge.wav";
         s.dir.write("songs/huge.wav", "RIFF");
         fs::resize_file(huge, (std::uintmax_t{2} << 30) + 1);
         return huge;
       },
       "larger than 2 GiB"},
      {"not a WAV",
       [](Session& s) {
         s.dir.write("songs/notes.wav", "just some text, no audio");
         return s.dir / "songs" / "notes.wav";
       },
       "not a WAV file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_TRUE(s.save().ok());
    const fs::path named = c.make(s);
    // The list's entry for the recording now names the hostile file.
    core::Json value = read_project_value(s.project, std::nullopt).value();
    for (core::Json& ref : value.at("samples")) {
      if (ref.at("path").get<std::string>() == "song samples/Take_1.wav") ref["path"] = named.generic_string();
    }
    ASSERT_TRUE(platform::write_file_atomic(s.project, value.dump()).ok());
    SharedSampleLibrary live = s.rebuilt_library();
    SequencerState reopened;
    auto missing = open_project_with_samples(s.project, reopened, live, s.assets, std::nullopt);
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->count, 1u);
    EXPECT_EQ(missing_samples_message(*missing),
              fmt::format("Missing samples: 1 (first: {}, {})", platform::path_text(named.lexically_normal()), c.reason));
  }
}

TEST(ProjectSamples, AProjectMovedElsewhereFindsAssetSamplesBelowTheAssetsFolder) {
  Session s;
  ASSERT_TRUE(s.save().ok());
  // Another machine: the project folder and a differently placed assets folder.
  testing::TempDir other;
  fs::copy(s.dir / "songs", other / "songs", fs::copy_options::recursive);
  fs::copy(s.assets, other / "library", fs::copy_options::recursive);
  fs::remove_all(s.assets);
  // The library has not scanned the folder yet: the 16-bit kick is loaded from
  // the assets folder given.
  SharedSampleLibrary live;
  SequencerState reopened;
  auto missing = open_project_with_samples(other / "songs" / "song.quorindel", reopened, live, other / "library",
                                           std::nullopt);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->count, 0u);
  EXPECT_EQ(audio_played(reopened, live.copy()), audio_played(s.doc, s.library));
  EXPECT_EQ(live.read()->find(0)->source_path, fs::canonical(other / "library/drums/kick.wav"));
}

// An asset missing on this machine: saving keeps its placeholder listed as it
// was (stored path and path below the assets folder), so once the asset is
// installed in this machine's assets folder the sample plays again, in this
// session and the next.
TEST(ProjectSamples, AnAssetMissingHereComesBackOnceInstalledAfterASave) {
  Session s;
  const auto before = audio_played(s.doc, s.library);
  ASSERT_TRUE(s.save().ok());
  const std::string kick_bytes = platform::read_file(s.assets / "drums/kick.wav").value();
  testing::TempDir other;
  fs::copy(s.dir / "songs", other / "songs", fs::copy_options::recursive);
  other.write("library/hat.wav", pcm16_wav({1000}));
  fs::remove_all(s.assets);
  const fs::path project = other / "songs" / "song.quorindel";
  const fs::path assets = other / "library";

  SharedSampleLibrary live(SampleLibrary::load_samples_from_dir(assets));
  SequencerState opened;
  auto missing = open_project_with_samples(project, opened, live, assets, std::nullopt, &s.written);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->count, 1u);
  const SampleId stand_in = opened.patterns[0].bars[0].notes[0].sample_id;
  {
    const SampleLibrary lib = live.copy();
    ASSERT_NE(lib.find(stand_in), nullptr);
    EXPECT_TRUE(is_placeholder(*lib.find(stand_in)));
    EXPECT_EQ(lib.find(stand_in)->name, "kick");
  }
  const SampleLibrary now = live.copy();
  ASSERT_TRUE(save_project_with_samples(project, opened, {now.samples(), assets, &s.written}, {}).ok());
  const auto refs = read_sample_references(read_project_value(project, std::nullopt).value().at("samples")).value();
  const auto listed = std::find_if(refs.begin(), refs.end(), [&](const SampleReference& r) { return r.id == stand_in; });
  ASSERT_NE(listed, refs.end());
  EXPECT_EQ(listed->path, fs::canonical(s.dir.path()).generic_string() + "/assets/drums/kick.wav");
  EXPECT_EQ(listed->assets_path, "drums/kick.wav");

  other.write("library/drums/kick.wav", kick_bytes);
  SequencerState same_session;
  auto none = open_project_with_samples(project, same_session, live, assets, std::nullopt, &s.written);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->count, 0u);
  EXPECT_EQ(audio_played(same_session, live.copy()), before);

  SharedSampleLibrary next_start(SampleLibrary::load_samples_from_dir(assets));
  SequencerState next;
  none = open_project_with_samples(project, next, next_start, assets, std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->count, 0u);
  EXPECT_EQ(audio_played(next, next_start.copy()), before);
}

TEST(ProjectSamples, AFileWithoutTheListOpensAsBefore) {
  Session s;
  ASSERT_TRUE(save_state_to_path(s.project, s.doc).ok());
  SharedSampleLibrary live(s.library);
  SequencerState reopened;
  auto missing = open_project_with_samples(s.project, reopened, live, s.assets, std::nullopt);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->count, 0u);
  EXPECT_EQ(reopened.patterns, s.doc.patterns);
  EXPECT_EQ(reopened.playlist.audio_clips[0].sample_id, s.take);
  EXPECT_EQ(live.read()->size(), s.library.size());
  EXPECT_FALSE(fs::exists(s.dir / "songs" / "song samples"));
}

TEST(ProjectSamples, SavingAgainWritesNoUnchangedSampleAndNeverReplacesForeignFiles) {
  Session s;
  const fs::path folder = s.dir / "songs" / "song samples";
  // A file of that name holding other audio is left alone.
  const std::string foreign = pcm16_wav({7});
  s.dir.write("songs/song samples/Take_1.wav", foreign);
  // A second sample of the same name with other audio gets a name of its own.
  const SampleId take_again = s.library.add(Sample::from_mono("Take 1", {0.5f, 0.5f}, 48000));
  model::AudioPlaylistClip second;
  second.sample_id = take_again;
  s.doc.playlist.audio_clips.push_back(second);
  ASSERT_TRUE(s.save().ok());
  EXPECT_EQ(platform::read_file(folder / "Take_1.wav").value(), foreign);
  ASSERT_TRUE(fs::exists(folder / "Take_1_2.wav"));
  ASSERT_TRUE(fs::exists(folder / "Take_1_3.wav"));
  const auto first = testing::file_identity(folder / "Take_1_2.wav");

  ASSERT_TRUE(s.save().ok());
  EXPECT_EQ(testing::file_identity(folder / "Take_1_2.wav"), first);
  EXPECT_FALSE(fs::exists(folder / "Take_1_4.wav"));
  // A file removed in between is written again.
  fs::remove(folder / "Take_1_2.wav");
  ASSERT_TRUE(s.save().ok());
  EXPECT_TRUE(fs::exists(folder / "Take_1_2.wav"));

  SharedSampleLibrary live = s.rebuilt_library();
  SequencerState reopened;
  ASSERT_TRUE(open_project_with_samples(s.project, reopened, live, s.assets, std::nullopt).ok());
  EXPECT_EQ(audio_played(reopened, live.copy()), audio_played(s.doc, s.library));
}

TEST(ProjectSamples, ASampleThatCannotBeWrittenFailsTheSaveAndKeepsThePreviousFile) {
  Session s;
  ASSERT_TRUE(save_state_to_path(s.project, SequencerState{}).ok());
  const std::string previous = platform::read_file(s.project).value();
  s.dir.write("songs/song samples", "a file where the folder should be");
  auto saved = s.save();
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("Failed to write ")) << saved.error();
  EXPECT_EQ(platform::read_file(s.project).value(), previous);

  fs::remove(s.dir / "songs/song samples");
  model::AudioPlaylistClip clip;
  clip.sample_id = s.library.add(Sample::from_mono("No rate", {0.5f}, 0));
  s.doc.playlist.audio_clips.push_back(clip);
  EXPECT_EQ(s.save().error(), "Cannot save sample No rate: sample rate 0 Hz");
  EXPECT_EQ(platform::read_file(s.project).value(), previous);
}

TEST(ProjectSamples, SamplesWhoseFileIsGoneAreWrittenBesideTheProject) {
  Session s;
  fs::remove(s.assets / "drums/kick.wav");  // loaded earlier; the audio is still in memory
  ASSERT_TRUE(s.save().ok());
  EXPECT_TRUE(fs::exists(s.dir / "songs" / "song samples" / "kick.wav"));
  SharedSampleLibrary live = s.rebuilt_library();
  SequencerState reopened;
  auto missing = open_project_with_samples(s.project, reopened, live, s.assets, std::nullopt);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->count, 0u);
  EXPECT_EQ(audio_played(reopened, live.copy()), audio_played(s.doc, s.library));
}

TEST(ProjectSamples, EncryptedProjectsSealTheirSampleFiles) {
  Session s;
  // A second library entry sharing the recording's audio is written once and
  // both ids find it again.
  model::AudioPlaylistClip shared_clip;
  shared_clip.sample_id = s.library.add(*s.library.find(s.take));
  s.doc.playlist.audio_clips.push_back(shared_clip);
  EXPECT_EQ(s.save({.passphrase = "", .encrypt = true}).error(), "Encryption requires a passphrase");
  EXPECT_FALSE(fs::exists(s.dir / "songs" / "song samples"));

  ASSERT_TRUE(s.save({.passphrase = "open sesame", .encrypt = true}).ok());
  const fs::path take = s.dir / "songs" / "song samples" / "Take_1.wav";
  const std::string sealed = platform::read_file(take).value();
  EXPECT_TRUE(is_encrypted(sealed));
  EXPECT_FALSE(audio::load_wav(take).ok());
  // No run of the audio's bytes is on disk in the clear.
  const auto& data = *s.library.find(s.take)->data;
  const std::string clear(reinterpret_cast<const char*>(data.data() + 100), 64);
  EXPECT_EQ(sealed.find(clear), std::string::npos);
  EXPECT_FALSE(decrypt_project(sealed, "wrong").ok());
  // Sealed with the project's own salt: one derived key opens the project and
  // every sample file.
  const std::optional<ProjectSalt> project_salt = encrypted_file_salt(s.project);
  ASSERT_TRUE(project_salt.has_value());
  EXPECT_EQ(encrypted_project_salt(sealed), project_salt);
  EXPECT_EQ(encrypted_file_salt(s.dir / "songs" / "song samples" / "Bounce__Lead.wav"), project_salt);

  SharedSampleLibrary live = s.rebuilt_library();
  SequencerState reopened;
  EXPECT_EQ(open_project_with_samples(s.project, reopened, live, s.assets, std::nullopt).error(),
            kEncryptedProjectMessage);
  auto missing = open_project_with_samples(s.project, reopened, live, s.assets, "open sesame", &s.written);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->count, 0u);
  EXPECT_EQ(audio_played(reopened, live.copy()), audio_played(s.doc, s.library));

  // A plain project naming a sealed file cannot read it without the passphrase.
  const auto written_before = testing::file_identity(take);
  testing::TempDir plain_dir;
  SharedSampleLibrary fresh(SampleLibrary::load_samples_from_dir(s.assets));
  fs::copy(s.dir / "songs", plain_dir / "songs", fs::copy_options::recursive);
  const core::Json value = read_project_value(s.project, "open sesame").value();
  ASSERT_TRUE(platform::write_file_atomic(plain_dir / "songs" / "song.quorindel", value.dump()).ok());
  SequencerState plain;
  auto plain_missing = open_project_with_samples(plain_dir / "songs" / "song.quorindel", plain, fresh, s.assets,
                                                 std::nullopt);
  ASSERT_TRUE(plain_missing.ok());
  EXPECT_EQ(plain_missing->count, 2u);
  // Saving the reopened encrypted project again writes none of its samples again.
  s.doc = reopened;
  const SampleLibrary now = live.copy();
  ASSERT_TRUE(save_project_with_samples(s.project, reopened, {now.samples(), s.assets, &s.written},
                                        {.passphrase = "open sesame", .encrypt = true})
                  .ok());
  EXPECT_EQ(testing::file_identity(take), written_before);
  EXPECT_FALSE(fs::exists(s.dir / "songs" / "song samples" / "Take_1_2.wav"));
}

TEST(ProjectSamples, SampleFilesSealedWithASaltOfTheirOwnStillOpen) {
  // Earlier saves sealed each sample file under a fresh salt of its own.
  Session s;
  ASSERT_TRUE(s.save({.passphrase = "pw", .encrypt = true}).ok());
  for (const char* name : {"Take_1.wav", "Bounce__Lead.wav"}) {
    const fs::path file = s.dir / "songs" / "song samples" / name;
    const std::string plain = decrypt_project(platform::read_file(file).value(), "pw").value();
    const std::string resealed = encrypt_project(plain, "pw").value();
    ASSERT_NE(encrypted_project_salt(resealed), encrypted_file_salt(s.project));
    ASSERT_TRUE(platform::write_file_atomic(file, resealed).ok());
  }
  SharedSampleLibrary live = s.rebuilt_library();
  SequencerState reopened;
  auto missing = open_project_with_samples(s.project, reopened, live, s.assets, "pw");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->count, 0u);
  EXPECT_EQ(audio_played(reopened, live.copy()), audio_played(s.doc, s.library));
}

}  // namespace
}  // namespace quorindel::project
