// A plug-in instrument in the running engine while its windows open and
// close: the application object drives the engine the program starts (audio
// and scheduler threads, the plug-in rack's builder) on a null device whose
// output the test records, with headless frames paced as the program's loop
// paces them when no input arrives.
//
// Sections: [Rig] [Parameter window] [Editor right after a project opens]
//           [A musician's session with strict plug-ins]

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/plugin_rack.hpp"
#include "clap_test_support.hpp"
#include "platform/audio_device_null.hpp"
#include "platform/shared_library.hpp"
#include "project/project_writer.hpp"
#include "support/imgui_fixture.hpp"
#include "support/temp_dir.hpp"
#include "test_report.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/engine_startup.hpp"
#include "vst3_bundles.hpp"
// X last: its macros (None, Status) clash with our names.
#ifndef _WIN32
#include <X11/Xlib.h>
#endif

namespace {

using namespace quorindel;
using namespace std::chrono_literals;
using plugins::PluginEditorTarget;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ScopedDataHome;
using quorindel::testing::TempDir;
namespace tp = quorindel::testing::clap_plugins;

// [Rig] ---------------------------------------------------------------------------

constexpr std::uint64_t kInstrument = 7;

model::PluginDescriptor tone_clap() {
  return quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"),
                                             std::string(tp::kToneId));
}

model::PluginDescriptor tone_vst3() {
  model::PluginDescriptor d;
  d.id = d.path = quorindel::testing::vst3_bundle_path("QuorindelTone").string();
  d.name = "QuorindelTone";
  d.vendor = "Quorindel Tests";
  d.tags = {"VST3"};
  return d;
}

// One instrument whose sound is `generator`, selected in the rack.
model::SequencerState tone_document(const model::PluginDescriptor& generator) {
  model::SequencerState doc;
  // Loaded in process: a probe child would be this test program itself.
  doc.plugin_manager.use_subprocess_probe = false;
  doc.plugin_manager.descriptors = {generator};
  model::Instrument inst;
  inst.id = kInstrument;
  inst.name = "Tone";
  model::HostedPlugin record;
  record.descriptor_id = generator.id;
  inst.plugin_instrument = record;
  doc.instruments = {inst};
  doc.selected_instrument = 0;
  return doc;
}

// The tone instances alive now and the most at once since the last reset.
struct ToneCount {
  std::int32_t live = -1;
  std::int32_t peak = -1;
};
ToneCount tone_instances(bool reset_peak) {
  ToneCount count;
  auto lib = platform::open_shared_library(quorindel::testing::test_clap("quorindel_test_plugins"));
  if (!lib.ok()) return count;
  if (auto* f = reinterpret_cast<tp::ToneInstancesFunction>(
          platform::shared_library_symbol(*lib, tp::kToneInstancesSymbol))) {
    count.live = f(&count.peak, reset_peak ? 1 : 0);
  }
  platform::close_shared_library(*lib);
  return count;
}

class LiveInstrumentRig {
 public:
  LiveInstrumentRig() : engine_(ui::shell::create_shared_engine(model::AudioSettings{}, audio::SampleLibrary{})) {
    device_->set_output_tap([this](std::span<const float> out, std::uint32_t channels) {
      if (channels == 0) return;
      std::lock_guard lock(out_mutex_);
      for (std::size_t i = 0; i < out.size(); i += channels) left_.push_back(out[i]);
    });
    threads_ = ui::shell::start_engine_threads(engine_, device_);
    app_ = std::make_unique<ui::shell::ZozedeRoredo>(engine_.samples);
    // As the program attaches its application object to the engine.
    app_->set_producer(engine_.audio_producer);
    app_->set_sequencer_state(engine_.document);
    app_->set_transport_producer(engine_.transport_producer);
    app_->set_playhead(engine_.playhead);
    app_->set_bpm_atomic(engine_.tempo);
    app_->set_plugin_controls(engine_.plugin_controls);
    app_->set_plugin_load_errors(engine_.plugin_load_errors);
    app_->set_clap_editor_gate(engine_.clap_editor_gate);
    app_->set_clap_editor_open(engine_.clap_editor_open);
    app_->set_plugin_rack(engine_.plugin_rack);
    app_->set_shared_meters(engine_.meters);
    app_->set_retire_ring(engine_.retire_ring);
  }
  ~LiveInstrumentRig() {
    app_.reset();   // editors close while the window stands
    threads_.stop();
    device_->set_output_tap({});
#ifndef _WIN32
    if (display_ != nullptr) {
      XDestroyWindow(display_, window_);
      XCloseDisplay(display_);
    }
#endif
  }
  LiveInstrumentRig(const LiveInstrumentRig&) = delete;
  LiveInstrumentRig& operator=(const LiveInstrumentRig&) = delete;

  // A top-level X window standing in for the program's, handed to the
  // frames so native editors can open; false without a display.
  bool open_window() {
#ifdef _WIN32
    return false;
#else
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1280, 800, 0, 0, 0);
    XMapWindow(display_, window_);
    XSync(display_, False);
    ui::shell::NativeHandles handles;
    handles.window = static_cast<std::uintptr_t>(window_);
    handles.display = static_cast<void*>(display_);
    handles_ = handles;
    return true;
#endif
  }

  ui::shell::ZozedeRoredo& app() { return *app_; }
  ui::shell::SharedEngine& engine() { return engine_; }
  ImGuiFixture& ui() { return ui_; }
  const TempDir& dir() const { return dir_; }

  ImGuiFixture::Draw frame() {
    return [this] {
      ui::shell::FrameInput input;
      input.native_handles = handles_;
      last_wait_ = app_->update(input).max_wait;
    };
  }
  // One frame after the wait the previous frame asked for, as the program's
  // loop runs it when no input arrives.
  void idle_frame() {
    std::this_thread::sleep_for(last_wait_);
    ui_.frame(frame());
  }
  // Idle frames until `done` holds or `limit` passed; true when it holds.
  bool idle_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      idle_frame();
    }
    return true;
  }

  // The rack shows the instrument with its plug-in instrument rows.
  void show_rack() {
    app_->show_instrument_rack = true;
    app_->instrument_rack.collapsed.insert(kInstrument);   // room for the generator rows
    engine_.document->lock()->selected_instrument = 0;
    ui_.frames(2, frame());
  }

  // Recorded output (left channel), from frame `from` on.
  std::size_t recorded() {
    std::lock_guard lock(out_mutex_);
    return left_.size();
  }
  std::vector<float> recorded_since(std::size_t from) {
    std::lock_guard lock(out_mutex_);
    if (from >= left_.size()) return {};
    return {left_.begin() + static_cast<std::ptrdiff_t>(from), left_.end()};
  }
  // Waits (real time) until `frames` more frames were recorded.
  void record(std::size_t frames) {
    const std::size_t until = recorded() + frames;
    for (int i = 0; i < 1000 && recorded() < until; ++i) std::this_thread::sleep_for(5ms);
  }

 private:
  TempDir dir_;
  ScopedDataHome data_home_{dir_.path()};
  std::mutex out_mutex_;
  std::vector<float> left_;
  std::shared_ptr<platform::NullAudioDevice> device_ =
      std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Pace::Timer);
  ui::shell::SharedEngine engine_;
  ui::shell::EngineThreads threads_;
  std::unique_ptr<ui::shell::ZozedeRoredo> app_;
  ImGuiFixture ui_{ImVec2(1600.0f, 900.0f)};
  std::optional<ui::shell::NativeHandles> handles_;
  std::chrono::milliseconds last_wait_{0};
#ifndef _WIN32
  Display* display_ = nullptr;
  Window window_ = 0;
#endif
};

// The loudest sample of each 10 ms of `sound` (480 frames at 48 kHz).
std::vector<float> peaks_per_10ms(const std::vector<float>& sound) {
  std::vector<float> peaks;
  for (std::size_t at = 0; at + 480 <= sound.size(); at += 480) {
    float peak = 0.0f;
    for (std::size_t i = at; i < at + 480; ++i) peak = std::max(peak, std::abs(sound[i]));
    peaks.push_back(peak);
  }
  return peaks;
}

// [Parameter window] ----------------------------------------------------------------

// "Params" shows the instrument's parameters beside its running instance:
// closing that window hands nothing back, so the engine does not rebuild the
// instrument and a held note sounds on, unbroken.
TEST(LivePluginInstrument, ClosingItsParamsWindowLeavesTheHeldNoteSounding) {
  LiveInstrumentRig r;
  *r.engine().document->lock() = tone_document(tone_clap());
  r.engine().transport_producer.push_blocking(audio::TransportCommand::reload_all());
  // Key 69 held, sent until the rack has built the instrument and it sounds.
  plugins::PluginInstrumentMidiBundle a4;
  a4.key = 69;
  a4.velocity = 100;
  bool sounding = false;
  for (int i = 0; i < 100 && !sounding; ++i) {
    const std::size_t from = r.recorded();
    r.engine().audio_producer.push_blocking(audio::AudioCommand::PluginNoteOn{kInstrument, a4});
    r.record(4800);
    const std::vector<float> peaks = peaks_per_10ms(r.recorded_since(from));
    sounding = !peaks.empty() && peaks.back() > 0.05f;
  }
  ASSERT_TRUE(sounding) << "the tone never sounded";

  r.show_rack();
  const PluginEditorTarget target = PluginEditorTarget::InstrumentGenerator{kInstrument};
  ASSERT_TRUE(r.ui().click("Params", r.frame(), ImGuiMouseButton_Left, "ws_instrument_rack"));
  r.ui().frames(3, r.frame());
  ASSERT_TRUE(r.app().plugin_editors->has_parameter_panel(target));

  const std::size_t from = r.recorded();
  const std::string window = "Instrument Parameters — ch 7###plugin_params_InstrumentGenerator(7)";
  ASSERT_TRUE(r.ui().click("#CLOSE", r.frame(), ImGuiMouseButton_Left, window));
  EXPECT_FALSE(r.app().plugin_editors->has_parameter_panel(target));
  // Long enough for a reload to reach the rack and a rebuilt source the mixer.
  const auto end = std::chrono::steady_clock::now() + 600ms;
  while (std::chrono::steady_clock::now() < end) r.idle_frame();
  r.record(4800);

  const std::vector<float> peaks = peaks_per_10ms(r.recorded_since(from));
  ASSERT_GE(peaks.size(), 50u);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    ASSERT_GT(peaks[i], 0.05f) << "silent " << i * 10 << " ms after the window closed";
  }
  EXPECT_FALSE(r.engine().clap_editor_open->contains(kInstrument));
}

// [Editor right after a project opens] ------------------------------------------------

// The project's rack is still being built when the user opens the
// instrument's editor (the build is held until the click, so it is surely in
// flight). That build hands no source to the engine, the editor opens within
// half a second with no further input, and (CLAP) no second instance of the
// plug-in ever lives beside the editor's.
TEST(LivePluginInstrument, AnEditorAskedForWhileTheRackBuildsOpensAtOnceAndAlone) {
  struct Case {
    const char* name;
    model::PluginDescriptor generator;
    bool clap;
  };
  const Case cases[] = {{"CLAP", tone_clap(), true}, {"VST3", tone_vst3(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveInstrumentRig r;
    if (!r.open_window()) GTEST_SKIP() << "no X display";
    const std::filesystem::path song = r.dir().path() / "song.quorindel";
    ASSERT_TRUE(project::save_state_to_path(song, tone_document(c.generator)).ok());
    // The catalogue is the program's (read from its cache at start-up).
    r.engine().document->lock()->plugin_manager = tone_document(c.generator).plugin_manager;
    r.ui().frames(2, r.frame());

    r.engine().plugin_rack->hold_builds(true);
    (void)tone_instances(true);
    ASSERT_EQ(r.app().load_project_from(song), ui::shell::OpenOutcome::Opened);
    for (int i = 0; i < 1000 && r.engine().plugin_rack->queued_builds() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GT(r.engine().plugin_rack->queued_builds(), 0u) << "the project's rack build never queued";
    r.show_rack();

    const PluginEditorTarget target = PluginEditorTarget::InstrumentGenerator{kInstrument};
    ASSERT_TRUE(r.ui().click("Open Editor", r.frame(), ImGuiMouseButton_Left, "ws_instrument_rack"));
    const auto clicked = std::chrono::steady_clock::now();
    r.engine().plugin_rack->hold_builds(false);
    auto opened = [&] {
      auto& editors = *r.app().plugin_editors;
      return !r.app().pending_native_editor && !editors.needs_native_embed(target);
    };
    const bool done = r.idle_until(opened, 5s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
    ASSERT_TRUE(done) << "the editor did not open within 5 s";
    EXPECT_LE(took, 500ms) << took.count() << " ms";
    if (c.clap) {
      EXPECT_TRUE(r.app().plugin_editors->has_native_session(target))
          << r.app().plugin_editors->last_error(target).value_or("");
    }

    // The held build ran and sent nothing: the engine plays no source for
    // the instrument, and at no time did two tones live.
    r.engine().plugin_rack->wait_idle();
    r.idle_frame();
    const ToneCount count = tone_instances(false);
    if (c.clap) {
      EXPECT_EQ(count.live, 1);
      EXPECT_EQ(count.peak, 1);
    }
    const std::size_t from = r.recorded();
    plugins::PluginInstrumentMidiBundle a4;
    a4.key = 69;
    a4.velocity = 100;
    r.engine().audio_producer.push_blocking(audio::AudioCommand::PluginNoteOn{kInstrument, a4});
    r.record(4800);
    const std::vector<float> peaks = peaks_per_10ms(r.recorded_since(from));
    EXPECT_TRUE(std::all_of(peaks.begin(), peaks.end(), [](float p) { return p == 0.0f; }))
        << "the engine plays the instrument while its editor is open";
  }
}

// [A musician's session with strict plug-ins] ------------------------------------------

// The CLAP test plug-ins end the process on any call made on a thread CLAP
// does not allow for it, so each step below passing means every instance it
// touched was made, used and destroyed on its right thread: the engine's on
// the rack's builder, editors' on the UI thread, a render's on its job.

model::PluginDescriptor gain_clap() {
  auto d = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"),
                                               std::string(tp::kGainId));
  d.id += "#gain";
  return d;
}

// Instrument 7 with no sound yet, notes on its pattern in the playlist, the
// tone and the gain in the catalogue (in that order).
model::SequencerState session_document() {
  model::SequencerState doc;
  doc.plugin_manager.use_subprocess_probe = false;
  doc.plugin_manager.descriptors = {tone_clap(), gain_clap(), tone_vst3()};
  model::Instrument inst;
  inst.id = kInstrument;
  inst.name = "Tone";
  doc.instruments = {inst};
  model::Pattern p;
  p.id = 0;
  p.instrument_id = kInstrument;
  p.bars.resize(1);
  p.bars[0].time_signature = {4, 4};
  model::SequencedNote n;
  n.start_beat = 0.0f;
  n.duration = 1.0f;
  p.bars[0].notes = {n};
  doc.patterns = {p};
  doc.playlist.clips = {{.pattern_id = 0, .track_index = 0, .start_beat = 0.0f, .length_beats = 4.0f}};
  return doc;
}

// Clicks the catalogue row's `button` in the Plugin Manager (rows top down).
void click_catalogue(LiveInstrumentRig& r, std::string_view button, std::size_t row) {
  r.app().show_plugin_manager = true;
  r.ui().frames(2, r.frame());
  auto items = r.ui().find_items(button);
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.rect.Min.y < b.rect.Min.y; });
  ASSERT_GT(items.size(), row) << button;
  r.ui().click_at(items[row].center(), r.frame());
  r.ui().frames(2, r.frame());
  r.app().show_plugin_manager = false;
  r.ui().frames(1, r.frame());
}

// Key 69 held until the engine's instrument sounds (the rack builds it on
// its own thread); false when it never does within about ten seconds.
bool tone_sounds(LiveInstrumentRig& r) {
  plugins::PluginInstrumentMidiBundle a4;
  a4.key = 69;
  a4.velocity = 100;
  for (int i = 0; i < 100; ++i) {
    const std::size_t from = r.recorded();
    r.engine().audio_producer.push_blocking(audio::AudioCommand::PluginNoteOn{kInstrument, a4});
    r.idle_frame();
    r.record(4800);
    const std::vector<float> peaks = peaks_per_10ms(r.recorded_since(from));
    if (!peaks.empty() && peaks.back() > 0.05f) return true;
  }
  return false;
}

std::optional<std::string> generator_id(LiveInstrumentRig& r) {
  auto doc = r.engine().document->lock();
  const model::Instrument* inst = doc->instrument_by_id(kInstrument);
  if (inst == nullptr || !inst->plugin_instrument) return std::nullopt;
  return inst->plugin_instrument->descriptor_id;
}

// Load, play, Params, editor, save, replace, undo, unload, open, export and
// quit, each through the control a musician uses, in the running engine.
TEST(LivePluginInstrument, AMusiciansSessionCallsEveryStrictPluginOnItsRightThread) {
  const std::filesystem::path song_name = "session.quorindel";
  std::optional<LiveInstrumentRig> rig;
  rig.emplace();
  LiveInstrumentRig& r = *rig;
  const bool window = r.open_window();
  *r.engine().document->lock() = session_document();
  r.ui().frames(2, r.frame());
  const PluginEditorTarget target = PluginEditorTarget::InstrumentGenerator{kInstrument};

  {
    SCOPED_TRACE("load: the gain on the master, the tone as the instrument");
    click_catalogue(r, "Load as Effect", 1);  // nothing selected: the master
    ASSERT_EQ(r.engine().document->lock()->master_plugin_inserts.size(), 1u);
    r.engine().document->lock()->selected_instrument = 0;
    click_catalogue(r, "Load as Instrument", 0);
    ASSERT_EQ(generator_id(r), tone_clap().id);
  }
  {
    SCOPED_TRACE("play");
    ASSERT_TRUE(tone_sounds(r)) << "the tone never sounded";
    r.engine().transport_producer.push_blocking(audio::TransportCommand::play());
    r.record(9600);
    r.engine().transport_producer.push_blocking(audio::TransportCommand::stop());
    r.idle_frame();
  }
  r.show_rack();
  {
    SCOPED_TRACE("Params opened and closed");
    ASSERT_TRUE(r.ui().click("Params", r.frame(), ImGuiMouseButton_Left, "ws_instrument_rack"));
    r.ui().frames(3, r.frame());
    ASSERT_TRUE(r.app().plugin_editors->has_parameter_panel(target));
    ASSERT_TRUE(r.ui().click("#CLOSE", r.frame(), ImGuiMouseButton_Left,
                             "Instrument Parameters — ch 7###plugin_params_InstrumentGenerator(7)"));
    r.ui().frames(3, r.frame());
    EXPECT_FALSE(r.app().plugin_editors->has_parameter_panel(target));
  }
  if (window) {
    SCOPED_TRACE("editor opened and closed");
    ASSERT_TRUE(r.ui().click("Open Editor", r.frame(), ImGuiMouseButton_Left, "ws_instrument_rack"));
    auto opened = [&] {
      return !r.app().pending_native_editor && !r.app().plugin_editors->needs_native_embed(target);
    };
    ASSERT_TRUE(r.idle_until(opened, 5s));
    EXPECT_TRUE(r.app().plugin_editors->has_native_session(target));
    ASSERT_TRUE(r.ui().click("#CLOSE", r.frame(), ImGuiMouseButton_Left,
                             "Instrument Plugin Editor — ch 7###plugin_editor_InstrumentGenerator(7)"));
    r.ui().frames(3, r.frame());
    EXPECT_FALSE(r.app().plugin_editors->has_native_session(target));
    ASSERT_TRUE(tone_sounds(r)) << "the tone is silent after its editor closed";
  }
  const std::filesystem::path song = r.dir().path() / song_name;
  {
    SCOPED_TRACE("save");
    ASSERT_TRUE(r.app().save_project_to(song));
  }
  {
    SCOPED_TRACE("replace the tone with another instrument");
    // An instrument added first: its undo checkpoint holds the tone.
    ASSERT_TRUE(r.ui().click("+ Add Instrument", r.frame(), ImGuiMouseButton_Left, "ws_instrument_rack"));
    r.ui().frames(2, r.frame());
    ASSERT_EQ(r.engine().document->lock()->instruments.size(), 2u);
    r.show_rack();  // the tone's instrument selected again
    click_catalogue(r, "Load as Instrument", 2);
    ASSERT_EQ(generator_id(r), tone_vst3().id);
    r.engine().plugin_rack->wait_idle();
    ASSERT_TRUE(tone_sounds(r)) << "the replacing instrument never sounded";
  }
  {
    SCOPED_TRACE("undo of the added instrument brings the tone back");
    r.ui().press_key(GLFW_KEY_Z, r.frame(), {GLFW_KEY_LEFT_CONTROL});
    r.ui().frames(2, r.frame());
    ASSERT_EQ(r.engine().document->lock()->instruments.size(), 1u);
    ASSERT_EQ(generator_id(r), tone_clap().id);
    ASSERT_TRUE(tone_sounds(r)) << "the tone is silent after undo";
  }
  {
    SCOPED_TRACE("unload");
    r.show_rack();
    ASSERT_TRUE(r.ui().click("Unload", r.frame(), ImGuiMouseButton_Left, "ws_instrument_rack"));
    r.ui().frames(2, r.frame());
    ASSERT_TRUE(r.ui().click("Unload", r.frame(), ImGuiMouseButton_Left, "Unload plugin?"));
    r.ui().frames(2, r.frame());
    ASSERT_FALSE(generator_id(r));
    r.engine().plugin_rack->wait_idle();
    r.idle_frame();
  }
  {
    SCOPED_TRACE("open the saved project");
    ASSERT_EQ(r.app().load_project_from(song), ui::shell::OpenOutcome::Opened);
    r.ui().frames(2, r.frame());
    ASSERT_EQ(generator_id(r), tone_clap().id);
    ASSERT_TRUE(tone_sounds(r)) << "the reopened tone never sounded";
  }
  {
    SCOPED_TRACE("export");
    r.app().export_tail_seconds = 0.0f;
    r.app().start_bounce_job(r.dir().path() / "session.wav", false);
    ASSERT_TRUE(r.idle_until([&] { return !r.app().bounce_job; }, 30s)) << "the export did not end";
    ASSERT_TRUE(std::filesystem::exists(r.dir().path() / "session.wav"));
  }
  {
    SCOPED_TRACE("quit");
    rig.reset();  // the application object goes, then EngineThreads::stop
    EXPECT_EQ(tone_instances(false).live, 0);
  }
}

}  // namespace
