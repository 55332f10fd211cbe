// A render pass with real plug-ins: the hosted builder loads the CLAP test
// plug-ins as the pass's instrument source (its block of latency made up) and
// master insert, and a slot whose plug-in is missing passes the audio through.

#include <gtest/gtest.h>

#include "clap_test_support.hpp"
#include "render/offline_renderer.hpp"
#include "render_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::render {
namespace {

using namespace testing;

std::optional<std::uint64_t> first_sound(const WavData& w) {
  for (std::size_t f = 0; f < w.frames(); ++f) {
    if (w.left(f) != 0 || w.right(f) != 0) return f;
  }
  return std::nullopt;
}

model::SequencerState notes_doc() {
  model::SequencerState doc;
  doc.plugin_manager.use_subprocess_probe = false;
  auto notes = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"),
                                                    std::string("org.quorindel.test.notes"));
  notes.id += "#notes";
  auto gain = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"));
  doc.plugin_manager.descriptors = {notes, gain};
  auto inst = instrument(7, "Synth");
  model::HostedPlugin slot;
  slot.descriptor_id = notes.id;
  inst.plugin_instrument = slot;
  doc.instruments.push_back(inst);
  doc.patterns.push_back(pattern(1, 7, {bar_of({note_at(1.0f, 0, 0.5f)})}));
  doc.playlist.clips = {clip(1, 0.0f)};
  return doc;
}

TEST(HostedRenderPlugins, InstrumentSoundsOnItsFrameAndAnInsertAddsItsDelay) {
  quorindel::testing::TempDir dir;
  const auto plugins = hosted_render_plugins();
  auto doc = notes_doc();
  ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "a.wav", std::nullopt, 0.0f, false, nullptr, {}, *plugins)
                  .ok());
  // The note at beat 1 sounds on its frame: the pass hands it to the source
  // one block early, making up for the source's latency.
  EXPECT_EQ(first_sound(read_wav(dir / "a.wav")), 24000u);

  // A gain insert on the master adds its 63 frames; a missing plug-in keeps
  // a pass-through stub in its slot.
  model::HostedPlugin gain;
  gain.descriptor_id = doc.plugin_manager.descriptors[1].id;
  model::HostedPlugin missing;
  missing.descriptor_id = "/nowhere/Gone.clap";
  doc.plugin_manager.descriptors.push_back(quorindel::testing::clap_descriptor("/nowhere/Gone.clap"));
  doc.master_plugin_inserts = {missing, gain};
  ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "b.wav", std::nullopt, 0.0f, false, nullptr, {}, *plugins)
                  .ok());
  const WavData a = read_wav(dir / "a.wav");
  const WavData b = read_wav(dir / "b.wav");
  EXPECT_EQ(first_sound(b), 24000u + 63u);
  EXPECT_EQ(b.left(30000 + 63), a.left(30000));
}

}  // namespace
}  // namespace quorindel::render
