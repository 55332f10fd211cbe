// The mixer: meter smoothing, the strip pieces, and the panel over real
// headless frames (new bus, selection, faders, mute/solo, routing, detail
// area effects and side-chain, unload requests).

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "support/imgui_fixture.hpp"
#include "ui/panels/builtin_fx.hpp"
#include "ui/panels/mixer_panel.hpp"
#include "ui/widgets/frame_input.hpp"

namespace quorindel::ui::panels {
namespace {

using testing::ImGuiFixture;

// Ids 5 and 3 are the keys the tests read the smoothed levels back by. Both sends get the
// instrument's level.
audio::MeterSnapshot snapshot(float instrument, float bus, float master) {
  audio::MeterSnapshot m;
  m.instrument_levels.try_emplace(5, instrument);
  m.bus_levels.try_emplace(3, bus);
  m.send_levels = {instrument, instrument};
  m.master_peak = master;
  return m;
}

// 600 steps of 1/60 s are ten seconds, long enough for what is left of the starting level to fall
// far below the tolerance.
TEST(MixerMeters, EveryMeterSettlesAtAConstantLevel) {
  MixerPanelUi mixer;
  const audio::MeterSnapshot full = snapshot(1.0f, 1.0f, 1.0f);
  for (int i = 0; i < 600; ++i) mixer.smooth_meters(full, 1.0f / 60.0f);
  EXPECT_NEAR(mixer.instrument_levels.at(5), 1.0f, 1e-4f) << "smoothed once: full scale stays full scale";
  EXPECT_NEAR(mixer.bus_levels.at(3), 1.0f, 1e-4f);
  EXPECT_NEAR(mixer.send_return_levels[1], 1.0f, 1e-4f);
  EXPECT_NEAR(mixer.master_level, 1.0f, 1e-4f);
  EXPECT_GT(meter_fill_height(mixer.master_level, kMeterSize.y), 70.0f);
}

TEST(MixerMeters, OneStepAndTheEdges) {
  MixerPanelUi mixer;
  // The factor c is 1 - 3.5 × interval, and a level becomes old × c + new × (1 - c). From zero
  // with 0.5 as input, one step gives 0.5 × 0.35 = 0.175.
  mixer.smooth_meters(snapshot(0.5f, 0.5f, 0.5f), 0.1f);  // c = 0.65
  EXPECT_FLOAT_EQ(mixer.instrument_levels.at(5), 0.5f * 0.35f);
  EXPECT_FLOAT_EQ(mixer.bus_levels.at(3), 0.5f * 0.35f);
  EXPECT_FLOAT_EQ(mixer.master_level, 0.5f * 0.35f);

  // An interval of 2/7 s or more: every level jumps to the snapshot.
  mixer.smooth_meters(snapshot(0.8f, 0.6f, 0.7f), 0.3f);
  EXPECT_FLOAT_EQ(mixer.instrument_levels.at(5), 0.8f);
  EXPECT_FLOAT_EQ(mixer.bus_levels.at(3), 0.6f);
  EXPECT_FLOAT_EQ(mixer.master_level, 0.7f);

  // Missing from the snapshot: the instrument decays by c, the bus keeps its level.
  mixer.smooth_meters(audio::MeterSnapshot{}, 0.1f);
  EXPECT_FLOAT_EQ(mixer.instrument_levels.at(5), 0.8f * 0.65f);
  EXPECT_FLOAT_EQ(mixer.bus_levels.at(3), 0.6f);
  mixer.smooth_meters(audio::MeterSnapshot{}, NAN);  // no usable interval: c = 0
  // With c at 0 an instrument missing from the snapshot drops straight to silence, and NaN does
  // not get into the stored level.
  EXPECT_FLOAT_EQ(mixer.instrument_levels.at(5), 0.0f);
}

// Red, yellow and green are sampled inside their bands, so the exact limits are not fixed here. A
// level above 1 stays red, and its fill is held to the full height of the meter.
TEST(MixerStrips, MeterColoursNamesAndRouteText) {
  EXPECT_EQ(meter_fill_colour(0.96f), IM_COL32(220, 60, 60, 255));
  EXPECT_EQ(meter_fill_colour(0.8f), IM_COL32(255, 200, 60, 255));
  EXPECT_EQ(meter_fill_colour(0.5f), IM_COL32(72, 180, 96, 255));
  EXPECT_EQ(meter_fill_colour(1.5f), IM_COL32(220, 60, 60, 255));
  EXPECT_FLOAT_EQ(meter_fill_height(1.5f, 72.0f), 72.0f);
  EXPECT_FLOAT_EQ(meter_fill_height(0.005f, 72.0f), 0.36f);  // at or below 0.5 px: not painted
  EXPECT_FLOAT_EQ(meter_fill_height(-1.0f, 72.0f), 0.0f);
  EXPECT_EQ(truncate_name("Kick Drums", 10), "Kick Drums");
  // The limit counts the ellipsis: nine letters and one ellipsis character make ten. The ellipsis
  // takes three bytes in UTF-8, so the limit is not a byte count. A name of exactly ten characters
  // is left whole.
  EXPECT_EQ(truncate_name("Lead Synth 02", 10), "Lead Synt\xE2\x80\xA6");
  EXPECT_EQ(route_closed_text(std::nullopt), "Master");
  // Bus id 0 is a real bus. The master is meant by an empty optional, so testing the id for zero
  // would go wrong here.
  EXPECT_EQ(route_closed_text(0u), "Bus 0");
}

// Names are looked up by id. When the id is not in the list, as after the source was removed, the
// text falls back to the kind and the number, such as "Inst #9".
TEST(MixerDetail, SidechainClosedTexts) {
  using S = model::SidechainSource;
  const NamedIds instruments{{4, "Kick"}};
  const NamedIds buses{{1, "Drums"}};
  EXPECT_EQ(sidechain_closed_text(S::None{}, instruments, buses), "SC: \xE2\x80\x94");
  EXPECT_EQ(sidechain_closed_text(S::Master{}, instruments, buses), "SC: Master");
  EXPECT_EQ(sidechain_closed_text(S::Instrument{4}, instruments, buses), "SC: Kick");
  EXPECT_EQ(sidechain_closed_text(S::Instrument{9}, instruments, buses), "SC: Inst #9");
  EXPECT_EQ(sidechain_closed_text(S::Bus{1}, instruments, buses), "SC: Drums");
  EXPECT_EQ(sidechain_closed_text(S::Bus{2}, instruments, buses), "SC: Bus #2");
}

model::HostedPlugin slot(const char* id) {
  model::HostedPlugin h;
  h.descriptor_id = id;
  return h;
}

// Holds a small document with two instruments and two master inserts, and draws the mixer on it.
// The panel edits doc in place and returns its requests per frame. The field out has the latest
// frame's, while outputs collects them, since a click spans several frames and its request appears
// in just one of them. Tests clear outputs before the step they want to look at.
struct MixerScene {
  model::SequencerState doc;
  MixerPanelUi mixer;
  audio::MeterSnapshot meters;
  std::vector<model::PluginDescriptor> catalogue;
  MixerDrawOutput out;
  std::vector<MixerDrawOutput> outputs;  // every frame's, when collecting

  MixerScene() {
    // The ids 5 and 6 differ from the positions 0 and 1, so the checks can tell which of the two a
    // request carries.
    for (std::uint64_t id : {5u, 6u}) {
      model::Instrument inst;
      inst.id = id;
      inst.name = id == 5 ? "Kick" : "Lead Synth 02";
      doc.instruments.push_back(inst);
    }
    doc.instruments[1].plugin_inserts = {slot("/p/A.clap"), slot("/p/B.vst3"), slot("/p/C.clap")};
    doc.next_bus_id = 3;
    // The catalogue starts empty, so the names of these plug-ins can come from their paths alone.
    doc.master_plugin_inserts = {slot("/p/Comp.clap"), slot("/p/Limiter.vst3")};
  }
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(1600, 1000), ImGuiCond_Always);
    ImGui::Begin("Mixer window");
    out = mixer.draw(doc, meters, catalogue, doc.bpm, "test_mixer");
    outputs.push_back(out);
    ImGui::End();
  }
  // The or of a flag over the frames since the last clear.
  template <class F>
  bool any(F f) const {
    for (const MixerDrawOutput& o : outputs) {
      if (f(o)) return true;
    }
    return false;
  }
};

// The new bus takes next_bus_id, and its name shows that number plus one: id 3 is called "Bus 4".
// The next id then moves on to 4.
TEST(MixerPanel, NewBusShowsItsStripInTheSameFrame) {
  ImGuiFixture ui;
  MixerScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  EXPECT_EQ(ui.find_items("strip").size(), 2u + 3u);  // two instruments, two sends, master
  scene.outputs.clear();
  ASSERT_TRUE(ui.click("+ Bus", draw));
  ASSERT_EQ(scene.doc.buses.size(), 1u);
  EXPECT_EQ(scene.doc.buses[0].id, 3u);
  EXPECT_EQ(scene.doc.buses[0].name, "Bus 4");
  EXPECT_EQ(scene.doc.next_bus_id, 4u);
  // No frame is drawn between the click and this count, so the bus must have been added before the
  // strips of that frame were laid out.
  EXPECT_EQ(ui.find_items("strip").size(), 6u) << "the new bus strip is in the frame of the click";
  EXPECT_TRUE(scene.out.effects_changed);
  EXPECT_FALSE(scene.out.reload_needed) << "a new bus needs no plug-in rebuild";
}

// A point of the strip's own area that no control covers (its bottom margin).
ImVec2 strip_background(const ImGuiFixture& ui, std::size_t strip) {
  // Two pixels above the lower edge lies inside the strip but below its controls. A strip number
  // past the end throws and fails the test.
  const testing::ImGuiItem item = ui.find_items("strip").at(strip);
  return ImVec2(item.rect.GetCenter().x, item.rect.Max.y - 2.0f);
}

TEST(MixerPanel, StripClickOpensItsDetailAreaAndClearSelectionClosesIt) {
  ImGuiFixture ui;
  MixerScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  // The press and the release are sent by hand, because the strip is selected on the press and the
  // detail area has to be there in that same frame.
  ui.move_mouse(strip_background(ui, 1));
  ui.frame(draw);
  ui.mouse_down();
  ui.frame(draw);
  EXPECT_EQ(scene.mixer.selected_strip, StripSelection::instrument(1));
  // The selection is by position, 1, while the label of the section uses the instrument's id, 6.
  EXPECT_TRUE(ui.has_item("inst_fx_6")) << "the detail area is drawn in the frame of the click";
  ui.mouse_up();
  ui.frame(draw);
  ASSERT_TRUE(ui.click("Clear selection", draw));
  ui.frame(draw);
  EXPECT_FALSE(scene.mixer.selected_strip);
  EXPECT_FALSE(ui.has_item("inst_fx_6"));
  // A click on a control of the strip does not select it.
  ui.click_at(ui.find_items("M").at(0).center(), draw);
  EXPECT_FALSE(scene.mixer.selected_strip);
}

TEST(MixerPanel, FaderMuteSoloAndSendsReportTheChannel) {
  ImGuiFixture ui;
  MixerScene scene;
  scene.doc.instruments[0].volume = 0.5f;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  const ImVec2 fader = ui.find_items("##fader").at(0).center();
  // The mouse is moved and a frame drawn first, so that the fader is already hovered when the
  // wheel event arrives.
  ui.move_mouse(fader);
  ui.frame(draw);
  ui.wheel_event(1.0f, widgets::WheelUnit::Lines, widgets::WheelModifiers{true, false, false, false});
  ui.frame(draw);
  // With this modifier one wheel line is a fine step of 0.002, so 0.5 becomes 0.502.
  EXPECT_FLOAT_EQ(scene.doc.instruments[0].volume, 0.502f);
  ASSERT_EQ(scene.out.changed_instruments.size(), 1u);
  EXPECT_EQ(scene.out.changed_instruments[0].id, 5u);
  // The reported entry already carries the volume after the edit, so the host can pass it on
  // without looking into the document again.
  EXPECT_FLOAT_EQ(scene.out.changed_instruments[0].volume, 0.502f);

  ui.frames(30, draw);
  ui.click_at(fader, draw);
  // Two clicks at the same point with no frames between them fall within the double-click time.
  ui.click_at(fader, draw);
  EXPECT_FLOAT_EQ(scene.doc.instruments[0].volume, 1.0f) << "double-click resets";

  scene.outputs.clear();
  ui.click_at(ui.find_items("M").at(0).center(), draw);
  EXPECT_TRUE(scene.doc.instruments[0].is_muted);
  ui.frames(30, draw);
  ui.click_at(ui.find_items("S").at(1).center(), draw);
  EXPECT_TRUE(scene.doc.instruments[1].is_solo);
  EXPECT_TRUE(scene.any([](const MixerDrawOutput& o) {
    return o.changed_instruments.size() == 1 && o.changed_instruments[0].id == 6 && o.changed_instruments[0].is_solo;
  }));
  // Mute and solo are channel settings, so they must not ask for an effect update or a plug-in
  // reload.
  EXPECT_FALSE(scene.any([](const MixerDrawOutput& o) { return o.effects_changed || o.reload_needed; }));
}

TEST(MixerPanel, RoutingShowsTheBusIdAndAsksForTheChannelReload) {
  ImGuiFixture ui;
  MixerScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("+ Bus", draw));  // id 3, "Bus 4"
  ui.frames(2, draw);
  scene.outputs.clear();
  // The first click opens the list and the frame after it draws the entries, which do not exist
  // before that.
  ui.click_at(ui.find_items("##route").at(0).center(), draw);
  ui.frame(draw);
  ui.click_at(ui.find_items("##route_bus").at(0).center(), draw);
  // The stored route is the bus id 3, not the position 0 in the list and not the 4 in the bus
  // name.
  EXPECT_EQ(scene.doc.instruments[0].output_bus, 3u);
  EXPECT_TRUE(scene.any([](const MixerDrawOutput& o) { return o.effects_changed; }));
  // A change of route asks for the channels to be updated, but the plug-ins stay loaded.
  EXPECT_FALSE(scene.any([](const MixerDrawOutput& o) { return o.reload_needed; }));
}

TEST(MixerPanel, BadgesAndUnloadsNameTheirSlots) {
  ImGuiFixture ui;
  MixerScene scene;
  scene.doc.instruments[1].plugin_instrument = slot("/p/Gen.clap");
  // With the master selected, the detail area lists its two inserts, whose "Unload" buttons are
  // used below.
  scene.mixer.selected_strip = StripSelection::master();
  auto draw = [&] { scene.draw(); };
  ui.frames(3, draw);
  EXPECT_EQ(ui.find_items("P3").size(), 1u) << "the third insert of the second instrument";
  scene.outputs.clear();
  // Badges count from one and slots from zero, so "P3" has to ask for the editor of slot 2.
  ui.click_at(ui.find_items("P3").at(0).center(), draw);
  EXPECT_TRUE(scene.any([](const MixerDrawOutput& o) {
    return o.editor_requests == std::vector{slot_editor_target({plugins::PluginRackTarget::Instrument{6}, 2})};
  }));
  ui.click_at(ui.item("Inst").center(), draw);
  EXPECT_TRUE(scene.any([](const MixerDrawOutput& o) {
    return o.editor_requests == std::vector{generator_editor_target(6)};
  }));

  scene.outputs.clear();
  // The second button belongs to the second master insert. The request carries the target, the
  // editor to close, the slot and the question to show, where "Limiter" comes from the file name
  // in the path.
  ui.click_at(ui.find_items("Unload").at(1).center(), draw);
  const PluginUnloadRequest expected{plugins::PluginRackTarget::Master{},
                                     slot_editor_target({plugins::PluginRackTarget::Master{}, 1}), 1,
                                     "Unload Limiter from Master?"};
  EXPECT_TRUE(scene.any([&](const MixerDrawOutput& o) { return o.unload_requests == std::vector{expected}; }));
  EXPECT_EQ(scene.doc.master_plugin_inserts.size(), 2u) << "the panel never unloads itself";
}

TEST(MixerPanel, DetailAreaEditsEffectsAndSidechainWithoutPluginReloads) {
  ImGuiFixture ui;
  MixerScene scene;
  scene.mixer.selected_strip = StripSelection::instrument(0);
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("inst_fx_5", draw));  // opens the closed section
  ui.frame(draw);
  // The values checked below are those of the instrument strip, 0.6 and 120, and not those of a
  // bus, so the detail area passes on the kind of strip that is selected.
  ASSERT_TRUE(ui.click("+SC Duck", draw));
  ui.frame(draw);
  ASSERT_EQ(scene.doc.instruments[0].effects.size(), 1u);
  EXPECT_EQ(scene.doc.instruments[0].effects[0].kind,
            (model::EffectKind{model::EffectKind::SidechainDucker{0.15f, 0.6f, 5.0f, 120.0f}}));

  // Side-chain: pick the second instrument, which reads by name.
  scene.outputs.clear();
  ASSERT_TRUE(ui.click("##sidechain", draw));
  ui.frame(draw);
  const auto entries = ui.find_items("##entry");
  ASSERT_EQ(entries.size(), 2u + 2u);  // None, Master sum, Inst: Kick, Inst: Lead Synth 02
  // The first two entries are none and the master, so index 3 is the second instrument. What gets
  // stored is its id, 6.
  ui.click_at(entries.at(3).center(), draw);
  EXPECT_EQ(scene.doc.instruments[0].effects[0].sidechain_source, (model::SidechainSource{model::SidechainSource::Instrument{6}}));

  // A knob drag edits the slot.
  const ImVec2 amt = ui.item("Amt").center();
  ui.drag(amt, ImVec2(amt.x, amt.y - 20.0f), draw, 2);
  // The amount starts at 0.6, and 20 pixels up add a tenth of the knob's range, which gives 0.7.
  EXPECT_NEAR(std::get<model::EffectKind::SidechainDucker>(scene.doc.instruments[0].effects[0].kind).amount, 0.7f,
              1e-5f);
  // The enable box reports too.
  ui.click_at(ui.find_items("##enabled").at(0).center(), draw);
  EXPECT_FALSE(scene.doc.instruments[0].effects[0].enabled);
  EXPECT_TRUE(scene.any([](const MixerDrawOutput& o) { return o.effects_changed; }));
  EXPECT_FALSE(scene.any([](const MixerDrawOutput& o) { return o.reload_needed; }));

  // Removal of the middle of three effects keeps the others in order.
  scene.doc.instruments[0].effects.push_back(model::EffectModel{model::EffectKind::Gain{}});
  scene.doc.instruments[0].effects.push_back(model::EffectModel{model::EffectKind::Distortion{}});
  ui.frames(30, draw);
  ASSERT_EQ(scene.doc.instruments[0].effects.size(), 3u);
  // The second remove button belongs to the gain in the middle.
  ui.click_at(ui.find_items("\xC3\x97").at(1).center(), draw);
  ASSERT_EQ(scene.doc.instruments[0].effects.size(), 2u);
  // The indices follow the order of the kinds in the variant: 4 is the ducker and 3 the
  // distortion, so the outer two are left in their old order.
  EXPECT_EQ(scene.doc.instruments[0].effects[0].kind.index(), 4u);
  EXPECT_EQ(scene.doc.instruments[0].effects[1].kind.index(), 3u);
}

// Walks through the selections and checks which add buttons and load rows they offer. Counting the
// "##zone" items separates the two sources: the strips of the two instruments and the master
// always give 3, and a load row in the detail area adds one.
TEST(MixerPanel, SectionsOfEachRack) {
  ImGuiFixture ui;
  MixerScene scene;
  auto draw = [&] { scene.draw(); };
  scene.mixer.selected_strip = StripSelection::send(1);
  ui.frames(2, draw);
  // The section of a send starts closed, so it has to be opened before its buttons exist.
  ASSERT_TRUE(ui.click("send_fx_1", draw));
  ui.frame(draw);
  EXPECT_TRUE(ui.has_item("+Delay"));
  EXPECT_TRUE(ui.has_item("+Tune"));
  EXPECT_FALSE(ui.has_item("+Gain"));
  EXPECT_EQ(ui.find_items("##zone").size(), 3u) << "the strips' zones only: sends have no load row";

  scene.mixer.selected_strip = StripSelection::master();  // open when first shown
  ui.frames(2, draw);
  EXPECT_TRUE(ui.has_item("+LP"));
  EXPECT_FALSE(ui.has_item("+SC Duck"));
  EXPECT_EQ(ui.find_items("##zone").size(), 3u + 1u) << "the master's load row";

  // A bus selection past the list: heading and labels, no load row.
  scene.mixer.selected_strip = StripSelection::bus(4);
  ui.frames(2, draw);
  EXPECT_TRUE(ui.has_item("bus_fx_missing"));
  EXPECT_EQ(ui.find_items("##zone").size(), 3u) << "only the strips' zones";
}

TEST(MixerPanel, StripDropZonesQueueLoadsWithTheirRoleAndTarget) {
  // The display is made taller than usual because the catalogue window sits at 1050, below the
  // mixer window, which ends at 1000. Both must be visible for a drag from one to the other.
  ImGuiFixture ui(ImVec2(1600, 1200));
  MixerScene scene;
  model::PluginDescriptor fx;
  fx.id = fx.path = "/p/Verb.clap";
  fx.name = "Verb";
  fx.category = model::PluginCategory::Effect;
  model::PluginDescriptor synth = fx;
  synth.id = synth.path = "/p/Synth.clap";
  synth.name = "Synth";
  synth.category = model::PluginCategory::Instrument;
  scene.catalogue = {fx, synth};
  // Both windows are drawn in each frame, because the drag begins in one and ends in the other.
  auto draw = [&] {
    scene.draw();
    ImGui::SetNextWindowPos(ImVec2(0, 1050), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(400, 140), ImGuiCond_Always);
    ImGui::Begin("Catalogue");
    for (std::size_t i = 0; i < scene.catalogue.size(); ++i) draw_plugin_drag_row(i, scene.catalogue[i]);
    ImGui::End();
  };
  ui.frames(3, draw);
  struct Case {
    std::size_t row;
    std::size_t zone;  // strips with zones: instrument 0, instrument 1, master
    bool shift;
    PluginLoadRole role;
    PluginDropTarget target;
  };
  // Shift turns the effect into an instrument role, as in the rack, but the target stays the plain
  // Instrument of the strip. On the master the synth keeps its instrument role.
  const Case cases[] = {
      {0, 0, true, PluginLoadRole::Instrument, PluginDropTarget::Instrument{5}},
      {0, 1, false, PluginLoadRole::Effect, PluginDropTarget::Instrument{6}},
      {1, 2, false, PluginLoadRole::Instrument, PluginDropTarget::Master{}},
  };
  for (const Case& c : cases) {
    scene.outputs.clear();
    // Grips and zones are looked up by window and measured again for each case, so a layout change
    // after the last drop does no harm.
    const ImVec2 grip = ui.find_items("##grip", "Catalogue").at(c.row).center();
    const ImVec2 zone = ui.find_items("##zone", "Mixer window").at(c.zone).center();
    // Shift stays down until the drag has ended, so it is still held in the frame of the drop.
    if (c.shift) ui.key_down(GLFW_KEY_LEFT_SHIFT);
    ui.drag(grip, zone, draw, 6);
    if (c.shift) ui.key_up(GLFW_KEY_LEFT_SHIFT);
    std::vector<PendingPluginLoad> loads;
    for (const MixerDrawOutput& o : scene.outputs) loads.insert(loads.end(), o.plugin_loads.begin(), o.plugin_loads.end());
    // The loads of all frames of the drag are joined, so this also fails if one drop were queued
    // twice or if a zone merely passed over took it.
    ASSERT_EQ(loads.size(), 1u) << "zone " << c.zone;
    EXPECT_EQ(loads[0].descriptor, scene.catalogue[c.row]);
    EXPECT_EQ(loads[0].role, c.role) << "zone " << c.zone;
    EXPECT_EQ(loads[0].target, c.target) << "zone " << c.zone;
  }
  // The panel itself attached nothing: loads go back to the host.
  EXPECT_TRUE(scene.doc.master_plugin_inserts.size() == 2u && scene.doc.instruments[0].plugin_inserts.empty());
}

}  // namespace
}  // namespace quorindel::ui::panels
