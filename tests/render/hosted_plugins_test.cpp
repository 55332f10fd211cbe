// A render pass with real plug-ins: the hosted builder loads the CLAP test
// plug-ins as the pass's instrument source (its block of latency made up) and
// master insert, and a slot whose plug-in is missing passes the audio through;
// what a pass leaves out is named; a bounce is taken before the master stage.

#include <gtest/gtest.h>

#include "clap_test_support.hpp"
#include "render/export.hpp"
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

// Every enabled plug-in a pass could not load is named once, in load order
// (instruments, then instrument, bus, send and master racks); a disabled slot
// is not; the plain builder leaves every plug-in out.
TEST(HostedRenderPlugins, PassNamesThePluginsItLeftOut) {
  quorindel::testing::TempDir dir;
  auto doc = notes_doc();
  const auto gone = quorindel::testing::clap_descriptor("/nowhere/Gone.clap");
  doc.plugin_manager.descriptors.push_back(gone);
  model::HostedPlugin gone_slot;
  gone_slot.descriptor_id = gone.id;
  model::HostedPlugin disabled = gone_slot;
  disabled.enabled = false;
  model::HostedPlugin unknown;
  unknown.descriptor_id = "/nowhere/Unknown.vst3";  // not in the catalogue
  doc.instruments[0].plugin_inserts = {disabled, gone_slot};
  doc.master_plugin_inserts = {unknown, gone_slot};
  struct Case {
    const char* name;
    std::shared_ptr<const RenderPlugins> plugins;
    std::vector<std::string> left_out;
  };
  const std::vector<Case> cases{
      {"hosted", hosted_render_plugins(), {"Gone", "Unknown"}},
      {"plain", builtin_render_plugins(), {"quorindel_test_plugins", "Gone", "Unknown"}},
  };
  for (const Case& c : cases) {
    BounceProgress progress;
    ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "a.wav", std::nullopt, 0.0f, false, &progress, {},
                               *c.plugins)
                    .ok())
        << c.name;
    EXPECT_EQ(progress.left_out(), c.left_out) << c.name;
    EXPECT_EQ(progress.status_label(), "Rendering mixdown") << c.name;
  }
  EXPECT_EQ(rendered_without_text({"Gone", "Unknown"}), "Rendered without: Gone, Unknown");
}

// A bounce hears its instrument as it enters the master: the master's
// built-in chain, plug-in inserts, volume and volume lane and the limiter
// are left to the playback of the bounced clip. The mixdown applies them.
TEST(HostedRenderPlugins, BounceIsTakenBeforeTheMasterStage) {
  quorindel::testing::TempDir dir;
  const auto plugins = hosted_render_plugins();
  auto doc = notes_doc();
  doc.master_volume = 0.5f;
  doc.master_effects = {model::EffectModel{.kind = model::EffectKind::Gain{.gain = 1.5f}}};
  model::HostedPlugin gain;
  gain.descriptor_id = doc.plugin_manager.descriptors[1].id;
  doc.master_plugin_inserts = {gain};
  // An empty master lane reads 1 x the master volume.
  doc.playlist.automation.lanes.push_back({.target = model::AutomationTarget::MasterVolume{}});
  const ExportOptions limited{.apply_limiter = true};
  ASSERT_TRUE(bounce_instrument_to_wav(doc, impulse_library(), 7, dir / "bounce.wav", limited, nullptr, *plugins).ok());
  ASSERT_TRUE(bounce_with_options(doc, impulse_library(), dir / "mix.wav", limited, nullptr, *plugins).ok());
  const WavData bounce = read_wav(dir / "bounce.wav");
  const WavData mix = read_wav(dir / "mix.wav");
  // The test instrument holds 0.25 from frame 24000 (its note at beat 1).
  EXPECT_EQ(first_sound(bounce), 24000u);
  EXPECT_EQ(bounce.left(30000), output_sample(0.25f, false));
  EXPECT_EQ(first_sound(mix), 24000u + 63u);
  EXPECT_EQ(mix.left(30000), output_sample(0.25f * 1.5f * 0.5f, true));
}

}  // namespace
}  // namespace quorindel::render
