// The mixer hosts in the application's frames: the workspace panel and the
// floating window, the reloads each kind of edit sends, bus faders, refused
// loads in the status line, and the one pending unload confirmation.

#include <gtest/gtest.h>

#include <variant>

#include "audio/commands.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace quorindel;
using quorindel::testing::ShellRig;

// Runs the application's per-frame update inside an ImGui fixture, works the mixer's controls by
// label or position, and checks the results in the document, the queued commands, the status line
// and the pending confirmation. The tests set the panel flags first and then draw a few frames,
// because a click needs items that have already been laid out. Reading the rig's commands also
// removes them, so a read whose result is ignored sets the starting point for the next check.
constexpr std::uint8_t kScope04 = 0x04;
constexpr std::uint8_t kScope0C = 0x0c;

// Order and repeats are kept, so comparing the result with a one-element vector also proves that
// no second reload went out. Other command kinds taken from the queue here are lost to later
// reads.
std::vector<std::uint8_t> reload_scopes(ShellRig& rig) {
  std::vector<std::uint8_t> out;
  for (const audio::TransportCommand& c : rig.transport_commands()) {
    if (c.kind == audio::TransportCommandKind::Reload) out.push_back(c.scope);
  }
  return out;
}

TEST(MixerHost, WorkspacePanelAddsABusWithAChannelReloadOnly) {
  ShellRig rig;
  auto& app = rig.make_app();
  app.show_mixer = true;
  app.show_instrument_rack = false;
  quorindel::testing::ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frames(3, draw);
  // Drops whatever the start-up frames sent, so the scopes read after the click belong to the
  // click alone.
  rig.transport_commands();
  ASSERT_TRUE(ui.click("+ Bus", draw));
  EXPECT_EQ(rig.document->lock()->buses.size(), 1u);
  EXPECT_EQ(reload_scopes(rig), std::vector<std::uint8_t>{kScope04});

  // The bus fader goes out as SetBusChannel, without a reload.
  ui.frames(2, draw);
  // The bus strip exists only after the click, so the faders are looked up again from newly drawn
  // frames.
  const auto faders = ui.find_items("##fader");
  ASSERT_EQ(faders.size(), 2u);  // the bus and the master
  ui.move_mouse(faders[0].center());
  // The wheel acts on the hovered item, and hovering is settled by drawing a frame with the mouse
  // already in place.
  ui.frame(draw);
  rig.audio_command_kinds();
  ui.wheel_event(-1.0f, ui::widgets::WheelUnit::Lines, ui::widgets::WheelModifiers{true, false, false, false});
  ui.frame(draw);
  // Built only for its variant index. The queue is compared by kind, so the payload is not checked
  // here; the new level is checked in the document instead.
  const audio::AudioCommand probe = audio::AudioCommand::SetBusChannel{};
  EXPECT_EQ(rig.audio_command_kinds(), std::vector<std::size_t>{probe.index()});
  EXPECT_FLOAT_EQ(rig.document->lock()->buses[0].volume, 0.998f);
  EXPECT_TRUE(reload_scopes(rig).empty());
}

TEST(MixerHost, RefusedQuickLoadReachesTheStatusLine) {
  ShellRig rig;
  {
    auto doc = rig.document->lock();
    model::PluginDescriptor synth;
    synth.id = synth.path = "/nowhere/Synth.clap";
    synth.name = "Synth";
    // The category is what gets this load refused: the expected message speaks of the channel, not
    // of the path, so no plugin file has to exist.
    synth.category = model::PluginCategory::Instrument;
    doc->plugin_manager.descriptors = {synth};
    model::mark_catalogue_changed(doc->plugin_manager);
  }
  auto& app = rig.make_app();
  app.show_mixer = true;
  app.show_instrument_rack = false;
  quorindel::testing::ImGuiFixture ui(ImVec2(1920, 1600));
  ui::shell::set_overlay_height(ui.context(), "ws_mixer", 1500.0f);
  auto draw = [&] { app.update({}); };
  ui.frames(3, draw);
  ASSERT_TRUE(ui.click("\xE2\x8A\x95", draw));  // the master strip's quick load
  // The quick load's choices are drawn after the click, so "Inst" can be found only once another
  // frame has run.
  ui.frame(draw);
  ASSERT_TRUE(ui.click("Inst", draw));
  EXPECT_EQ(rig.status(), "Instruments can only be loaded on instrument channels");
  EXPECT_TRUE(rig.document->lock()->master_plugin_inserts.empty());
  // Reloads of other scopes are tolerated; only the scope that must not follow a refused load is
  // ruled out.
  for (std::uint8_t scope : reload_scopes(rig)) EXPECT_NE(scope, kScope0C);
}

TEST(MixerHost, FloatingWindowShowsTheMixerAndClosingDocksIt) {
  ShellRig rig;
  auto& app = rig.make_app();
  app.detachable = ui::shell::DetachablePanels::FloatMixer;
  app.show_instrument_rack = false;
  quorindel::testing::ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frames(3, draw);
  EXPECT_EQ(ui.find_items("+ Bus", "Mixer (floating)").size(), 1u);
  // Close button of the window.
  ImGuiWindow* window = ImGui::FindWindowByName("Mixer (floating)");
  ASSERT_NE(window, nullptr);
  // ImGui gives a window's close button the id hashed from "#CLOSE" in that window, so it is found
  // by id.
  const ImGuiID close_id = window->GetID("#CLOSE");
  // Stays at (0, 0) if no item matches; the click then misses the button and the final check
  // fails.
  ImVec2 close_at;
  for (const auto& item : ui.items()) {
    if (item.id == close_id) close_at = item.center();
  }
  ui.click_at(close_at, draw);
  EXPECT_EQ(app.detachable, ui::shell::DetachablePanels::Docked);
}

TEST(MixerHost, OneUnloadConfirmationAtATime) {
  ShellRig rig;
  {
    auto doc = rig.document->lock();
    model::HostedPlugin a;
    a.descriptor_id = "/p/A.clap";
    model::HostedPlugin b;
    b.descriptor_id = "/p/B.clap";
    doc->master_plugin_inserts = {a, b};
  }
  auto& app = rig.make_app();
  app.show_mixer = true;
  app.show_instrument_rack = false;
  app.mixer_panel.selected_strip = ui::panels::StripSelection::master();
  quorindel::testing::ImGuiFixture ui(ImVec2(1920, 1600));
  ui::shell::set_overlay_height(ui.context(), "ws_mixer", 1500.0f);
  auto draw = [&] { app.update({}); };
  ui.frames(3, draw);
  // The two inserts each draw an "Unload" button in slot order, so index 1 is plugin B in slot 1.
  ui.click_at(ui.find_items("Unload").at(1).center(), draw);
  ASSERT_TRUE(app.pending_unload);
  EXPECT_EQ(app.pending_unload->label, "Unload B from Master?");
  EXPECT_EQ(app.pending_unload->unload_target,
            (plugins::PluginSlotKey{plugins::PluginRackTarget::Master{}, 1}));
  EXPECT_EQ(app.pending_unload->descriptor_id, "/p/B.clap");
  // Redrawing many times must neither drop nor answer the waiting request.
  ui.frames(20, draw);
  // This is plugin A's button. Had it replaced the waiting request, the slot would now read 0.
  ui.click_at(ui.find_items("Unload").at(0).center(), draw);
  EXPECT_EQ(app.pending_unload->unload_target.slot, 1u) << "a request while one waits is dropped";
}

}  // namespace
