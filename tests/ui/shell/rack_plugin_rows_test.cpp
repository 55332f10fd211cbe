// The Instrument Rack's plug-in widgets through the application object: the
// strip's quick-load "⊕" and "Drop plugin" zone handing loads over, the
// strip's and the selected instrument's insert rows with their unload clicks
// becoming one "Unload plugin?" confirmation (which removes the slot only
// while it still holds the same plug-in), live parameter sliders that reload
// nothing and keep open editors, switches that rebuild (closing only the
// editors of the plug-ins the rebuild replaces, with the engine's own rack
// deciding), and the editor manager's notice and error shown in the rows.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>

#include "audio/command_dispatch.hpp"
#include "audio/mixer.hpp"
#include "audio/plugin_rack.hpp"
#include "audio/scheduler.hpp"
#include "clap_test_support.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/crash_guard.hpp"
#include "plugins/effect_adapters.hpp"
#include "shell_fixture.hpp"
#include "test_report.hpp"
#include "ui/shell/plugin_windows.hpp"
#include "ui/panels/plugin_loading.hpp"
#include "ui/shell/plugin_slot_resolution.hpp"

namespace {

using namespace quorindel;
using plugins::PluginEditorTarget;
using plugins::PluginLoadRole;
using plugins::PluginRackTarget;
using plugins::PluginSlotKey;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ShellRig;

constexpr const char* kRack = "ws_instrument_rack";

model::PluginDescriptor descriptor(const char* id, const char* name, model::PluginCategory category) {
  model::PluginDescriptor d;
  d.id = d.path = id;
  d.name = name;
  d.category = category;
  return d;
}

model::HostedPlugin slot(const char* id, std::size_t params = 0) {
  model::HostedPlugin h;
  h.descriptor_id = id;
  for (std::uint32_t p = 0; p < params; ++p) {
    h.params.push_back(model::PluginParamSnapshot{p + 10, "Param " + std::to_string(p), 0.5, std::nullopt});
  }
  return h;
}

std::vector<std::uint8_t> reload_scopes(ShellRig& rig) {
  std::vector<std::uint8_t> out;
  for (const audio::TransportCommand& c : rig.transport_commands()) {
    if (c.kind == audio::TransportCommandKind::Reload) out.push_back(c.scope);
  }
  return out;
}

// The program's rack on instrument 0 "Lead" (selected) with a catalogue of an
// effect and an instrument; plug-in loads are recorded, not carried out.
struct RackRig {
  ShellRig rig;
  ui::shell::ZozedeRoredo& app = rig.make_app();
  ImGuiFixture ui{ImVec2(1600.0f, 1400.0f)};
  std::vector<ui::panels::StripPluginLoad> loads;
  // A catalogue row's grip in a window of its own, as the Plugin Manager draws it.
  std::optional<model::PluginDescriptor> drag_row;

  explicit RackRig(std::vector<model::HostedPlugin> inserts = {}) {
    {
      auto doc = rig.document->lock();
      ui::shell::add_instrument(*doc);
      doc->instruments[0].name = "Lead";
      doc->instruments[0].plugin_inserts = std::move(inserts);
      doc->selected_instrument = 0;
      doc->plugin_manager.descriptors = {descriptor("/p/verb.vst3", "Verb", model::PluginCategory::Effect),
                                         descriptor("/p/synth.clap", "Synth", model::PluginCategory::Instrument)};
      model::mark_catalogue_changed(doc->plugin_manager);
    }
    app.show_playlist = false;
    app.show_patterns_panel = false;
    app.rack_hooks.load_plugin = [this](const ui::panels::StripPluginLoad& load) {
      loads.push_back(load);
      return ui::shell::RackPluginLoadResult{"loaded", false};
    };
    ui.frames(3, frame());
    rig.transport_commands();
  }
  ImGuiFixture::Draw frame() {
    return [this] {
      app.update({});
      if (drag_row) {
        ImGui::SetNextWindowPos(ImVec2(1300, 1300));
        ImGui::SetNextWindowSize(ImVec2(250, 80));
        ImGui::Begin("Catalogue");
        ui::panels::draw_plugin_drag_row(1, *drag_row);
        ImGui::End();
      }
    };
  }
  std::vector<model::HostedPlugin> inserts() { return rig.document->lock()->instruments[0].plugin_inserts; }
  // The "×" of each insert row of the rack, strip rows first.
  std::vector<quorindel::testing::ImGuiItem> unload_buttons() { return ui.find_items("×", kRack); }
};

TEST(RackPluginWidgets, QuickLoadAndDropsHandTheirLoadsToTheHost) {
  RackRig r;
  // A name as long as real plug-ins have: the list widens, so its buttons
  // stay whole in view.
  {
    auto doc = r.rig.document->lock();
    doc->plugin_manager.descriptors[1].vendor = "Quorindel Tests";
    doc->plugin_manager.descriptors[1].name = "Clap Saw Demo Synth With A Longer Name";
    model::mark_catalogue_changed(doc->plugin_manager);
  }
  r.ui.frame(r.frame());
  ASSERT_TRUE(r.ui.click("⊕", r.frame(), ImGuiMouseButton_Left, kRack));
  r.ui.frame(r.frame());
  const auto inst_buttons = r.ui.find_items("Inst");
  ASSERT_EQ(inst_buttons.size(), 1u) << "only the instrument offers the Inst role";
  const ImGuiWindow* list = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->WasActive && std::string_view(w->Name).find("##quick_load_list") != std::string_view::npos) list = w;
  }
  ASSERT_NE(list, nullptr);
  EXPECT_LE(inst_buttons[0].rect.Max.x, list->InnerClipRect.Max.x) << "the Inst button is cut off at the list's edge";
  r.ui.click_at(inst_buttons[0].center(), r.frame());
  r.ui.frame(r.frame());
  ASSERT_EQ(r.loads.size(), 1u);
  EXPECT_EQ(r.loads[0].descriptor.id, "/p/synth.clap");
  EXPECT_EQ(r.loads[0].role, PluginLoadRole::Instrument);
  EXPECT_EQ(r.loads[0].target, PluginRackTarget{PluginRackTarget::Instrument{0}});
  EXPECT_EQ(r.rig.status(), "loaded");

  // A catalogue row dragged onto "Drop plugin": an effect goes into the
  // inserts; with Shift held it becomes the generator.
  r.drag_row = descriptor("/p/verb.vst3", "Verb", model::PluginCategory::Effect);
  r.ui.frames(2, r.frame());
  const ImVec2 grip = r.ui.item("##grip", "Catalogue").center();
  const ImVec2 zone = r.ui.item("##zone", kRack).center();
  r.ui.drag(grip, zone, r.frame(), 6);
  r.ui.frame(r.frame());
  r.ui.key_down(GLFW_KEY_LEFT_SHIFT);
  r.ui.drag(grip, zone, r.frame(), 6);
  r.ui.key_up(GLFW_KEY_LEFT_SHIFT);
  r.ui.frame(r.frame());
  ASSERT_EQ(r.loads.size(), 3u);
  EXPECT_EQ(r.loads[1].descriptor.id, "/p/verb.vst3");
  EXPECT_EQ(r.loads[1].role, PluginLoadRole::Effect);
  EXPECT_EQ(r.loads[1].target, PluginRackTarget{PluginRackTarget::Instrument{0}});
  EXPECT_EQ(r.loads[2].role, PluginLoadRole::Instrument);
  EXPECT_EQ(r.loads[2].target, PluginRackTarget{PluginRackTarget::InstrumentSource{0}});
}

TEST(RackPluginWidgets, UnloadClicksMakeOneConfirmationThatRemovesOnlyTheRememberedPlugin) {
  RackRig r({slot("/p/a.vst3"), slot("/p/b.vst3"), slot("/p/c.vst3")});
  // Three strip rows, then the selected instrument's three.
  ASSERT_EQ(r.unload_buttons().size(), 6u);
  r.ui.click_at(r.unload_buttons()[1].center(), r.frame());
  ASSERT_TRUE(r.app.pending_unload);
  EXPECT_EQ(r.app.pending_unload->label, "Unload b from Instrument(0)?");
  EXPECT_EQ(r.app.pending_unload->descriptor_id, "/p/b.vst3");
  EXPECT_EQ(r.app.pending_unload->unload_target, (PluginSlotKey{PluginRackTarget::Instrument{0}, 1}));
  // A second click, in the selected rows, while one waits: dropped.
  r.ui.click_at(r.unload_buttons()[5].center(), r.frame());
  EXPECT_EQ(r.app.pending_unload->descriptor_id, "/p/b.vst3");

  // Slot 1 now holds c: confirming removes nothing and says nothing.
  {
    auto doc = r.rig.document->lock();
    doc->instruments[0].plugin_inserts.erase(doc->instruments[0].plugin_inserts.begin());
  }
  r.app.transient_status.reset();
  r.ui.frames(2, r.frame());
  ASSERT_TRUE(r.ui.click("Unload", r.frame(), ImGuiMouseButton_Left, "Unload plugin?"));
  EXPECT_FALSE(r.app.pending_unload);
  EXPECT_EQ(r.inserts().size(), 2u);
  EXPECT_FALSE(r.app.transient_status);

  // Asked again for b (now slot 0) and confirmed: c moves up into slot 0.
  r.rig.transport_commands();
  r.ui.frames(2, r.frame());
  r.ui.click_at(r.unload_buttons()[2].center(), r.frame());  // selected rows: b, c
  ASSERT_TRUE(r.app.pending_unload);
  EXPECT_EQ(r.app.pending_unload->descriptor_id, "/p/b.vst3");
  r.ui.frames(2, r.frame());
  ASSERT_TRUE(r.ui.click("Unload", r.frame(), ImGuiMouseButton_Left, "Unload plugin?"));
  ASSERT_EQ(r.inserts().size(), 1u);
  EXPECT_EQ(r.inserts()[0].descriptor_id, "/p/c.vst3");
  EXPECT_EQ(r.rig.status(), "Unloaded — Unload b from Instrument(0)");
  const auto scopes = reload_scopes(r.rig);
  ASSERT_FALSE(scopes.empty());
  EXPECT_EQ(scopes.back(), 0x0c);
}

TEST(RackPluginWidgets, LiveParameterSlidersKeepEditorsSwitchesRebuildAndRowsShowEditorTexts) {
  RackRig r({slot("/p/a.vst3", 2)});
  const PluginSlotKey key{PluginRackTarget::Instrument{0}, 0};
  const PluginEditorTarget target = PluginEditorTarget::Slot{key};
  auto controls = plugins::PluginControlRegistry::create();
  controls->register_clap_slot(key);
  r.app.set_plugin_controls(controls);
  r.app.plugin_request_queues.parameters.push_back(target);
  r.ui.frames(3, r.frame());
  ASSERT_TRUE(r.app.plugin_editors->has_parameter_panel(target));
  r.rig.transport_commands();

  // A parameter slider of the strip's rows: the value goes live, no reload,
  // the parameter window stays.
  const auto sliders = r.ui.find_items("##value", kRack);
  ASSERT_GE(sliders.size(), 2u);
  r.ui.drag(sliders[0].center(), ImVec2(sliders[0].rect.Max.x + 40.0f, sliders[0].center().y), r.frame(), 3);
  r.ui.frame(r.frame());
  EXPECT_EQ(r.inserts()[0].params[0].normalized, 1.0);
  EXPECT_EQ(controls->peek_clap_pending(key), (std::vector<plugins::ClapParamValue>{{10, 1.0}}));
  EXPECT_TRUE(reload_scopes(r.rig).empty());
  EXPECT_TRUE(r.app.plugin_editors->has_parameter_panel(target));

  // "bypass" needs the chain rebuilt: editors close, one plug-in reload.
  r.ui.click_at(r.ui.find_items("bypass", kRack).at(0).center(), r.frame());
  EXPECT_TRUE(r.inserts()[0].bypass);
  EXPECT_EQ(reload_scopes(r.rig), (std::vector<std::uint8_t>{0x0c}));
  EXPECT_FALSE(r.app.plugin_editors->has_parameter_panel(target));

  // The editor manager's notice and error for the slot show in its rows:
  // two more lines between the row's switches and its "prefer" box.
  auto row_gap = [&] {
    return r.ui.find_items("prefer", kRack).at(0).rect.Min.y - r.ui.find_items("bypass", kRack).at(0).rect.Min.y;
  };
  r.ui.frame(r.frame());
  const float plain = row_gap();
  r.app.plugin_editors->open_parameter_fallback(target, "no X11 parent");
  ASSERT_TRUE(r.app.plugin_editors->fallback_notice(target) && r.app.plugin_editors->last_error(target));
  r.ui.frames(2, r.frame());
  EXPECT_GE(row_gap() - plain, 2.0f * ImGui::GetTextLineHeight());
}

TEST(RackPluginWidgets, ThreeSecondWetDragRebuildsNothingAndKeepsEditorsOpen) {
  RackRig r({slot("/p/a.vst3", 1)});
  const PluginSlotKey key{PluginRackTarget::Instrument{0}, 0};
  const PluginEditorTarget target = PluginEditorTarget::Slot{key};
  auto controls = plugins::PluginControlRegistry::create();
  // The running adapter's mix cell, as the rack builder makes it.
  const plugins::PluginMixCell cell = controls->mix_cell(key, 1.0f);
  r.app.set_plugin_controls(controls);
  r.app.plugin_request_queues.parameters.push_back(target);
  r.ui.frames(3, r.frame());
  ASSERT_TRUE(r.app.plugin_editors->has_parameter_panel(target));
  r.rig.transport_commands();

  // 180 frames (three seconds at 60 frames a second) of dragging "wet" left
  // and back right.
  const ImVec2 wet = r.ui.find_items("##wet", kRack).at(0).center();
  r.ui.move_mouse(wet);
  r.ui.frame(r.frame());
  r.ui.mouse_down();
  std::vector<float> heard;
  for (int f = 0; f < 180; ++f) {
    const float x = wet.x - 60.0f * std::sin(3.14159265f * static_cast<float>(f) / 90.0f);
    r.ui.move_mouse(ImVec2(x, wet.y));
    r.ui.frame(r.frame());
    heard.push_back(cell->load());
    EXPECT_FLOAT_EQ(heard.back(), r.inserts()[0].mix) << "frame " << f;
  }
  r.ui.mouse_up();
  r.ui.frame(r.frame());
  EXPECT_LT(*std::min_element(heard.begin(), heard.end()), 0.7f) << "the drag moved the mix";
  for (const std::uint8_t scope : reload_scopes(r.rig)) EXPECT_EQ(scope & 0x08, 0) << "a plug-in rebuild";
  EXPECT_TRUE(r.app.plugin_editors->has_parameter_panel(target));
}

// The program with its engine's plug-in rack: instruments "Lead" (id 0) and
// "Bass" (id 1, selected) each with the CLAP test gain as an insert, a real
// scheduler pass building what the shell's reloads ask for, and a mixer
// taking every command.
struct EngineRackRig {
  ShellRig rig;
  ui::shell::ZozedeRoredo& app = rig.make_app();
  ImGuiFixture ui{ImVec2(1600.0f, 1400.0f)};
  plugins::SharedPluginControlRegistry controls = plugins::PluginControlRegistry::create();
  std::shared_ptr<audio::PluginRackReload> rack;
  std::unique_ptr<audio::Scheduler> scheduler;
  audio::SchedulerClock::time_point now{};
  audio::Mixer mixer{48000};
  std::vector<std::uint64_t> rebuilt;   // instruments whose insert rack the last pass sent

  EngineRackRig() {
    const model::PluginDescriptor gain = quorindel::testing::clap_descriptor(
        quorindel::testing::test_clap("quorindel_test_plugins"), std::string(quorindel::testing::clap_plugins::kGainId));
    model::HostedPlugin insert;
    insert.descriptor_id = gain.id;
    // Its parameters as the parameter view lists them, so opening one reads
    // nothing into the record.
    insert.params = {{1, "Gain", 0.5, std::nullopt}, {2, "Trim", 0.5, std::nullopt}, {3, "Mode", 0.0, std::nullopt}};
    {
      auto doc = rig.document->lock();
      ui::shell::add_instrument(*doc);
      ui::shell::add_instrument(*doc);
      doc->instruments[0].name = "Lead";
      doc->instruments[1].name = "Bass";
      for (model::Instrument& i : doc->instruments) i.plugin_inserts = {insert};
      doc->selected_instrument = 1;
      doc->plugin_manager.descriptors = {gain};
      doc->plugin_manager.use_subprocess_probe = false;
      model::mark_catalogue_changed(doc->plugin_manager);
    }
    app.set_plugin_controls(controls);
    audio::PluginRackHandles h;
    h.controls = controls;
    h.background = false;
    rack = std::make_shared<audio::PluginRackReload>(h);
    audio::SchedulerHandles sh(std::move(rig.transport_queue.consumer), rig.document, rig.audio_queue.producer);
    sh.controls = controls;
    sh.plugin_rack = rack;
    scheduler = std::make_unique<audio::Scheduler>(std::move(sh), now);
    app.set_plugin_rack(rack);
    app.show_playlist = false;
    app.show_patterns_panel = false;
    ui.frames(3, frame());
    app.push_transport(audio::TransportCommand::reload_all());
    engine();
  }
  ImGuiFixture::Draw frame() {
    return [this] { app.update({}); };
  }
  // One scheduler pass, then the callback's drain; keeps what was sent.
  void engine() {
    now += std::chrono::milliseconds(1);
    scheduler->pass(now);
    rebuilt.clear();
    rig.audio_queue.consumer.drain([&](audio::AudioCommand&& c) {
      if (const auto* p = std::get_if<audio::AudioCommand::SetInstrumentPluginProcessors>(&c)) {
        rebuilt.push_back(p->instrument);
      }
      audio::apply_audio_command(mixer, std::move(c), audio::CommandContext{});
    });
  }
  // The value of a parameter in the instance instrument `id`'s rack runs.
  double running_value(std::uint64_t id, plugins::clap::Id param) {
    const auto* guard =
        dynamic_cast<const plugins::CrashGuardEffect*>(mixer.instrument_rack(id).plugin_processors()[0].get());
    const auto* adapter = dynamic_cast<const plugins::ClapBlockEffect*>(guard ? guard->inner() : nullptr);
    if (adapter == nullptr) return NAN;
    const auto* ext = static_cast<const quorindel::testing::clap_plugins::ReportExtension*>(
        adapter->instance()->extension(quorindel::testing::clap_plugins::kReportExtension));
    return ext->value(&adapter->instance()->plugin(), param);
  }
};

TEST(RackPluginWidgets, ARebuildClosesOnlyTheEditorsOfThePluginsItReplaces) {
  EngineRackRig r;
  ASSERT_EQ(r.rebuilt, (std::vector<std::uint64_t>{0, 1}));
  const PluginEditorTarget lead = PluginEditorTarget::Slot{{PluginRackTarget::Instrument{0}, 0}};
  const PluginEditorTarget bass = PluginEditorTarget::Slot{{PluginRackTarget::Instrument{1}, 0}};
  r.app.plugin_request_queues.parameters = {lead, bass};
  r.ui.frames(3, r.frame());
  ASSERT_TRUE(r.app.plugin_editors->has_parameter_panel(lead));
  ASSERT_TRUE(r.app.plugin_editors->has_parameter_panel(bass));

  // "bypass" of the selected instrument's insert (its rows come last): Bass's
  // rack is rebuilt, so its editor closes; Lead's plug-in is not touched and
  // its editor stays.
  r.ui.click_at(r.ui.find_items("bypass", kRack).back().center(), r.frame());
  {
    auto doc = r.rig.document->lock();
    ASSERT_TRUE(doc->instruments[1].plugin_inserts[0].bypass);
    ASSERT_FALSE(doc->instruments[0].plugin_inserts[0].bypass);
  }
  EXPECT_FALSE(r.app.plugin_editors->has_parameter_panel(bass));
  EXPECT_TRUE(r.app.plugin_editors->has_parameter_panel(lead));
  r.engine();
  EXPECT_EQ(r.rebuilt, std::vector<std::uint64_t>{1});

  // Lead's editor keeps working: its first slider (Gain, 0..2) dragged to the
  // end reaches the instance the mixer runs.
  r.ui.frame(r.frame());
  const std::string window = ui::shell::plugin_parameter_window_title(lead) + "###plugin_params_" + plugins::to_text(lead);
  const auto sliders = r.ui.find_items("##value", window);
  ASSERT_FALSE(sliders.empty());
  r.ui.drag(sliders[0].center(), ImVec2(sliders[0].rect.Max.x + 40.0f, sliders[0].center().y), r.frame(), 3);
  r.ui.frame(r.frame());
  r.engine();
  EXPECT_TRUE(r.rebuilt.empty());
  const std::vector<model::Sample> lib{model::Sample::from_mono("c", std::vector<float>(256, 0.5f), 48000)};
  r.mixer.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, audio::VoiceRoute::Instrument{0});
  std::vector<float> block(2 * 256);
  r.mixer.process_block(lib, block);
  EXPECT_EQ(r.running_value(0, quorindel::testing::clap_plugins::kGainParam), 2.0);
  EXPECT_TRUE(r.app.plugin_editors->has_parameter_panel(lead));

  // Lead's own insert bypassed: now its editor closes.
  {
    auto doc = r.rig.document->lock();
    doc->selected_instrument = 0;
  }
  r.ui.frames(2, r.frame());
  r.ui.click_at(r.ui.find_items("bypass", kRack).back().center(), r.frame());
  EXPECT_FALSE(r.app.plugin_editors->has_parameter_panel(lead));
}

// A value moved live in Lead's parameter window is heard at once and does
// not make Lead's plug-in count as changed: bypassing Bass rebuilds Bass
// only and Lead's window stays. When Lead is rebuilt later, its new instance
// starts from the value in its slot, though the slot holds no saved state.
TEST(RackPluginWidgets, ALiveEditIsNoChangeAndARebuiltPluginStartsFromItsSavedValues) {
  EngineRackRig r;
  ASSERT_TRUE(r.rig.document->lock()->instruments[0].plugin_inserts[0].state.empty());
  const PluginEditorTarget lead = PluginEditorTarget::Slot{{PluginRackTarget::Instrument{0}, 0}};
  r.app.plugin_request_queues.parameters = {lead};
  r.ui.frames(3, r.frame());
  const std::string window = ui::shell::plugin_parameter_window_title(lead) + "###plugin_params_" + plugins::to_text(lead);
  const auto sliders = r.ui.find_items("##value", window);
  ASSERT_FALSE(sliders.empty());
  r.ui.drag(sliders[0].center(), ImVec2(sliders[0].rect.Max.x + 40.0f, sliders[0].center().y), r.frame(), 3);
  r.ui.frame(r.frame());
  ASSERT_EQ(r.rig.document->lock()->instruments[0].plugin_inserts[0].params[0].normalized, 1.0);
  r.engine();
  EXPECT_TRUE(r.rebuilt.empty());

  const std::vector<model::Sample> lib{model::Sample::from_mono("c", std::vector<float>(256, 0.5f), 48000)};
  const auto play = [&] {
    r.mixer.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, audio::VoiceRoute::Instrument{0});
    std::vector<float> block(2 * 256);
    r.mixer.process_block(lib, block);
  };
  play();
  EXPECT_EQ(r.running_value(0, quorindel::testing::clap_plugins::kGainParam), 2.0);

  // Bass's insert bypassed: one rebuild, Bass's; Lead's window stays open and
  // its instance keeps the value it heard.
  r.ui.click_at(r.ui.find_items("bypass", kRack).back().center(), r.frame());
  ASSERT_TRUE(r.rig.document->lock()->instruments[1].plugin_inserts[0].bypass);
  EXPECT_TRUE(r.app.plugin_editors->has_parameter_panel(lead));
  r.engine();
  EXPECT_EQ(r.rebuilt, std::vector<std::uint64_t>{1});
  play();
  EXPECT_EQ(r.running_value(0, quorindel::testing::clap_plugins::kGainParam), 2.0);

  // Lead's insert bypassed: Lead is rebuilt, and its new instance has the
  // slot's value (2.0), not the plug-in's default (1.0).
  r.rig.document->lock()->selected_instrument = 0;
  r.ui.frames(2, r.frame());
  r.ui.click_at(r.ui.find_items("bypass", kRack).back().center(), r.frame());
  ASSERT_TRUE(r.rig.document->lock()->instruments[0].plugin_inserts[0].bypass);
  // The reload comes at most 100 ms after the one before it (the coalescer).
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  r.ui.frame(r.frame());
  r.engine();
  EXPECT_EQ(r.rebuilt, std::vector<std::uint64_t>{0});
  play();
  EXPECT_EQ(r.running_value(0, quorindel::testing::clap_plugins::kGainParam), 2.0);
}

}  // namespace
