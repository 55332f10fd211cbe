// The asset browser on a temporary folder: what the scans list, selection by
// path across rescans, Shift+click, drags carrying the chosen files, and the
// request slots, through real headless frames.

#include <gtest/gtest.h>
#include <GLFW/glfw3.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.hpp"
#include "support/imgui_fixture.hpp"
#include "support/file_names.hpp"
#include "support/temp_dir.hpp"
#include "ui/panels/asset_browser.hpp"

namespace quorindel::ui::panels {
namespace {

namespace fs = std::filesystem;

using testing::name_without_text;

struct BrowserRig {
  testing::TempDir dir;
  AssetFolders folders;
  BrowserRig() {
    dir.write("assets/Kick.WAV", "");
    dir.write("assets/drums/snare.wav", "");
    dir.write("assets/notes.txt", "");
    dir.write("assets/tom.wav", "");
    dir.write("cwd/fallback.json", "{}");
    fs::create_directories(dir / "presets");
    folders = {fs::canonical(dir / "assets"), dir / "presets", dir / "cwd"};
  }
  fs::path asset(const char* relative) const { return fs::canonical(dir / "assets" / relative); }
};

TEST(AssetScans, ListsWavsInPathOrderAndPresetsWithFallback) {
  BrowserRig rig;
  AssetBrowser browser;
  browser.rescan(rig.folders);
  EXPECT_EQ(browser.samples(),
            (std::vector<fs::path>{rig.asset("Kick.WAV"), rig.asset("drums/snare.wav"), rig.asset("tom.wav")}));
  EXPECT_EQ(browser.presets(), std::vector<fs::path>{rig.dir / "cwd" / "fallback.json"});

  rig.dir.write("presets/b.json", "{}");
  rig.dir.write("presets/a.json", "{}");
  rig.dir.write("presets/Upper.JSON", "{}");
  EXPECT_EQ(scan_presets(rig.dir / "presets"),
            (std::vector<fs::path>{rig.dir / "presets" / "a.json", rig.dir / "presets" / "b.json"}));
  EXPECT_TRUE(scan_presets(rig.dir / "missing").empty());

  const std::string sixty(56, 'x');
  EXPECT_EQ(asset_row_label(sixty + ".wav", kSampleLabelChars), std::string(47, 'x') + "…");
  EXPECT_EQ(asset_row_label(sixty + ".wav", kPresetLabelChars), std::string(39, 'x') + "…");
  // Names are shown as UTF-8 text on every system; a name that is not valid
  // text shows as "?".
  EXPECT_EQ(asset_row_label(platform::path_from_utf8("/a/Caf\xC3\xA9 \xE3\x83\x89.wav"), kSampleLabelChars),
            "Caf\xC3\xA9 \xE3\x83\x89.wav");
  EXPECT_EQ(asset_row_label(fs::path("/a") / name_without_text(".wav"), kSampleLabelChars), "?");
}

TEST(AssetSelection, ClicksAndRescansKeepTheChosenFiles) {
  BrowserRig rig;
  AssetBrowser browser;
  browser.rescan(rig.folders);
  browser.click_sample(1, false);
  browser.click_sample(2, true);   // Shift adds
  EXPECT_EQ(browser.selected().size(), 2u);
  browser.click_sample(1, true);   // Shift on a selected one removes it
  EXPECT_EQ(browser.selected(), std::set<fs::path>{rig.asset("tom.wav")});
  browser.click_sample(0, false);  // a plain click leaves exactly that one
  EXPECT_EQ(browser.selected(), std::set<fs::path>{rig.asset("Kick.WAV")});

  browser.click_sample(2, true);
  // A file sorted before the selection appears: the same files stay chosen.
  rig.dir.write("assets/Aaa.wav", "");
  browser.rescan();
  EXPECT_EQ(browser.selected(), (std::set<fs::path>{rig.asset("Kick.WAV"), rig.asset("tom.wav")}));
  EXPECT_TRUE(browser.is_selected(1));
  EXPECT_FALSE(browser.is_selected(0));
  // Dragging a selected row carries the selection; another row only itself.
  EXPECT_EQ(browser.drag_paths(1), (std::vector<std::string>{rig.asset("Kick.WAV").string(),
                                                             rig.asset("tom.wav").string()}));
  EXPECT_EQ(browser.drag_paths(2), std::vector<std::string>{rig.asset("drums/snare.wav").string()});
  // A deleted file leaves the selection.
  fs::remove(rig.dir / "assets" / "tom.wav");
  browser.rescan();
  EXPECT_EQ(browser.selected(), std::set<fs::path>{rig.asset("Kick.WAV")});
}

struct PanelFrames {
  BrowserRig rig;
  AssetBrowser browser;
  widgets::SampleDragRegistry drags;
  AssetRequests requests;
  std::vector<std::string> dropped;
  testing::ImGuiFixture ui;
  testing::ImGuiFixture::Draw draw = [this] {
    requests = {};
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 700));
    ImGui::Begin("Assets");
    browser.draw(drags, requests);
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(700, 100));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    ImGui::Begin("Arrangement");
    ImGui::Button("Drop here", ImVec2(250, 250));
    if (ImGui::BeginDragDropTarget()) {
      if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(widgets::kSampleDragPayloadType)) {
        widgets::SampleDragPayload payload;
        std::memcpy(&payload, p->Data, sizeof payload);
        dropped = drags.take(payload);
      }
      ImGui::EndDragDropTarget();
    }
    ImGui::End();
  };
  PanelFrames() {
    browser.rescan(rig.folders);
    ui.frames(2, draw);
  }
};

TEST(AssetBrowserPanel, ShiftClickDragAndRequests) {
  PanelFrames f;
  ASSERT_TRUE(f.ui.click("Samples (assets/)", f.draw));
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("Kick.WAV", f.draw));
  f.ui.key_down(GLFW_KEY_LEFT_SHIFT);
  ASSERT_TRUE(f.ui.click("tom.wav", f.draw));
  f.ui.key_up(GLFW_KEY_LEFT_SHIFT);
  f.ui.frame(f.draw);
  EXPECT_TRUE(f.ui.has_item("Clear selection"));
  EXPECT_EQ(f.browser.selected().size(), 2u);

  // Drag the selected Kick row onto the drop zone: both chosen files arrive.
  const ImVec2 from = f.ui.item("Kick.WAV").center();
  const ImVec2 to = f.ui.item("Drop here", "Arrangement").center();
  f.ui.drag(from, to, f.draw, 6);
  f.ui.frame(f.draw);
  EXPECT_EQ(f.dropped, (std::vector<std::string>{f.rig.asset("Kick.WAV").string(), f.rig.asset("tom.wav").string()}));
  EXPECT_EQ(f.browser.selected().size(), 2u);  // a drag is not a click

  // The unselected snare row drags alone.
  f.dropped.clear();
  f.ui.drag(f.ui.item("snare.wav").center(), to, f.draw, 6);
  f.ui.frame(f.draw);
  EXPECT_EQ(f.dropped, std::vector<std::string>{f.rig.asset("drums/snare.wav").string()});

  // Row buttons fill the slots (the second row's buttons: ids under PushID).
  const auto imports = f.ui.find_items("Import");
  ASSERT_EQ(imports.size(), 3u);
  f.ui.click_at(imports[1].center(), f.draw);
  EXPECT_EQ(f.requests.import_sample, f.rig.asset("drums/snare.wav"));
  const auto edits = f.ui.find_items("Edit");
  f.ui.click_at(edits[2].center(), f.draw);
  EXPECT_EQ(f.requests.open_in_editor, f.rig.asset("tom.wav"));

  ASSERT_TRUE(f.ui.click("Presets (*.json)", f.draw));
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("Load", f.draw));
  EXPECT_EQ(f.requests.load_preset, f.rig.dir / "cwd" / "fallback.json");

  ASSERT_TRUE(f.ui.click("Clear selection", f.draw));
  f.ui.frame(f.draw);
  EXPECT_FALSE(f.ui.has_item("Clear selection"));
}

TEST(AssetBrowserPanel, RescanButtonAndEmptyHints) {
  PanelFrames f;
  f.rig.dir.write("assets/new.wav", "");
  ASSERT_TRUE(f.ui.click("Rescan", f.draw));
  f.ui.frame(f.draw);
  EXPECT_EQ(f.browser.samples().size(), 4u);

  AssetBrowser empty;
  empty.rescan({f.rig.dir / "none", f.rig.dir / "none", f.rig.dir / "none"});
  f.browser = std::move(empty);
  f.ui.frames(2, f.draw);
  ASSERT_TRUE(f.ui.click("Samples (assets/)", f.draw));
  f.ui.frame(f.draw);
  EXPECT_TRUE(f.ui.find_items("Import").empty());
}

}  // namespace
}  // namespace quorindel::ui::panels
