// Plug-in loading: refusals and attachments of load_plugin (once with the
// CLAP test plug-in), roles chosen at drops, drags from a catalogue row onto
// drop zones over real frames, the quick-load menu, and the Plugin Manager.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "clap_test_support.hpp"
#include "core/guarded.hpp"
#include "support/imgui_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui/panels/plugin_loading.hpp"
#include "plugins/catalogue.hpp"
#include "ui/panels/plugin_manager_panel.hpp"

namespace quorindel::ui::panels {
namespace {

using model::PluginCategory;
using Target = PluginDropTarget;
using testing::ImGuiFixture;

using testing::real_probe;

// Covers three layers of loading: direct calls that refuse or attach, a scene whose zones and
// quick-load button only record a pending load or a pick, and the manager panel, which changes a
// shared guarded document. Descriptors from fake() name files that do not exist, so tests using
// them stop before a plug-in starts; the others take a built test plug-in and real_probe(). Both
// scenes redraw their window every frame and keep results until a test clears them. Two frames are
// drawn before the first item lookup, because items can be found only once they have been drawn.
model::PluginDescriptor fake(const char* name, PluginCategory category, const char* vendor = "Acme") {
  model::PluginDescriptor d;
  d.id = d.path = std::string("/nowhere/") + name + ".clap";
  d.name = name;
  d.vendor = vendor;
  d.category = category;
  d.tags = {"CLAP"};
  return d;
}

// The ids differ from the positions on purpose: Keys has id 2 and Drums id 7, yet each sits at
// index 0. Code that mixed up id and index would fail the cases below, which name targets by id
// and check the lists by index.
model::SequencerState small_document() {
  model::SequencerState doc;
  model::Instrument keys;
  keys.id = 2;
  keys.name = "Keys";
  doc.instruments.push_back(keys);
  model::Bus drums;
  drums.id = 7;
  drums.name = "Drums";
  doc.buses.push_back(drums);
  return doc;
}

TEST(LoadPlugin, RefusalsLeaveTheDocumentAlone) {
  using R = PluginLoadRole;
  struct Case {
    Target target;
    R role;
    const char* message;
  };
  // The descriptor's category is Both, which fits either role, so each refusal here comes from the
  // pairing of target and role or from a missing target. InstrumentSource{2} exists and is still
  // refused as an effect; Send{2} is the first index past Send{1}, which the next test loads as
  // "Send B".
  const Case cases[] = {
      {Target::Master{}, R::Instrument, "Instruments can only be loaded on instrument channels"},
      {Target::Bus{7}, R::Instrument, "Instruments can only be loaded on instrument channels"},
      {Target::Send{0}, R::Instrument, "Instruments can only be loaded on instrument channels"},
      {Target::Instrument{4}, R::Instrument, "Instrument #4 not found"},
      {Target::InstrumentSource{4}, R::Instrument, "Instrument #4 not found"},
      {Target::Instrument{4}, R::Effect, "Instrument #4 not found"},
      {Target::InstrumentSource{2}, R::Effect, "Use Instrument role for generator plugins"},
      {Target::Send{2}, R::Effect, "Invalid send bus"},
      {Target::Bus{8}, R::Effect, "Bus #8 not found"},
  };
  for (const Case& c : cases) {
    model::SequencerState doc = small_document();
    // A full copy is compared afterwards, so a write made before the refusal would show wherever
    // it landed.
    const model::SequencerState before = doc;
    // A refusal starts no plug-in: the descriptor's file does not even exist.
    const PluginLoadResult r = load_plugin(doc, fake("Ghost", PluginCategory::Both), c.target, c.role);
    EXPECT_EQ(r.message, c.message) << plugins::to_text(c.target);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(doc, before);
  }
}

TEST(LoadPlugin, AttachesTheRealPluginsRecordAndReportsWhere) {
  const model::PluginDescriptor d = testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"));
  // The plug-in is probed once here; the resulting record is then attached in every case below
  // without probing again.
  const model::HostedPlugin record = build_plugin_record(d, PluginLoadRole::Effect, real_probe());
  EXPECT_EQ(record.descriptor_id, d.id);
  EXPECT_FALSE(record.params.empty()) << "the snapshot reads the plug-in's parameters";

  using R = PluginLoadRole;
  struct Case {
    Target target;
    R role;
    const char* message;
  };
  const Case cases[] = {
      {Target::Master{}, R::Effect, "Loaded Unknown - quorindel_test_plugins on Master"},
      {Target::Send{1}, R::Effect, "Loaded Unknown - quorindel_test_plugins on Send B"},
      {Target::Bus{7}, R::Effect, "Loaded Unknown - quorindel_test_plugins on bus Drums"},
      {Target::Instrument{2}, R::Effect, "Loaded Unknown - quorindel_test_plugins as insert on Keys"},
      {Target::InstrumentSource{2}, R::Instrument, "Loaded Unknown - quorindel_test_plugins as instrument on Keys"},
  };
  // One document collects all five cases. Each list must then hold exactly one record, which shows
  // that no case wrote into another's place or attached twice.
  model::SequencerState doc = small_document();
  for (const Case& c : cases) {
    const PluginLoadResult r = attach_plugin_record(doc, d, c.target, c.role, record);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(r.changed);
  }
  EXPECT_EQ(doc.master_plugin_inserts, std::vector{record});
  EXPECT_EQ(doc.send_plugin_inserts[1], std::vector{record});
  EXPECT_EQ(doc.buses[0].plugin_inserts, std::vector{record});
  // Instrument{2} as an effect fills the insert list, while InstrumentSource{2} as an instrument
  // fills the separate generator slot of the same channel.
  EXPECT_EQ(doc.instruments[0].plugin_inserts, std::vector{record});
  EXPECT_EQ(doc.instruments[0].plugin_instrument, record);

  // A second generator replaces the first; the whole path through a shared document.
  auto shared = std::make_shared<core::Guarded<model::SequencerState>>(small_document());
  model::HostedPlugin older;
  older.descriptor_id = "/old.clap";
  // The handle returned by lock() is a temporary that ends with the statement, so this thread
  // holds no lock when load_plugin_unlocked receives the same document.
  shared->lock()->instruments[0].plugin_instrument = older;
  const PluginLoadResult r =
      load_plugin_unlocked(shared, PendingPluginLoad{d, R::Instrument, Target::Instrument{2}}, real_probe());
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(shared->lock()->instruments[0].plugin_instrument->descriptor_id, d.id);
}

TEST(LoadPlugin, RolesAtDrops) {
  using R = PluginLoadRole;
  // The second argument is the Shift state. Shift turns an effect into the generator; without it
  // only a pure Instrument goes there, and Both falls back to an insert.
  EXPECT_EQ(instrument_channel_drop_role(PluginCategory::Effect, true), R::Instrument);
  EXPECT_EQ(instrument_channel_drop_role(PluginCategory::Instrument, false), R::Instrument);
  EXPECT_EQ(instrument_channel_drop_role(PluginCategory::Both, false), R::Effect);
  // A rack has no generator slot, yet an Instrument keeps its role here instead of becoming an
  // effect. That lets load_plugin refuse it with a message.
  EXPECT_EQ(effect_rack_drop_role(PluginCategory::Instrument), R::Instrument);
  EXPECT_EQ(effect_rack_drop_role(PluginCategory::Both), R::Effect);
  const std::vector<model::PluginDescriptor> catalogue{fake("A", PluginCategory::Effect), fake("B", PluginCategory::Both)};
  // The result points into the catalogue itself and is not a copy, so it must not be used after
  // the vector changes. Ids match by exact case: "B.CLAP" does not find "B.clap".
  EXPECT_EQ(find_descriptor_in(catalogue, catalogue[1].id), &catalogue[1]);
  EXPECT_EQ(find_descriptor_in(catalogue, "/nowhere/B.CLAP"), nullptr);
  // An id gone from the catalogue (rescanned during the drag) loads nothing.
  EXPECT_FALSE(pending_load_for_drop(DraggedPlugin{"/gone.clap", "Gone"}, catalogue, true, false, Target::Master{}));
}

// A catalogue window with drag grips, and one drop zone per kind of host.
struct DropScene {
  // The order matters: the drop cases refer to these entries by row, 0 for the effect and 1 for
  // the instrument.
  std::vector<model::PluginDescriptor> catalogue{fake("Verb", PluginCategory::Effect),
                                                 fake("Synth", PluginCategory::Instrument)};
  // Keeps the latest drop until a test resets it, so a test must clear it before each drag or it
  // may read an earlier result.
  std::optional<PendingPluginLoad> last;
  std::optional<QuickLoadChoice> pick;
  void draw() {
    // Fixed places keep the windows apart: the catalogue ends at y = 200 and the zones begin at y
    // = 300, so neither covers the other's items.
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(400, 200), ImGuiCond_Always);
    ImGui::Begin("Catalogue");
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
      // Each row draws a grip with the same label, so the row index on the ID stack is what makes
      // their ImGui ids distinct.
      ImGui::PushID(static_cast<int>(i));
      draw_plugin_drag_row(i, catalogue[i]);
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(0, 300), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(600, 300), ImGuiCond_Always);
    ImGui::Begin("Zones");
    // Shift is sampled while drawing, so it has to be held in the very frame that delivers the
    // drop.
    const bool shift = ImGui::GetIO().KeyShift;
    // Zones return nothing in frames without a drop. Only a filled result is stored, otherwise the
    // next frame, or the next zone in the same frame, would erase the drop.
    auto take = [&](std::optional<PendingPluginLoad> load) {
      if (load) last = std::move(load);
    };
    // The first flag marks an instrument channel and the second is Shift. The bus and detail zones
    // pass false for the first, which selects the rack rule that ignores Shift. The drawing order
    // inst, bus, detail is also relied on by the lookup in the drop test.
    take(pending_load_for_drop(plugin_drop_zone("inst", "Drop plugin", "FX/Inst"), catalogue, true, shift,
                               Target::Instrument{2}));
    take(pending_load_for_drop(plugin_drop_zone("bus", "Drop FX", "FX"), catalogue, false, shift, Target::Bus{7}));
    take(pending_load_for_drop(plugin_drop_zone("detail", "Drop plugin here", "FX insert"), catalogue, false, shift,
                               Target::Master{}));
    if (auto p = quick_load_button(catalogue)) pick = std::move(p);
    ImGui::End();
  }
};

TEST(PluginDrops, RowsDroppedOnZonesGiveRoleAndTarget) {
  using R = PluginLoadRole;
  struct Case {
    std::size_t row;
    const char* zone;
    bool shift;
    R role;
    Target target;
  };
  const Case cases[] = {
      {0, "inst", false, R::Effect, Target::Instrument{2}},
      {0, "inst", true, R::Instrument, Target::Instrument{2}},      // Shift makes an effect the generator
      {1, "inst", false, R::Instrument, Target::Instrument{2}},
      {1, "bus", false, R::Instrument, Target::Bus{7}},             // refused later by load_plugin
      {0, "bus", true, R::Effect, Target::Bus{7}},                  // Shift is not read
      {0, "detail", false, R::Effect, Target::Master{}},
  };
  ImGuiFixture ui;
  DropScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  for (const Case& c : cases) {
    scene.last.reset();
    // Positions are looked up again for each case from the items last drawn, and matches come in
    // drawing order, so the row number serves as the index.
    const ImVec2 grip = ui.find_items("##grip", "Catalogue").at(c.row).center();
    const auto zones = ui.find_items("##zone", "Zones");  // inst, bus, detail
    const std::size_t index = std::string(c.zone) == "inst" ? 0 : std::string(c.zone) == "bus" ? 1 : 2;
    const ImVec2 zone = zones.at(index).center();
    // Shift goes down before the drag and comes up only after the drop, so every frame of the drag
    // sees it held.
    if (c.shift) ui.key_down(GLFW_KEY_LEFT_SHIFT);
    ui.drag(grip, zone, draw, 6);
    if (c.shift) ui.key_up(GLFW_KEY_LEFT_SHIFT);
    // A further frame without a drop runs before the checks, so the result must also survive the
    // empty returns that follow a drop.
    ui.frame(draw);
    ASSERT_TRUE(scene.last.has_value()) << c.zone << " row " << c.row;
    EXPECT_EQ(scene.last->descriptor, scene.catalogue[c.row]);
    EXPECT_EQ(scene.last->role, c.role) << c.zone << " row " << c.row << " shift " << c.shift;
    EXPECT_EQ(scene.last->target, c.target);
  }
  // A drop that misses every zone loads nothing.
  scene.last.reset();
  // The point (550, 580) is still inside the Zones window, which spans 600 by 300 from (0, 300),
  // but lies near its lower right corner, away from the zones.
  ui.drag(ui.find_items("##grip", "Catalogue").at(0).center(), ImVec2(550, 580), draw, 6);
  ui.frame(draw);
  EXPECT_FALSE(scene.last);
}

TEST(PluginDrops, QuickLoadOffersInstOnlyForInstrumentCapablePlugins) {
  ImGuiFixture ui;
  DropScene scene;
  // The catalogue now has one entry of each category, which gives three FX buttons but only two
  // Inst buttons, for Synth and Both.
  scene.catalogue.push_back(fake("Both", PluginCategory::Both));
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("\xE2\x8A\x95", draw));
  ui.frame(draw);
  // The menu's buttons (the drop zones' hints read "FX" as well).
  auto in_menu = [&](const char* label) {
    // The menu is a window of its own, so an item whose root is neither scene window belongs to
    // it.
    std::vector<testing::ImGuiItem> out;
    for (const auto& item : ui.find_items(label)) {
      if (item.root_window != "Zones" && item.root_window != "Catalogue") out.push_back(item);
    }
    return out;
  };
  EXPECT_EQ(in_menu("FX").size(), 3u);
  EXPECT_EQ(in_menu("Inst").size(), 2u) << "an Effect-category plug-in offers only FX";
  // Verb has no Inst button, so the first one found is Synth's.
  const ImVec2 synth_inst = ui.find_items("Inst").at(0).center();
  ui.click_at(synth_inst, draw);
  ASSERT_TRUE(scene.pick);
  EXPECT_EQ(scene.pick->descriptor.name, "Synth");
  EXPECT_EQ(scene.pick->role, PluginLoadRole::Instrument);
  ui.frame(draw);
  EXPECT_TRUE(ui.find_items("Inst").empty()) << "a pick closes the menu";
}

// Holds what the panel needs from frame to frame. The panel raises the changed flag and nothing
// here lowers it, so tests clear it between steps. Members are destroyed in reverse order, so the
// panel and any scan it holds go before the hooks and the document.
struct ManagerScene {
  std::shared_ptr<core::Guarded<model::SequencerState>> doc =
      std::make_shared<core::Guarded<model::SequencerState>>(small_document());
  bool changed = false;
  PluginManagerHooks hooks;
  PluginManagerPanelState panel;
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(900, 500), ImGuiCond_Always);
    ImGui::Begin("Plugin Manager");
    draw_plugin_manager_panel(panel, &doc, changed, hooks);
    ImGui::End();
  }
  // Draws frames until `done` holds, at most `limit`; true when it held.
  template <class Done>
  bool frames_until(ImGuiFixture& ui, Done done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the first frame, so one that already holds draws nothing. The
    // time limit is checked only between frames and cannot interrupt a frame that blocks.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ui.frame([this] { draw(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

TEST(PluginManagerPanel, LoadsFollowTheSelectionAndBlacklistCounts) {
  ImGuiFixture ui;
  ManagerScene scene;
  scene.hooks.probe = real_probe();
  const model::PluginDescriptor d = testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"));
  // The hook stands in for a folder scan and fills the catalogue with a single known entry. The
  // change is marked after the list is written, as the scan test below does for its own entry.
  scene.hooks.rescan = [&](model::PluginManagerState& m) {
    m.descriptors = {d};
    model::mark_catalogue_changed(m);
  };
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  EXPECT_FALSE(ui.has_item("Load as Effect"));
  ASSERT_TRUE(ui.click("Scan / Rescan", draw));
  ASSERT_TRUE(scene.frames_until(ui, [&] { return !scene.panel.scanning(); }));
  // The new catalogue needs a drawn frame before its row and load buttons can be found.
  ui.frame(draw);
  ASSERT_EQ(scene.doc->lock()->plugin_manager.descriptors.size(), 1u);

  // No selection: an instrument load does nothing, an effect goes to the master.
  ASSERT_TRUE(ui.click("Load as Instrument", draw));
  EXPECT_FALSE(scene.changed);
  EXPECT_FALSE(scene.doc->lock()->instruments[0].plugin_instrument);
  ::testing::internal::CaptureStdout();
  // Capture starts right before the click, so the exact comparison covers this load's output
  // alone.
  ASSERT_TRUE(ui.click("Load as Effect", draw));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Loaded quorindel_test_plugins as plugin effect insert\n");
  EXPECT_TRUE(scene.changed);
  EXPECT_EQ(scene.doc->lock()->master_plugin_inserts.size(), 1u);

  // With a selection both go to that instrument.
  scene.changed = false;
  // The selection is an index, not an id: 0 picks Keys, whose id is 2, and the 5 used further down
  // lies past the one-entry list.
  scene.doc->lock()->selected_instrument = 0;
  ASSERT_TRUE(ui.click("Load as Effect", draw));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(ui.click("Load as Instrument", draw));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Loaded quorindel_test_plugins as plugin instrument source (MIDI-driven)\n");
  {
    // The block ends the lock before the next click, whose frames draw the panel on this same
    // thread with the same document.
    auto doc = scene.doc->lock();
    EXPECT_EQ(doc->instruments[0].plugin_inserts.size(), 1u);
    EXPECT_TRUE(doc->instruments[0].plugin_instrument);
    // Still one: the insert loaded before the selection was made. The selected load did not go to
    // the master as well.
    EXPECT_EQ(doc->master_plugin_inserts.size(), 1u);
  }
  // A selection past the list loads nothing.
  scene.changed = false;
  scene.doc->lock()->selected_instrument = 5;
  ASSERT_TRUE(ui.click("Load as Effect", draw));
  EXPECT_FALSE(scene.changed);

  // Blacklist twice: the id twice, the count by two; the row stays.
  ASSERT_TRUE(ui.click("Blacklist", draw));
  ui.frames(20, draw);
  ASSERT_TRUE(ui.click("Blacklist", draw));
  ui.frame(draw);
  EXPECT_EQ(scene.doc->lock()->plugin_manager.blacklist, (std::vector<std::string>{d.id, d.id}));
  EXPECT_TRUE(ui.has_item("Load as Effect"));
}

TEST(PluginManagerPanel, AScanRunsBesideTheFramesAndCancelKeepsTheCatalogue) {
  namespace fs = std::filesystem;
  using Clock = std::chrono::steady_clock;
  ImGuiFixture ui;
  ManagerScene scene;
  testing::TempDir t;
  fs::create_directories(t / "folder");
  // The good file has to be probed before the hanging one, so that done() reaches 1 and stays
  // there. The a- and b- prefixes give that order when files are taken by name.
  fs::copy_file(testing::test_clap("quorindel_test_plugins"), t / "folder/a-good.clap");
  fs::copy_file(testing::test_clap("quorindel_test_hangs"), t / "folder/b-hangs.clap");  // never returns
  // The scan is limited to the temporary folder, which is why the count below is exactly two. The
  // cache goes to its parent folder, outside the scanned one.
  scene.hooks.default_roots = std::vector<fs::path>{t / "folder"};
  scene.hooks.cache_folder = t.path();
  scene.hooks.probe = real_probe();
  const model::PluginDescriptor kept = fake("Kept", PluginCategory::Effect);
  std::uint64_t revision = 0;
  {
    auto doc = scene.doc->lock();
    doc->plugin_manager.descriptors = {kept};
    model::mark_catalogue_changed(doc->plugin_manager);
    // Read after the change is marked. Comparing it after the cancel reveals a catalogue that was
    // swapped for equal content, which comparing the descriptors alone would miss.
    revision = doc->plugin_manager.catalogue_revision;
  }
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("Scan / Rescan", draw));
  ASSERT_TRUE(scene.panel.scanning());
  ASSERT_TRUE(scene.frames_until(ui, [&] { return scene.panel.scan->done() == 1; }));
  EXPECT_EQ(scene.panel.scan->count(), 2u);

  // The second file's child hangs: frames keep coming, the catalogue stays.
  const auto start = Clock::now();
  int frames = 0;
  // The 5 ms sleep caps the loop at 200 frames a second. The floor of 30 leaves about 33 ms a
  // frame, enough for a slow machine, while a frame that waited on the child would fall far below
  // it.
  while (Clock::now() - start < std::chrono::seconds(1)) {
    ui.frame(draw);
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(frames, 30) << "about 150 a second when nothing blocks the frame";
  ASSERT_TRUE(scene.panel.scanning());
  EXPECT_FALSE(ui.has_item("Scan / Rescan"));
  EXPECT_EQ(scene.doc->lock()->plugin_manager.descriptors, std::vector{kept});

  // Cancel: the row is back at once, the child is killed and its thread ends.
  ASSERT_TRUE(ui.click("Cancel", draw));
  const auto cancelled_at = Clock::now();
  EXPECT_FALSE(scene.panel.scanning());
  // Cancel moves the scan to the stopping list instead of waiting for it. This must be checked
  // before another frame is drawn, since drawing removes scans that have finished.
  ASSERT_EQ(scene.panel.stopping.size(), 1u);
  // Waiting up to five seconds while allowing only one below separates a slow stop from one that
  // never ends.
  EXPECT_TRUE(scene.panel.stopping[0]->wait_finished(std::chrono::seconds(5)));
  EXPECT_LT(Clock::now() - cancelled_at, std::chrono::seconds(1));
  ui.frame(draw);
  EXPECT_TRUE(scene.panel.stopping.empty());
  EXPECT_TRUE(ui.has_item("Scan / Rescan"));
  {
    auto doc = scene.doc->lock();
    EXPECT_EQ(doc->plugin_manager.descriptors, std::vector{kept});
    EXPECT_EQ(doc->plugin_manager.catalogue_revision, revision);
  }
  EXPECT_FALSE(fs::exists(t / "plugin_cache.json"));

  // Without the hanging file a scan ends by itself and is swapped in.
  fs::remove(t / "folder/b-hangs.clap");
  ASSERT_TRUE(ui.click("Scan / Rescan", draw));
  ASSERT_TRUE(scene.frames_until(ui, [&] { return !scene.panel.scanning(); }));
  // A copy is taken so that the checks below run without holding the lock.
  const std::vector<model::PluginDescriptor> catalogue = scene.doc->lock()->plugin_manager.descriptors;
  // An empty catalogue would let the loop below pass without checking anything.
  ASSERT_FALSE(catalogue.empty());
  // Stored paths are canonical, so the expected one is resolved too; a temporary folder reached
  // through a symbolic link would otherwise compare unequal.
  for (const model::PluginDescriptor& d : catalogue) EXPECT_EQ(d.path, fs::canonical(t / "folder/a-good.clap").string());
  EXPECT_EQ(plugins::load_cache(t / "plugin_cache.json"), catalogue);
  EXPECT_TRUE(scene.panel.failures.empty());
}

}  // namespace
}  // namespace quorindel::ui::panels
