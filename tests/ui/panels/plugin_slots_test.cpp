// The plug-in insert rows over real frames: switches, the first eight
// parameters, "p{id}" names, the tri-state native-editor preference, unload
// requests, and parameter values reaching a real control registry.

#include <gtest/gtest.h>

#include <string>

#include "support/imgui_fixture.hpp"
#include "ui/panels/plugin_slots.hpp"

namespace quorindel::ui::panels {
namespace {

using plugins::PluginRackTarget;
using testing::ImGuiFixture;

// Draws insert rows and checks the three ways they answer: edits made directly in the inserts, the
// changed and rebuild flags, and lists of requests that a caller has to carry out. The scene owns
// the lists and lends them to the rows by pointer each frame. Parameter ids start at 40 and the
// third name is left empty, so index 2 has id 42 and shows as "p42".
model::HostedPlugin slot_with_params(const char* id, std::size_t count) {
  model::HostedPlugin h;
  h.descriptor_id = id;
  for (std::size_t i = 0; i < count; ++i) {
    h.params.push_back(model::PluginParamSnapshot{static_cast<std::uint32_t>(40 + i),
                                                  i == 2 ? "" : "Param " + std::to_string(i), 0.25, std::nullopt});
  }
  return h;
}

struct RowsScene {
  std::vector<model::HostedPlugin> inserts;
  PluginRackTarget rack = PluginRackTarget::Instrument{2};
  std::vector<EditorTarget> opens;
  std::vector<EditorTarget> views;
  std::vector<PluginInsertUnload> unloads;
  std::shared_ptr<plugins::PluginControlRegistry> controls;
  bool prefer_default = true;
  PluginInsertsResult result;
  // Gathers the flags of all frames since the last reset. A click or drag spans several frames and
  // result holds only the latest, which may report nothing although an earlier one did.
  PluginInsertsResult any;
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(1000, 900), ImGuiCond_Always);
    ImGui::Begin("Rows");
    PluginInsertContext ctx;
    ctx.editor_open = &opens;
    ctx.parameter_views = &views;
    ctx.unloads = &unloads;
    // Null once a test resets the registry, which selects the path that stores the value and asks
    // for a rebuild.
    ctx.controls = controls.get();
    ctx.prefer_native_default = prefer_default;
    ctx.editor_messages.notice = [](const EditorTarget&) { return std::optional<std::string>("Native editor disabled"); };
    result = draw_plugin_inserts(inserts, rack, ctx);
    any.changed = any.changed || result.changed;
    any.rebuild_needed = any.rebuild_needed || result.rebuild_needed;
    ImGui::End();
  }
};

TEST(PluginInsertRows, EightParametersNamedOrNumberedAndSlidersReachTheRegistry) {
  ImGuiFixture ui;
  RowsScene scene;
  // Twenty parameters exceed the row's limit, so the slider count below shows the cut-off and not
  // merely the number available.
  scene.inserts = {slot_with_params("/p/Synth.clap", 20)};
  scene.controls = plugins::PluginControlRegistry::create();
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  EXPECT_FALSE(scene.result.changed);
  EXPECT_EQ(ui.find_items("##value").size(), kInsertRowParameterCount);
  EXPECT_EQ(insert_unload_prompt(scene.inserts[0], scene.rack), "Unload Synth from Instrument(2)?");

  // Drag the slider of "p42" (the unnamed third parameter) to its right end.
  const testing::ImGuiItem slider = ui.find_items("##value").at(2);
  // The drag ends 50 pixels past the edge, so the value clamps to exactly 1.0 instead of stopping
  // just short of it.
  ui.drag(slider.center(), ImVec2(slider.rect.Max.x + 50.0f, slider.center().y), draw, 3);
  EXPECT_DOUBLE_EQ(scene.inserts[0].params[2].normalized, 1.0);
  EXPECT_TRUE(scene.any.changed);
  EXPECT_FALSE(scene.any.rebuild_needed) << "the registry carries the value live";
  const plugins::PluginSlotKey key{scene.rack, 0};
  // The pending value is filed under rack and slot 0 and carries the parameter's id 42, not its
  // index 2.
  EXPECT_EQ(scene.controls->peek_clap_pending(key), (std::vector<plugins::ClapParamValue>{{42, 1.0}}));

  // Without a registry the value is stored and a rebuild is asked for.
  scene.controls.reset();
  scene.any = {};
  ui.frames(30, draw);
  // The earlier slider position is still valid because the window is fixed and the rows have not
  // changed.
  ui.drag(slider.center(), ImVec2(slider.rect.Min.x - 50.0f, slider.center().y), draw, 3);
  EXPECT_DOUBLE_EQ(scene.inserts[0].params[2].normalized, 0.0);
  EXPECT_TRUE(scene.any.rebuild_needed);
}

TEST(PluginInsertRows, PreferIsTriStateAgainstTheDefault) {
  ImGuiFixture ui;
  RowsScene scene;
  scene.inserts = {slot_with_params("/p/A.vst3", 0)};
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  // Nothing is stored at first, so the default of true applies. The first click stores false; the
  // second returns to true, which equals the default and clears the stored value.
  ASSERT_TRUE(ui.click("prefer", draw));
  EXPECT_EQ(scene.inserts[0].prefer_native_editor, false);
  EXPECT_TRUE(scene.any.changed);
  EXPECT_FALSE(scene.any.rebuild_needed);
  ASSERT_TRUE(ui.click("prefer", draw));
  EXPECT_EQ(scene.inserts[0].prefer_native_editor, std::nullopt) << "equal to the default: nothing stored";
  // The wanted value comes first and the default second: true differs from false, so it is stored.
  EXPECT_EQ(stored_editor_preference(true, false), true);
}

TEST(PluginInsertRows, SwitchesAskForARebuildAndButtonsQueueRequests) {
  ImGuiFixture ui;
  RowsScene scene;
  scene.rack = PluginRackTarget::Send{1};
  scene.inserts = {slot_with_params("/p/A.clap", 0), slot_with_params("/p/B.vst3", 0), slot_with_params("/p/C", 0)};
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ui.click_at(ui.find_items("bypass").at(0).center(), draw);
  EXPECT_TRUE(scene.inserts[0].bypass);
  EXPECT_TRUE(scene.any.rebuild_needed) << "on and bypass are reported";
  // The second button belongs to slot 1. It only queues a request with a prompt, and the size
  // check below shows that all three inserts remain.
  ui.click_at(ui.find_items("\xC3\x97").at(1).center(), draw);
  ASSERT_EQ(scene.unloads.size(), 1u);
  EXPECT_EQ(scene.unloads[0].slot, 1u);
  EXPECT_EQ(scene.unloads[0].target, scene.rack);
  // The name in the prompt is the file name without folder or extension: "/p/B.vst3" gives "B".
  EXPECT_EQ(scene.unloads[0].prompt, "Unload B from Send(1)?");
  EXPECT_EQ(scene.unloads[0].editor_target, slot_editor_target({scene.rack, 1}));
  EXPECT_EQ(scene.inserts.size(), 3u);
  // The two buttons are pressed on different rows, 2 and 0, so a request in the wrong list or with
  // the wrong slot would show.
  ui.click_at(ui.find_items("Open Editor").at(2).center(), draw);
  ui.click_at(ui.find_items("Params").at(0).center(), draw);
  EXPECT_EQ(scene.opens, std::vector{slot_editor_target({scene.rack, 2})});
  EXPECT_EQ(scene.views, std::vector{slot_editor_target({scene.rack, 0})});
}

}  // namespace
}  // namespace quorindel::ui::panels
