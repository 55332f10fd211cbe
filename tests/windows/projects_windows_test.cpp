// Projects in folders whose names have letters outside ASCII: paths are UTF-8
// inside the program and wide at every Windows call, so a project there
// saves (plain and sealed), opens again with its samples, and autosaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/sample_library.hpp"
#include "audio/wav_fixture.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "project/project_paths.hpp"
#include "project/project_samples.hpp"
#include "project/project_writer.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::project {
namespace {

namespace fs = std::filesystem;
using model::Sample;
using model::SampleId;
using model::SequencerState;

// The text must pass through path_from_utf8, because on Windows a std::filesystem::path built
// straight from a narrow string is read in the active code page, not as UTF-8.
fs::path under(const fs::path& base, std::string_view utf8) { return base / platform::path_from_utf8(utf8); }

// Returns void because ASSERT_TRUE needs that; a failure leaves only this helper, not the calling
// test.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(platform::write_file_atomic(path, bytes).ok()) << platform::path_text(path);
}

// An unknown id gives an empty vector, so a sample lost on reopening shows up as a mismatch with
// the original frames instead of a null dereference.
std::vector<float> frames_of(const audio::SampleLibrary& library, SampleId id) {
  const Sample* s = library.find(id);
  return s ? std::vector<float>(s->view().begin(), s->view().end()) : std::vector<float>{};
}

TEST(WindowsProjects, NonAsciiFoldersSaveOpenAndAutosave) {
  testing::TempDir dir;
  const fs::path assets = under(dir.path(), "Klänge ñ");
  const fs::path kick_file = under(assets, "Trommel ß/Kick ü.wav");
  write_file(kick_file, testing::wav_file(testing::WavFormat{}, testing::pcm16({16384, -8192, 4096})));
  audio::SampleLibrary library = audio::SampleLibrary::load_samples_from_dir(assets);
  ASSERT_EQ(library.size(), 1u);
  // canonical throws for a file that does not exist, so the lookup has to follow the write above.
  const SampleId kick = library.find_source(fs::canonical(kick_file)).value();
  // Added after the folder was loaded, so this sample has no file under assets and reopening can
  // only get it from what the save wrote. Its values are exact binary fractions (0.25 is
  // 8192/32768), which suits the exact comparison at the end.
  const SampleId take = library.add(Sample::from_mono("Aufnahme é", {0.25f, -0.5f, 0.75f}, 48000));

  SequencerState doc;
  model::PatternBar bar;
  // The order matters: the checks after reopening expect kick at index 0 and take at index 1.
  bar.notes = {model::SequencedNote{.sample_id = kick}, model::SequencedNote{.sample_id = take}};
  model::Pattern pattern;
  pattern.bars = {bar};
  doc.patterns = {pattern};

  struct Case {
    const char* label;
    const char* project;   // UTF-8, below the temporary folder
    bool encrypt;
    bool autosave;
  };
  // Windows-1252 has Ä and ø but not 日本, so a path squeezed through that code page would lose
  // characters here.
  const Case cases[] = {
      {"plain", "Lieder ÄÖÜ 日本/Mein Lied é.quorindel", false, false},
      {"sealed", "Lieder ÄÖÜ 日本/Geheim ø.quorindel", true, false},
      {"autosave", "Dätenördner ž/quorindel/autosave.json", false, true},
  };
  for (const Case& c : cases) {
    const fs::path project = under(dir.path(), c.project);
    fs::create_directories(project.parent_path());
    ProjectSamplesContext context{library.samples(), assets};
    context.autosave = c.autosave;
    ProjectSaveOptions options;
    if (c.encrypt) {
      options.encrypt = true;
      options.passphrase = "Passwort ä";
    }
    const auto saved = save_project_with_samples(project, doc, context, options);
    ASSERT_TRUE(saved.ok()) << c.label << ": " << saved.error();
    ASSERT_TRUE(fs::is_regular_file(project)) << c.label;
    // The recording was written into the project's own samples folder, named
    // after the project.
    const fs::path samples = project_samples_folder(project);
    EXPECT_TRUE(fs::is_directory(samples)) << c.label << ": " << platform::path_text(samples);
    // For "Geheim ø.quorindel" the stem is "Geheim ø".
    EXPECT_NE(platform::path_text(samples).find(platform::path_text(project.stem())), std::string::npos) << c.label;

    // A fresh library for each case, so no sample can be carried over from the source library or
    // an earlier case.
    audio::SharedSampleLibrary live;
    SequencerState reopened;
    std::optional<std::string_view> passphrase;
    // Plain projects open with no passphrase at all. The view does not own its characters, so
    // options has to outlive the open call.
    if (c.encrypt) passphrase = *options.passphrase;
    const auto missing = open_project_with_samples(project, reopened, live, assets, passphrase);
    ASSERT_TRUE(missing.ok()) << c.label << ": " << missing.error();
    EXPECT_EQ(missing->count, 0u) << c.label << ": " << missing_samples_message(*missing);
    ASSERT_EQ(reopened.patterns.size(), 1u) << c.label;
    const auto& notes = reopened.patterns[0].bars.at(0).notes;
    ASSERT_EQ(notes.size(), 2u) << c.label;
    const audio::SampleLibrary opened = live.copy();
    // Each id is looked up in its own library, so the reopened ids may differ from the originals
    // as long as the frames match.
    EXPECT_EQ(frames_of(opened, notes[0].sample_id), frames_of(library, kick)) << c.label;
    EXPECT_EQ(frames_of(opened, notes[1].sample_id), frames_of(library, take)) << c.label;
  }
}

}  // namespace
}  // namespace quorindel::project
