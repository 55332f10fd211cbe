// The rhythm-tree view: layout measuring, the depth limit of "+ child", and
// a wide tree drawn in real headless frames.

#include <gtest/gtest.h>

#include "project/project_format.hpp"
#include "support/imgui_fixture.hpp"
#include "ui/editors/rhythm_tree_view.hpp"

namespace quorindel::ui::editors {
namespace {

TEST(RhythmTreeLayout, MeasuresSubtreesInPreOrder) {
  model::RhythmNode root;
  root.children.resize(2);
  root.children[0].children.resize(1);
  const std::vector<TreeNodeExtent> extents = measure_tree(root, TreeLayoutMetrics{});
  ASSERT_EQ(extents.size(), 4u);
  // A leaf: box 56 + spacing 4 + controls 19.
  EXPECT_FLOAT_EQ(extents[3].size.x, 200.0f);
  EXPECT_FLOAT_EQ(extents[3].size.y, 79.0f);
  EXPECT_EQ(extents[1].node_count, 2u);  // first child and its child
  EXPECT_FLOAT_EQ(extents[1].size.y, 79.0f + 4.0f + 79.0f);
  EXPECT_FLOAT_EQ(extents[0].size.x, 408.0f);
  EXPECT_FLOAT_EQ(extents[0].size.y, 79.0f + 4.0f + 162.0f);
  EXPECT_EQ(extents[0].node_count, 4u);
}

TEST(RhythmTreeLayout, ChildrenStopWhereTheProjectCanStillBeSaved) {
  const auto deepest = static_cast<std::uint32_t>(project::kMaxRhythmTreeDepth);
  EXPECT_TRUE(can_add_tree_child(0));
  EXPECT_TRUE(can_add_tree_child(deepest - 2));   // the child is the last level that fits
  EXPECT_FALSE(can_add_tree_child(deepest - 1));
  EXPECT_EQ(tree_line_colour(0), IM_COL32(48, 84, 132, 153));
  EXPECT_EQ(tree_depth_colour(4), IM_COL32(100, 200, 140, 255));
  EXPECT_EQ(RhythmTreeView::apply_tree_to_bars(model::RhythmNode{}, 0, 3).size(), 1u);
}

TEST(RhythmTreeViewFrames, WideTreeDrawsOnlyWhatIsVisible) {
  testing::ImGuiFixture ui(ImVec2(1200.0f, 800.0f));
  RhythmTreeView view;
  model::RhythmNode root;
  root.children.resize(4095);
  bool changed = false;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 800));
    ImGui::Begin("Trees", nullptr, ImGuiWindowFlags_HorizontalScrollbar);
    changed |= view.draw_head(root, 0);
    ImGui::End();
  };
  ui.frames(2, draw);
  const std::size_t shown = ui.find_items("+ child").size();
  EXPECT_GT(shown, 2u);
  EXPECT_LT(shown, 20u);
  // "+ child" on the root adds the 4,096th child.
  ui.click_at(ui.find_items("+ child").front().center(), draw);
  EXPECT_EQ(root.children.size(), 4096u);
  EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace quorindel::ui::editors
