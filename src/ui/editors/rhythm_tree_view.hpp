#pragma once
// The rhythm-tree view of the pattern editor: every head tree of a bar drawn
// as boxes (200 × 56 px each) with their children side by side below them,
// the tree tools row (copy, paste, presets, randomize) and the apply controls
// that rebuild a pattern's bars from one tree.
//
//   RhythmTreeView view;                      // seed 12345, 4 bars to apply
//   changed |= view.draw_tree_tools(bar.head_rhythms[0]);   // "Randomize" uses 12346 first
//   if (auto n = view.draw_apply_controls()) pattern.bars = RhythmTreeView::apply_tree_to_bars(tree, *n, 4);
//   draw_head_trees_section(bar, head_visible, view, changed);
//
// Layout is measured before drawing (measure_tree), so a subtree lying wholly
// outside the visible region takes its measured space without drawing a
// widget: a wide tree costs the frame what is on screen. "+ child" stops at
// the depth the project writer can still save.
//
// [SECTION] layout
// [SECTION] view state and tools

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/pattern.hpp"
#include "model/rhythm_tree.hpp"
#include "model/tree_tools.hpp"

namespace quorindel::ui::editors {

// [SECTION] layout ---------------------------------------------------------------

inline const ImVec2 kTreeNodeBoxSize{200.0f, 56.0f};

// Spacing and the height of one controls row, as the layout uses them.
struct TreeLayoutMetrics {
  ImVec2 spacing{8.0f, 4.0f};  // between items (ImGui's ItemSpacing)
  float controls_height = 19.0f;  // the "÷ / V / + child" row
};

// One node's measured subtree, in pre-order: its size and how many nodes the
// subtree holds (the node itself included).
struct TreeNodeExtent {
  ImVec2 size{0.0f, 0.0f};
  std::size_t node_count = 1;
};

// Pre-order extents of the tree under `root`. A node is max(200, children's
// widths + spacing between them) wide and box + spacing + controls (+ spacing
// + the tallest child) high. A leaf with the defaults: 200 × 79.
std::vector<TreeNodeExtent> measure_tree(const model::RhythmNode& root, const TreeLayoutMetrics& metrics);

// Whether a node at `depth` (0 = a head) may get a child: the child's level
// (depth + 2, a head being level 1) must stay within kMaxRhythmTreeDepth.
bool can_add_tree_child(std::uint32_t depth) noexcept;

// The depth colour (depth mod 3: blue, green, orange) and the connecting
// line's colour (all four channels × 0.6, rounded).
ImU32 tree_depth_colour(std::uint32_t depth) noexcept;
ImU32 tree_line_colour(std::uint32_t depth) noexcept;

// [SECTION] view state and tools -----------------------------------------------------

struct RhythmTreeView {
  model::TreeClipboard clipboard;
  std::uint64_t randomize_seed = 12345;  // incremented before each "Randomize"
  std::uint32_t apply_bar_count = 4;     // 1..64

  // "Copy tree", "Paste tree", "Presets", "Randomize"; true when the tree changed.
  bool draw_tree_tools(model::RhythmNode& tree);
  // "Apply tree to [n] bars [Apply]": n when "Apply" was clicked.
  std::optional<std::uint32_t> draw_apply_controls();
  // max(n, 1) bars without notes or tuning, each with a copy of `tree` as its
  // only head, `beats_per_bar` beats and note value 4.
  static std::vector<model::PatternBar> apply_tree_to_bars(const model::RhythmNode& tree, std::uint32_t n,
                                                           std::uint32_t beats_per_bar);
  // A framed group "Head {}" with the tree; true when it changed.
  bool draw_head(model::RhythmNode& head, std::size_t head_index);
  // One node and everything below it; true when anything changed.
  bool draw_node_visual(model::RhythmNode& node, std::uint32_t depth, std::size_t head_index);

 private:
  bool draw_node(model::RhythmNode& node, std::uint32_t depth, std::size_t head_index,
                 const std::vector<TreeNodeExtent>& extents, std::size_t& index);
  TreeLayoutMetrics metrics() const;
};

// "Rhythm Tree (visual):", "+ Add Head Rhythm", then every head with its
// display checkbox. Brings `head_visible` to the head count (new entries
// true) and sets `changed` when a tree changed.
void draw_head_trees_section(model::PatternBar& bar, std::vector<bool>& head_visible, RhythmTreeView& view,
                             bool& changed);

}  // namespace quorindel::ui::editors
