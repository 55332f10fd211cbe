// Render jobs the application object starts, with the project's plug-ins:
// exports, stems and freezes through the shell's own entry points and real
// headless frames, the CLAP and VST3 test plug-ins loaded by the render's
// own builder, the WAV files read back.
//
// Sections: [Fixture] [Plug-ins in exports] [Loading] [Stems and side-chains]
//           [Freeze] [Typed values]

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <GLFW/glfw3.h>

#include "audio/wav_loader.hpp"
#include "platform/files.hpp"
#include "clap_test_support.hpp"
#include "render/offline_renderer.hpp"
#include "shell_fixture.hpp"
#include "support/signal_checks.hpp"
#include "vst3_bundles.hpp"

namespace {

using namespace quorindel;
using quorindel::testing::ShellRig;
using ui::shell::ZozedeRoredo;

// [Fixture] -----------------------------------------------------------------------

constexpr double kFramesPerBeat = 24000.0;  // 120 BPM at 48000 Hz

struct Frames {
  ShellRig rig;
  ZozedeRoredo& app;
  quorindel::testing::ImGuiFixture ui{ImVec2(1600.0f, 900.0f)};
  quorindel::testing::ImGuiFixture::Draw draw;
  Frames() : app(rig.make_app()) {
    app.export_tail_seconds = 0.0f;
    app.export_apply_limiter = false;
    draw = [this] { app.update({}); };
    ui.frames(2, draw);
  }
  // Runs frames until `done` holds (the render threads need real time).
  void until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      ui.frame(draw);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(done()) << "render job did not end; status: " << rig.status();
  }
  // An export through the shell's export entry, to its end.
  std::vector<float> export_mono(const std::string& name, bool stems = false) {
    app.start_bounce_job(rig.dir / name, stems);
    until([&] { return !app.bounce_job; });
    return read_mono(rig.dir / name);
  }
  static std::vector<float> read_mono(const std::filesystem::path& path) {
    auto sample = audio::load_wav(path);
    EXPECT_TRUE(sample.ok()) << path;
    if (!sample) return {};
    const auto view = sample->view();
    return {view.begin(), view.end()};
  }
};

model::PluginDescriptor notes_descriptor() {
  auto d = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"),
                                               std::string("org.quorindel.test.notes"));
  d.id += "#notes";
  return d;
}

model::PluginDescriptor vst3_gain_descriptor() {
  model::PluginDescriptor d;
  d.id = d.path = quorindel::testing::vst3_bundle_path("QuorindelGain").string();
  d.name = "QuorindelGain";
  d.vendor = "Quorindel Tests";
  d.tags = {"VST3"};
  return d;
}

model::HostedPlugin slot_of(const model::PluginDescriptor& d) {
  model::HostedPlugin slot;
  slot.descriptor_id = d.id;
  return slot;
}

model::Instrument instrument(std::uint64_t id, std::string name, std::optional<model::SampleId> sample) {
  model::Instrument inst;
  inst.id = id;
  inst.name = std::move(name);
  inst.sample_id = sample;
  return inst;
}

model::SequencedNote note(float start_beat, float duration) {
  model::SequencedNote n;
  n.start_beat = start_beat;
  n.duration = duration;
  return n;
}

model::Pattern pattern(std::uint64_t id, std::uint64_t instrument_id, std::vector<model::SequencedNote> notes) {
  model::Pattern p;
  p.id = id;
  p.instrument_id = instrument_id;
  p.bars.resize(1);
  p.bars[0].time_signature = {4, 4};
  p.bars[0].notes = std::move(notes);
  return p;
}

model::PatternClip clip_at(std::size_t pattern_id, float start_beat, std::size_t lane = 0) {
  return {.pattern_id = pattern_id, .track_index = lane, .start_beat = start_beat, .length_beats = 4.0f};
}

using quorindel::testing::onsets;
using quorindel::testing::rms_db;

std::size_t frame_of(double beat) { return quorindel::testing::frame_of(beat, kFramesPerBeat); }

// [Plug-ins in exports] ----------------------------------------------------------

// A sample instrument through the VST3 test gain (its gain set in the slot
// record), beside a CLAP test instrument, exported through the shell: both
// sound as they do live; with the gain's file and a second instrument's
// plug-in missing, the export still completes, the missing insert passes
// audio through and the status names what was left out.
TEST(RenderPluginsFrame, ExportCarriesPluginsAndNamesTheOnesLeftOut) {
  Frames f;
  f.app.sample_library->add(model::Sample::from_mono("tone", std::vector<float>(12000, 0.5f), 48000));
  model::SequencerState doc;
  doc.plugin_manager.use_subprocess_probe = false;
  const auto notes = notes_descriptor();
  const auto gain = vst3_gain_descriptor();
  doc.plugin_manager.descriptors = {notes, gain};
  auto sampler = instrument(1, "Sampler", 0);
  model::HostedPlugin gain_slot = slot_of(gain);
  gain_slot.params = {{.id = 0, .name = "Gain", .normalized = 0.25, .display = std::nullopt}};  // gain 2 x 0.25 = 0.5
  sampler.plugin_inserts = {gain_slot};
  auto synth = instrument(2, "Synth", std::nullopt);
  synth.plugin_instrument = slot_of(notes);
  doc.instruments = {sampler, synth};
  doc.patterns = {pattern(0, 1, {note(0.0f, 0.25f)}), pattern(1, 2, {note(2.0f, 1.0f)})};
  doc.playlist.clips = {clip_at(0, 0.0f), clip_at(1, 0.0f, 1)};
  *f.rig.document->lock() = doc;

  const std::vector<float> with = f.export_mono("with.wav");
  EXPECT_EQ(f.rig.status(), fmt::format("Bounced mixdown to {}", (f.rig.dir / "with.wav").string()));
  // The VST3 gain halves the sample, its block made up so the sample stays on
  // its frame; the CLAP instrument (0.25 per held note) sounds on its note's
  // frame.
  const std::vector<std::size_t> expected_onsets{0, frame_of(2.0)};
  EXPECT_EQ(onsets(with), expected_onsets);
  EXPECT_NEAR(rms_db(with, 1000, 10000), 20.0 * std::log10(0.25), 0.5);
  EXPECT_NEAR(rms_db(with, frame_of(2.0) + 1000, frame_of(3.0)), 20.0 * std::log10(0.25), 0.5);

  // The gain's file and the synth's plug-in are gone.
  {
    auto live = f.rig.document->lock();
    live->plugin_manager.descriptors[0].path = "/nowhere/Lost.clap";
    live->plugin_manager.descriptors[1].path = "/nowhere/QuorindelGain.vst3";
  }
  const std::vector<float> without = f.export_mono("without.wav");
  EXPECT_EQ(f.rig.status(), "Rendered without: quorindel_test_plugins, QuorindelGain");
  EXPECT_EQ(onsets(without), std::vector<std::size_t>{0});  // the stub adds no delay
  EXPECT_NEAR(rms_db(without, 1000, 10000), 20.0 * std::log10(0.5), 0.5);
  EXPECT_LT(rms_db(without, frame_of(2.0), frame_of(3.0)), -90.0);
}

// [Loading] -----------------------------------------------------------------------

// A builder whose loads wait until the test lets them go.
class HeldPlugins final : public render::RenderPlugins {
 public:
  std::vector<dsp::EffectPtr> build_inserts(std::span<const model::HostedPlugin>, const plugins::PluginRackTarget&,
                                            const render::RenderPluginContext&) const override {
    ++loads;
    for (int i = 0; i < 4000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
  }
  mutable std::atomic<int> loads{0};
  std::atomic<bool> released{false};
};

TEST(RenderPluginsFrame, ProgressCountsLoadsAndCancelStopsThem) {
  Frames f;
  f.app.sample_library->add(model::Sample::from_mono("tone", std::vector<float>(4800, 0.5f), 48000));
  model::SequencerState doc;
  doc.plugin_manager.use_subprocess_probe = false;
  auto a = instrument(1, "A", 0);
  a.plugin_inserts = {slot_of(vst3_gain_descriptor())};
  auto b = instrument(2, "B", 0);
  b.plugin_inserts = {slot_of(vst3_gain_descriptor())};
  doc.instruments = {a, b};
  doc.patterns = {pattern(0, 1, {note(0.0f, 1.0f)})};
  doc.playlist.clips = {clip_at(0, 0.0f)};
  *f.rig.document->lock() = doc;
  auto held = std::make_shared<HeldPlugins>();
  f.app.render_plugins = held;

  f.app.start_bounce_job(f.rig.dir / "mix.wav", false);
  for (int i = 0; i < 400 && held->loads == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  f.ui.frames(2, f.draw);
  EXPECT_EQ(f.app.bounce_job->label(), "Loading plug-ins… 0/2");  // the progress window's text
  ASSERT_TRUE(f.ui.click("Cancel", f.draw, ImGuiMouseButton_Left, "Exporting…"));
  held->released = true;
  f.until([&] { return !f.app.bounce_job; });
  EXPECT_EQ(f.rig.status(), "Export: Export cancelled");
  EXPECT_EQ(held->loads, 1);  // the second rack was never loaded
  EXPECT_FALSE(std::filesystem::exists(f.rig.dir / "mix.wav"));
}

// [Stems and side-chains] ---------------------------------------------------------

// A bass ducked by a kick, keyed on the kick, on the bus the kick plays
// through, or on the master: its stem is ducked during the kicks as in the
// mixdown, and a note of a pattern without an instrument stays out of it.
TEST(RenderPluginsFrame, StemOfADuckedBassKeepsItsKey) {
  struct Case {
    const char* name;
    model::SidechainSource key;
  };
  const std::vector<Case> cases{{"instrument key", model::SidechainSource::Instrument{1}},
                                {"bus key", model::SidechainSource::Bus{9}},
                                {"master key", model::SidechainSource::Master{}}};
  for (const Case& c : cases) {
    Frames f;
    f.app.sample_library->add(model::Sample::from_mono("kick", std::vector<float>(4800, 0.9f), 48000));
    f.app.sample_library->add(model::Sample::from_mono("bass", std::vector<float>(96000, 0.1f), 48000));
    model::SequencerState doc;
    model::Bus bus;
    bus.id = 9;
    doc.buses = {bus};
    auto kick = instrument(1, "Kick", 0);
    kick.output_bus = 9;
    auto bass = instrument(2, "Bass", 1);
    model::EffectModel ducker;
    ducker.kind = model::EffectKind::SidechainDucker{.threshold = 0.2f, .amount = 0.8f, .attack_ms = 0.0f,
                                                      .release_ms = 5.0f};
    ducker.sidechain_source = c.key;
    bass.effects = {ducker};
    doc.instruments = {kick, bass};
    model::Pattern loose = pattern(2, 0, {note(1.5f, 0.1f)});
    loose.instrument_id.reset();  // plays sample 0 straight into the master
    doc.patterns = {pattern(0, 1, {note(0.0f, 0.1f), note(1.0f, 0.1f), note(2.0f, 0.1f), note(3.0f, 0.1f)}),
                    pattern(1, 2, {note(0.0f, 4.0f)}), loose};
    doc.playlist.clips = {clip_at(0, 0.0f), clip_at(1, 0.0f, 1), clip_at(2, 0.0f, 2)};
    *f.rig.document->lock() = doc;

    const std::vector<float> mix = f.export_mono("song.wav", true);
    EXPECT_EQ(f.rig.status(), fmt::format("Exported mixdown + stems to {}", (f.rig.dir / "song.wav").string()))
        << c.name;
    const std::vector<float> stem = Frames::read_mono(f.rig.dir / "song - Stem 02 - Bass.wav");
    ASSERT_GE(stem.size(), frame_of(4.0)) << c.name;
    for (int beat = 0; beat < 4; ++beat) {
      const std::size_t at = frame_of(beat);
      const double during = rms_db(stem, at + 500, at + 4000);
      const double between = rms_db(stem, at + 8000, at + 11000);
      EXPECT_LE(during, between - 6.0) << c.name << ", beat " << beat;
      // The mixdown's bass between the kicks is the stem's.
      EXPECT_NEAR(rms_db(mix, at + 8000, at + 11000), between, 0.1) << c.name << ", beat " << beat;
    }
    // The loose note at beat 1.5 is in the mixdown only.
    const double loose_in_stem = rms_db(stem, frame_of(1.5) + 100, frame_of(1.5) + 4000);
    EXPECT_NEAR(loose_in_stem, rms_db(stem, frame_of(1.0) + 8000, frame_of(1.0) + 11000), 0.1) << c.name;
    EXPECT_GT(rms_db(mix, frame_of(1.5) + 100, frame_of(1.5) + 4000), loose_in_stem + 6.0) << c.name;
  }
}

// [Freeze] ------------------------------------------------------------------------

// Freezing the CLAP test instrument, then exporting again: every note at the
// same frame (within one) and within 0.5 dB of the unfrozen mixdown. The
// master's built-in gain, its CLAP gain insert, its volume and the limiter
// apply once, in the mixdown, not again in the freeze; clips at beat 0 and
// beat 4 land where they played; the instrument's slot record is untouched.
TEST(RenderPluginsFrame, FrozenPluginInstrumentSoundsLikeItself) {
  struct Case {
    const char* name;
    std::vector<float> clip_starts;
  };
  const std::vector<Case> cases{{"clip at beat 0", {0.0f}}, {"clip at beat 4", {4.0f}},
                                {"clips at beats 0 and 4", {0.0f, 4.0f}}};
  for (const Case& c : cases) {
    Frames f;
    model::SequencerState doc;
    doc.plugin_manager.use_subprocess_probe = false;
    const auto notes = notes_descriptor();
    const auto gain = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"));
    doc.plugin_manager.descriptors = {notes, gain};
    auto synth = instrument(3, "Synth", std::nullopt);
    synth.plugin_instrument = slot_of(notes);
    doc.instruments = {synth};
    // Notes on 64-frame block boundaries, where the instrument's block starts.
    doc.patterns = {pattern(0, 3, {note(1.0f, 0.5f), note(2.0f, 1.5f)})};
    for (const float start : c.clip_starts) doc.playlist.clips.push_back(clip_at(0, start, 1));
    doc.master_volume = 0.5f;
    model::EffectModel master_gain;
    master_gain.kind = model::EffectKind::Gain{.gain = 1.5f};
    doc.master_effects = {master_gain};
    model::HostedPlugin clap_gain = slot_of(gain);
    clap_gain.params = {{.id = 1, .name = "Gain", .normalized = 0.8, .display = std::nullopt}};
    doc.master_plugin_inserts = {clap_gain};
    *f.rig.document->lock() = doc;
    f.app.export_apply_limiter = true;

    const std::vector<float> before = f.export_mono("before.wav");
    std::vector<std::size_t> expected;
    for (const float start : c.clip_starts) {
      for (const double beat : {1.0, 2.0}) expected.push_back(frame_of(start + beat));
    }
    ASSERT_EQ(onsets(before), expected) << c.name;

    const ui::shell::BounceRequest freeze[] = {{0, true}};
    ui::shell::start_instrument_bounces(f.app, freeze);
    f.until([&] { return !f.app.bounce_job && !f.app.bounce_import; });
    EXPECT_EQ(f.rig.status(), "Frozen Synth → playlist lane 2") << c.name;
    {
      auto live = f.rig.document->lock();
      EXPECT_TRUE(live->instruments[0].is_frozen);
      EXPECT_EQ(live->instruments[0].plugin_instrument, synth.plugin_instrument);
      ASSERT_EQ(live->playlist.audio_clips.size(), 1u);
      EXPECT_EQ(live->playlist.audio_clips[0].start_beat, c.clip_starts.front());
    }

    const std::vector<float> after = f.export_mono("after.wav");
    const std::vector<std::size_t> heard = onsets(after);
    ASSERT_EQ(heard.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(heard[i]), static_cast<double>(expected[i]), 1.0) << c.name << ", note " << i;
      const std::size_t length = frame_of(i % 2 == 0 ? 0.5 : 1.5);
      const double was = rms_db(before, expected[i] + 100, expected[i] + length - 100);
      EXPECT_NEAR(rms_db(after, expected[i] + 100, expected[i] + length - 100), was, 0.5)
          << c.name << ", note " << i;
    }
  }
}

// [Typed values] ------------------------------------------------------------------

// Ctrl+click on a parameter window's slider, "50" typed: the slot keeps 1.0.
// A project file that holds 50 (written by hand or by an older build) opens
// with 1.0, and the export's VST3 gain hears 1.0 (2 × 1.0 × 0.5 = 1.0), not 50.
TEST(RenderPluginsFrame, TypedAndStoredParameterValuesReachThePluginClamped) {
  Frames f;
  f.app.sample_library->add(model::Sample::from_mono("tone", std::vector<float>(12000, 0.5f), 48000));
  model::SequencerState doc;
  doc.plugin_manager.use_subprocess_probe = false;
  const auto gain = vst3_gain_descriptor();
  doc.plugin_manager.descriptors = {gain};
  auto sampler = instrument(1, "Sampler", 0);
  model::HostedPlugin gain_slot = slot_of(gain);
  gain_slot.params = {{.id = 0, .name = "Gain", .normalized = 0.25, .display = std::nullopt}};
  sampler.plugin_inserts = {gain_slot};
  doc.instruments = {sampler};
  doc.patterns = {pattern(0, 1, {note(0.0f, 0.25f)})};
  doc.playlist.clips = {clip_at(0, 0.0f)};
  *f.rig.document->lock() = doc;

  const plugins::PluginSlotKey key{plugins::PluginRackTarget::Instrument{1}, 0};
  f.app.plugin_request_queues.parameters.push_back(plugins::PluginEditorTarget::Slot{key});
  f.ui.frames(3, f.draw);
  const auto slider = f.ui.item("##value", "Plugin Parameters — slot 1###plugin_params_Slot(Instrument(1), 0)");
  for (const std::string_view typed : {"50", "-1", "1e9"}) {
    f.ui.key_down(GLFW_KEY_LEFT_CONTROL);
    f.ui.click_at(slider.center(), f.draw);
    f.ui.key_up(GLFW_KEY_LEFT_CONTROL);
    f.ui.frame(f.draw);
    f.ui.press_key(GLFW_KEY_A, f.draw, {GLFW_KEY_LEFT_CONTROL});
    f.ui.type_text(typed);
    f.ui.frame(f.draw);
    f.ui.press_key(GLFW_KEY_ENTER, f.draw);
    f.ui.frame(f.draw);
    const double expected = typed == "-1" ? 0.0 : 1.0;
    EXPECT_EQ(f.rig.document->lock()->instruments[0].plugin_inserts[0].params[0].normalized, expected) << typed;
  }

  // A file holding 50.
  f.rig.document->lock()->instruments[0].plugin_inserts[0].params[0].normalized = 0.1171875;
  const std::filesystem::path project = f.rig.dir / "gain.quorindel";
  ASSERT_TRUE(f.app.save_project_to(project));
  auto text = platform::read_file(project);
  ASSERT_TRUE(text.ok());
  const std::size_t at = text->find("0.1171875");
  ASSERT_NE(at, std::string::npos);
  text->replace(at, 9, "50.0");
  ASSERT_TRUE(platform::write_file_atomic(project, *text).ok());

  f.app.set_pending_project_open(project);
  f.ui.frame(f.draw);
  EXPECT_EQ(f.rig.document->lock()->instruments[0].plugin_inserts[0].params[0].normalized, 1.0);
  quorindel::testing::Vst3TestBundle bundle("QuorindelGain");
  const std::vector<float> mix = f.export_mono("reopened.wav");
  const auto& record = bundle.record();
  ASSERT_GT(record.param_count, 0);
  for (int i = 0; i < record.param_count; ++i) {
    if (record.params[i].id == 0) {
      EXPECT_EQ(record.params[i].value, 1.0);
    }
  }
  EXPECT_NEAR(rms_db(mix, 1000, 10000), 0.0, 0.5);
}

}  // namespace
