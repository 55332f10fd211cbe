// Parameter windows with the real third-party plug-ins beside the project: a
// value typed into ADelay's window is what the project saves, what the
// reopened project shows in the window and what its export plays.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "audio/wav_loader.hpp"
#include "plugins/plugin_scan.hpp"
#include "shell_fixture.hpp"
#include "support/shared_plugins.hpp"
#include "support/signal_checks.hpp"
#include "ui/shell/plugin_windows.hpp"

namespace {

using namespace quorindel;
namespace fs = std::filesystem;
using plugins::PluginEditorTarget;
using plugins::PluginRackTarget;
using plugins::PluginSlotKey;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ShellRig;

constexpr std::string_view kADelay = "0CDBB66985D548A9BFD8371909D24BB3";
constexpr std::uint32_t kDelayId = 100;

model::PluginDescriptor adelay() {
  const std::string path = fs::canonical(quorindel::testing::shared_plugins() / "vst3" / "adelay.vst3").string();
  model::PluginDescriptor d = plugins::scanned_descriptor(plugins::plugin_entry_id(path, kADelay), "ADelay", false);
  d.path = path;
  return d;
}

// A sample instrument playing a short burst at beat 0 through ADelay.
model::SequencerState delayed_burst() {
  model::SequencerState doc;
  doc.plugin_manager.use_subprocess_probe = false;
  doc.plugin_manager.descriptors = {adelay()};
  model::Instrument inst;
  inst.id = 1;
  inst.name = "Burst";
  inst.sample_id = 0;
  model::HostedPlugin slot;
  slot.descriptor_id = doc.plugin_manager.descriptors[0].id;
  inst.plugin_inserts = {slot};
  doc.instruments = {inst};
  model::Pattern p;
  p.id = 0;
  p.instrument_id = 1;
  p.bars.resize(1);
  p.bars[0].time_signature = {4, 4};
  model::SequencedNote n;
  n.start_beat = 0.0f;
  n.duration = 0.25f;
  p.bars[0].notes = {n};
  doc.patterns = {p};
  doc.playlist.clips = {{.pattern_id = 0, .track_index = 0, .start_beat = 0.0f, .length_beats = 4.0f}};
  return doc;
}

struct Session {
  ShellRig& rig;
  ui::shell::ZozedeRoredo& app;
  ImGuiFixture ui{ImVec2(1600.0f, 900.0f)};
  ImGuiFixture::Draw draw = [this] { app.update({}); };
  const PluginEditorTarget target = PluginEditorTarget::Slot{PluginSlotKey{PluginRackTarget::Instrument{1}, 0}};
  const std::string window = "Plugin Parameters — slot 1###plugin_params_Slot(Instrument(1), 0)";

  Session(ShellRig& r, std::shared_ptr<audio::SharedSampleLibrary> library)
      : rig(r), app(r.make_app(std::move(library))) {
    app.export_tail_seconds = 0.0f;
    app.export_apply_limiter = false;
    ui.frames(2, draw);
  }

  // The Delay row of the slot as the window draws it.
  std::optional<model::PluginParamSnapshot> delay() {
    auto doc = rig.document->lock();
    for (const auto& p : doc->instruments.at(0).plugin_inserts.at(0).params) {
      if (p.id == kDelayId) return p;
    }
    return std::nullopt;
  }

  void open_window() {
    app.plugin_request_queues.parameters.push_back(target);
    ui.frames(3, draw);
  }

  // Ctrl+click on the Delay row's slider (the rows in the plug-in's order),
  // the value typed, Enter.
  void type_delay(std::string_view text) {
    auto sliders = ui.find_items("##value", window);
    ASSERT_EQ(sliders.size(), 2u);  // Delay, Bypass
    std::sort(sliders.begin(), sliders.end(),
              [](const auto& a, const auto& b) { return a.rect.Min.y < b.rect.Min.y; });
    std::size_t row = 0;
    {
      auto doc = rig.document->lock();
      const auto& params = doc->instruments.at(0).plugin_inserts.at(0).params;
      while (row < params.size() && params[row].id != kDelayId) ++row;
    }
    ASSERT_LT(row, sliders.size());
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    ui.click_at(sliders[row].center(), draw);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
    ui.frame(draw);
    ui.press_key(GLFW_KEY_A, draw, {GLFW_KEY_LEFT_CONTROL});
    ui.type_text(text);
    ui.frame(draw);
    ui.press_key(GLFW_KEY_ENTER, draw);
    ui.frames(2, draw);
  }

  // The frame the burst first sounds in the shell's export.
  std::optional<std::size_t> exported_onset(const std::string& name) {
    app.start_bounce_job(rig.dir / name, false);
    for (int i = 0; i < 3000 && app.bounce_job; ++i) {
      ui.frame(draw);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(app.bounce_job) << rig.status();
    auto sample = audio::load_wav(rig.dir / name);
    EXPECT_TRUE(sample.ok()) << rig.status();
    if (!sample) return std::nullopt;
    const auto view = sample->view();
    const auto found = quorindel::testing::onsets(std::vector<float>(view.begin(), view.end()));
    if (found.empty()) return std::nullopt;
    return found.front();
  }
};

TEST(RealPluginWindows, ADelayTimeTypedInItsWindowIsSavedShownAndPlayedAfterReopening) {
  REQUIRE_SHARED_PLUGINS();
  ShellRig first;
  auto library = std::make_shared<audio::SharedSampleLibrary>();
  library->add(model::Sample::from_mono("burst", std::vector<float>(64, 0.5f), 48000));
  *first.document->lock() = delayed_burst();
  fs::path project = first.dir / "song.quorindel";
  {
    Session s(first, library);
    s.open_window();
    auto before = s.delay();
    ASSERT_TRUE(before) << "the window read no Delay from the plug-in";
    EXPECT_EQ(before->display, "1.0000");
    s.type_delay("0.010");
    const auto typed = s.delay();
    ASSERT_TRUE(typed);
    EXPECT_NEAR(typed->normalized, 0.010, 1e-6);
    EXPECT_EQ(typed->display, "0.0100");  // the plug-in's own text, read once the edit ended
    ASSERT_TRUE(s.app.save_project_to(project)) << first.status();
  }

  // The program started again, its catalogue (from its scan) listing ADelay.
  ShellRig second;
  second.document->lock()->plugin_manager.descriptors = {adelay()};
  Session s(second, std::make_shared<audio::SharedSampleLibrary>());
  ASSERT_EQ(s.app.load_project_from(project), ui::shell::OpenOutcome::Opened) << second.status();
  s.open_window();
  const auto reopened = s.delay();
  ASSERT_TRUE(reopened);
  EXPECT_NEAR(reopened->normalized, 0.010, 1e-6);
  EXPECT_EQ(reopened->display, "0.0100");
  // 0.010 s at 48 kHz: the burst at frame 0 comes out 480 frames later.
  const auto onset = s.exported_onset("reopened.wav");
  ASSERT_TRUE(onset) << "the export is silent";
  EXPECT_NEAR(static_cast<double>(*onset), 480.0, 1.0);
}

}  // namespace
