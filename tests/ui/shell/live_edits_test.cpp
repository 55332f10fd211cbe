// Edits made in the mixer while the arrangement plays, through the whole
// road: the shell applies the panel's output, the real scheduler passes run
// the automation, and every command lands in a mixer as the device callback
// would apply it. What the user set must stay set under automation lanes.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>
#include <memory>

#include "audio/command_dispatch.hpp"
#include "audio/mixer.hpp"
#include "audio/scheduler.hpp"
#include "plugins/control_registry.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace quorindel;
using namespace std::chrono_literals;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ShellRig;

constexpr std::uint64_t kInstrument = 1;

// A shell, a scheduler reading the shell's transport queue, and a mixer that
// takes every command the shell and the scheduler push.
struct LiveRig {
  ShellRig shell;
  audio::Mixer mixer{48000};
  std::unique_ptr<audio::Scheduler> scheduler;
  audio::SchedulerClock::time_point now{};
  ImGuiFixture ui{ImVec2(1600, 1000)};

  std::vector<model::Sample> library;
  std::vector<float> block = std::vector<float>(2 * 256);
  // The shell's reload coalescer runs on this clock, which moves with the
  // scheduler's; the UI draws a frame every 16 ms of it.
  std::chrono::steady_clock::time_point shell_now{};
  std::chrono::microseconds since_frame{0};

  explicit LiveRig(model::SequencerState document, bool playing = true) {
    *shell.document->lock() = std::move(document);
    auto& app = shell.make_app();
    app.reload_coalescer = ui::shell::ReloadCoalescer([this] { return shell_now; });
    app.show_mixer = true;
    app.show_instrument_rack = false;
    audio::SchedulerHandles h(std::move(shell.transport_queue.consumer), shell.document, shell.audio_queue.producer);
    scheduler = std::make_unique<audio::Scheduler>(std::move(h), now);
    ui.frames(3, [this] { draw(); });
    shell.app->push_transport(audio::TransportCommand::reload_all());
    if (playing) shell.app->push_transport(audio::TransportCommand::play());
  }

  void draw() { shell.app->update({}); }

  // Moves both clocks on by `dt`, drawing a UI frame when 16 ms have passed,
  // then runs a scheduler pass and the callback's drain.
  void step(std::chrono::microseconds dt) {
    now += dt;
    shell_now += dt;
    since_frame += dt;
    if (since_frame >= 16ms) {
      since_frame = 0us;
      ui.frame(drawer());
    }
    scheduler->pass(now);
    audio::drain_audio_commands(shell.audio_queue.consumer, mixer, audio::CommandContext{});
  }
  ImGuiFixture::Draw drawer() {
    return [this] { draw(); };
  }

  // Scheduler passes 1 ms apart for `span`, the callback's drain after each;
  // `check` runs after every drain.
  template <class Check>
  void play(std::chrono::milliseconds span, Check&& check) {
    for (auto t = 0ms; t < span; t += 1ms) {
      step(1ms);
      check();
    }
  }
  void play(std::chrono::milliseconds span) {
    play(span, [] {});
  }
  // `blocks` device buffers of 256 frames, each after a scheduler pass and
  // the callback's drain; `on_block` gets each block's peak.
  template <class OnBlock>
  void render(int blocks, OnBlock&& on_block) {
    for (int b = 0; b < blocks; ++b) {
      step(std::chrono::microseconds(5333));
      mixer.process_block(library, block);
      float peak = 0.0f;
      for (const float x : block) peak = std::fmax(peak, std::fabs(x));
      on_block(peak);
    }
  }
  double beat() const { return scheduler->transport().beat(); }
  audio::InstChannel channel() const { return mixer.instrument_channel(kInstrument).value_or(audio::InstChannel{}); }
  model::Instrument instrument() const { return shell.document->lock()->instruments.at(0); }
};

// One instrument playing a looping one-bar pattern whose volume lane dips at
// beat 2, under a playlist lane on its volume and one on the master.
model::SequencerState automated_song() {
  model::SequencerState d;
  model::Instrument instrument;
  instrument.id = kInstrument;
  instrument.name = "Lead";
  instrument.pan = 0.6f;
  instrument.volume = 0.5f;
  d.instruments.push_back(instrument);
  model::Pattern pattern;
  pattern.id = 1;
  pattern.instrument_id = kInstrument;
  pattern.bars.resize(1);
  pattern.bars[0].time_signature = model::TimeSignature{4, 4};
  pattern.automation.volume.points = {{0.0f, 1.0f}, {2.0f, 0.5f}, {4.0f, 1.0f}};
  d.patterns.push_back(pattern);
  model::PatternClip clip;
  clip.pattern_id = 1;
  clip.start_beat = 0.0f;
  clip.length_beats = 64.0f;
  clip.repeat = true;
  d.playlist.clips.push_back(clip);
  model::AutomationLaneBinding master;
  master.target = model::AutomationTarget::MasterVolume{};
  master.lane.points = {{0.0f, 0.5f}, {3.0f, 0.5f}};
  d.playlist.automation.lanes.push_back(master);
  d.master_volume = 0.6f;
  return d;
}

void double_click(LiveRig& rig, ImVec2 at) {
  rig.ui.frames(30, rig.drawer());
  rig.ui.click_at(at, rig.drawer());
  rig.ui.click_at(at, rig.drawer());
}

// Every stretch of 8 blocks (42.7 ms, longer than a 40 ms echo) from `first`
// on holds sound: no gap in the echoes.
void expect_no_gap(const std::vector<float>& peaks, std::size_t first, const char* what) {
  for (std::size_t start = first; start + 8 <= peaks.size(); ++start) {
    float loudest = 0.0f;
    for (std::size_t b = start; b < start + 8; ++b) loudest = std::fmax(loudest, peaks[b]);
    EXPECT_GT(loudest, 0.01f) << what << ": a gap at block " << start;
  }
}

TEST(LiveMixerEdits, ChannelEditsHoldUnderPatternAndPlaylistAutomation) {
  LiveRig rig(automated_song());
  rig.play(100ms);
  ASSERT_TRUE(rig.scheduler->transport().playing);
  EXPECT_FLOAT_EQ(rig.channel().pan, 0.6f);
  EXPECT_FLOAT_EQ(rig.mixer.master_volume(), 0.3f);

  // Mute: it stays muted for the rest of the bar and past the lane's point
  // at beat 2, while the lane still moves the fader.
  rig.ui.click_at(rig.ui.find_items("M").at(0).center(), rig.drawer());
  ASSERT_TRUE(rig.instrument().is_muted);
  bool unmuted = false;
  rig.play(1400ms, [&] { unmuted = unmuted || !rig.channel().muted; });
  EXPECT_GT(rig.beat(), 2.5);
  EXPECT_FALSE(unmuted) << "automation resent the channel as it was before the mute";
  EXPECT_LT(rig.channel().volume, 0.45f) << "the volume lane still plays";

  // Pan back to the centre, the fader to 1 (double-clicks), send A dragged.
  double_click(rig, rig.ui.find_items("##fine").at(0).center());
  ASSERT_FLOAT_EQ(rig.instrument().pan, 0.0f);
  double_click(rig, rig.ui.find_items("##fader").at(0).center());
  ASSERT_FLOAT_EQ(rig.instrument().volume, 1.0f);
  rig.ui.drag_item("##send_a", ImVec2(40.0f, 0.0f), rig.drawer(), 4);
  const float send = rig.instrument().send_levels[0];
  ASSERT_GT(send, 0.0f);
  bool reverted = false;
  rig.play(1000ms, [&] {
    const audio::InstChannel c = rig.channel();
    reverted = reverted || c.pan != 0.0f || c.send_a != send || !c.muted;
  });
  EXPECT_FALSE(reverted);
  // The lane (0.5..1) scales the user's new fader setting, not the old 0.5.
  EXPECT_GT(rig.channel().volume, 0.6f);

  // The master fader back to 1 under the master lane (0.5).
  double_click(rig, rig.ui.find_items("##fader").back().center());
  ASSERT_FLOAT_EQ(rig.shell.document->lock()->master_volume, 1.0f);
  rig.play(200ms);
  EXPECT_FLOAT_EQ(rig.mixer.master_volume(), 0.5f);
}

TEST(LiveMixerEdits, SendDelayFeedbackDragKeepsTheEchoesRinging) {
  model::SequencerState d;
  model::Instrument instrument;
  instrument.id = kInstrument;
  instrument.volume = 0.0f;  // only the send return is heard
  instrument.send_levels = {1.0f, 0.0f};
  d.instruments.push_back(instrument);
  d.send_effects[0] = {model::EffectModel{model::EffectKind::Delay{.delay_ms = 40.0f, .feedback = 0.7f, .mix = 1.0f}}};
  LiveRig rig(std::move(d), false);
  rig.library.push_back(model::Sample::from_mono("click", std::vector<float>(240, 0.5f), 48000));
  rig.shell.app->mixer_panel.selected_strip = ui::panels::StripSelection::send(0);
  ui::shell::set_overlay_height(rig.ui.context(), "ws_mixer", 900.0f);  // room for the detail area
  rig.ui.frames(3, rig.drawer());
  ASSERT_TRUE(rig.ui.click("send_fx_0", rig.drawer()));  // opens the section
  rig.ui.frames(2, rig.drawer());
  rig.render(4, [](float) {});
  rig.shell.audio_queue.producer.push_blocking(
      audio::AudioCommand::Trigger{.sample = 0, .route = audio::VoiceRoute::Instrument{kInstrument}});
  std::vector<float> peaks;
  rig.render(24, [&](float peak) { peaks.push_back(peak); });

  const ImVec2 fb = rig.ui.item("Fb").center();
  rig.ui.drag(fb, ImVec2(fb.x, fb.y - 10.0f), rig.drawer(), 2);
  const float feedback = std::get<model::EffectKind::Delay>(rig.shell.document->lock()->send_effects[0][0].kind).feedback;
  ASSERT_GT(feedback, 0.7f);
  rig.render(24, [&](float peak) { peaks.push_back(peak); });
  // The running delay line kept its contents: the echoes go on.
  expect_no_gap(peaks, 8, "send delay");
}

TEST(LiveMixerEdits, AFrameDeliversDeferredPluginParameterChanges) {
  ShellRig rig;
  auto& app = rig.make_app();
  const auto controls = plugins::PluginControlRegistry::create();
  app.set_plugin_controls(controls);
  // The callback could not store the change (no pending list yet): deferred.
  const plugins::PluginSlotKey key{plugins::PluginRackTarget::Master{}, 0};
  audio::Mixer mixer(48000);
  audio::apply_audio_command(mixer, audio::AudioCommand{audio::AudioCommand::SetPluginParameter{key, 9, 0.5}},
                             audio::CommandContext{controls.get()});
  ASSERT_TRUE(controls->peek_clap_pending(key).empty());
  ImGuiFixture ui;
  ui.frame([&] { app.update({}); });  // no input at all
  EXPECT_EQ(controls->peek_clap_pending(key), (std::vector<plugins::ClapParamValue>{{9, 0.5}}));
}

TEST(LiveMixerEdits, RacksRingOutAfterTheirInputEndsAndMutedChannelsStaySilent) {
  const model::EffectModel echo{model::EffectKind::Delay{.delay_ms = 40.0f, .feedback = 0.7f, .mix = 1.0f}};
  struct Case {
    const char* what;
    bool on_bus;
  };
  for (const Case& c : {Case{"instrument rack", false}, Case{"bus rack", true}}) {
    model::SequencerState d;
    model::Instrument instrument;
    instrument.id = kInstrument;
    if (c.on_bus) {
      model::Bus bus;
      bus.id = 4;
      bus.effects = {echo};
      d.buses.push_back(bus);
      instrument.output_bus = 4;
    } else {
      instrument.effects = {echo};
    }
    d.instruments.push_back(instrument);
    LiveRig rig(std::move(d), false);
    rig.library.push_back(model::Sample::from_mono("click", std::vector<float>(240, 0.5f), 48000));
    rig.render(4, [](float) {});
    rig.shell.audio_queue.producer.push_blocking(
        audio::AudioCommand::Trigger{.sample = 0, .route = audio::VoiceRoute::Instrument{kInstrument}});
    std::vector<float> peaks;
    rig.render(40, [&](float peak) { peaks.push_back(peak); });  // 213 ms: the click lasted 5 ms
    expect_no_gap(peaks, 8, c.what);

    // Muted in the mixer: silent from the next block on, echoes and all.
    rig.ui.click_at(rig.ui.find_items("M").at(0).center(), rig.drawer());
    ASSERT_TRUE(rig.instrument().is_muted) << c.what;
    float after_mute = 0.0f;
    rig.render(20, [&](float peak) { after_mute = std::fmax(after_mute, peak); });
    if (c.on_bus) {
      // The bus keeps ringing out what it had been fed; its own channel was not muted.
      EXPECT_GT(after_mute, 0.0f) << c.what;
    } else {
      EXPECT_EQ(after_mute, 0.0f) << c.what;
    }
  }
}

}  // namespace
