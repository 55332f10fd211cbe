// A project file whose instruments share an id (hand-edited or converted):
// read through the project reader, every instrument has an id of its own, the
// patterns keep playing the instrument that held the id first, and a stems
// export with a plug-in instrument on each renders every file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "clap_test_support.hpp"
#include "platform/files.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"
#include "render/export.hpp"
#include "render_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::render {
namespace {

using namespace testing;

bool has_sound(const WavData& w) {
  return std::any_of(w.samples.begin(), w.samples.end(), [](std::int16_t s) { return s != 0; });
}

model::PluginManagerState test_plugin_catalogue() {
  model::PluginManagerState manager;
  manager.use_subprocess_probe = false;
  auto notes = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"),
                                                    std::string("org.quorindel.test.notes"));
  notes.id += "#notes";
  manager.descriptors = {notes};
  return manager;
}

// Two plug-in instruments, each played by a pattern of its own, saved by the
// writer; then the second instrument's id is edited by hand to the first's,
// and its pattern renamed to the first's too, as a converter might leave it.
std::filesystem::path write_project_with_shared_id(const quorindel::testing::TempDir& dir,
                                                   std::uint64_t next_instrument_id) {
  model::SequencerState doc;
  doc.plugin_manager = test_plugin_catalogue();
  model::HostedPlugin slot;
  slot.descriptor_id = doc.plugin_manager.descriptors[0].id;
  for (std::uint64_t id : {7u, 8u}) {
    auto inst = instrument(id, id == 7 ? "Lead" : "Pad");
    inst.plugin_instrument = slot;
    doc.instruments.push_back(inst);
  }
  doc.patterns.push_back(pattern(1, 7, {bar_of({note_at(1.0f, 0, 0.5f)})}));
  doc.patterns.push_back(pattern(2, 8, {bar_of({note_at(2.0f, 0, 0.5f)})}));
  doc.playlist.clips = {clip(1, 0.0f), clip(2, 0.0f, 0.0f, false, 1)};
  const auto path = dir / "converted.quorindel";
  EXPECT_TRUE(project::save_state_to_path(path, doc).ok());
  nlohmann::json file = nlohmann::json::parse(platform::read_file(path).value());
  file["instruments"][1]["id"] = 7;
  file["patterns"][1]["instrument_id"] = 7;
  file["next_instrument_id"] = next_instrument_id;
  dir.write("converted.quorindel", file.dump(2));
  return path;
}

TEST(DuplicateInstrumentIds, ReadingRenumbersTheLaterHoldersAndStemsRender) {
  // The file's next id is left as written (9), or below the ids it holds (0).
  for (const std::uint64_t next_in_file : {9u, 0u}) {
    SCOPED_TRACE(next_in_file);
    quorindel::testing::TempDir dir;
    const auto path = write_project_with_shared_id(dir, next_in_file);
    model::SequencerState doc;
    doc.plugin_manager = test_plugin_catalogue();
    ASSERT_TRUE(project::load_state_from_path(path, doc).ok());

    ASSERT_EQ(doc.instruments.size(), 2u);
    EXPECT_EQ(doc.instruments[0].id, 7u);  // the first holder keeps its id ...
    const std::uint64_t renumbered = doc.instruments[1].id;
    EXPECT_NE(renumbered, 7u);
    EXPECT_GE(renumbered, 8u);
    // ... and both patterns that named it still play it.
    EXPECT_EQ(doc.patterns[0].instrument_id, 7u);
    EXPECT_EQ(doc.patterns[1].instrument_id, 7u);
    // A new instrument never takes an id already held.
    const std::uint64_t next = doc.take_next_instrument_id();
    EXPECT_GT(next, renumbered);

    BounceProgress progress;
    const BounceResult result = bounce_with_options(doc, impulse_library(), dir / "song.wav",
                                                    ExportOptions{.stems = true}, &progress, *hosted_render_plugins());
    ASSERT_TRUE(result.ok()) << result.error();
    const WavData mixdown = read_wav(dir / "song.wav");
    const WavData lead = read_wav(dir / "song - Stem 01 - Lead.wav");
    const WavData pad = read_wav(dir / "song - Stem 02 - Pad.wav");
    ASSERT_TRUE(mixdown.opened && lead.opened && pad.opened);
    EXPECT_TRUE(has_sound(mixdown));
    EXPECT_TRUE(has_sound(lead));
    EXPECT_FALSE(has_sound(pad));  // no pattern plays the renumbered instrument
  }
}

}  // namespace
}  // namespace quorindel::render
