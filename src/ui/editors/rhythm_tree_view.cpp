// The rhythm-tree view: measuring, node boxes, tools and the head section.
//
// [SECTION] layout
// [SECTION] nodes
// [SECTION] tools
// [SECTION] head section

#include "ui/editors/rhythm_tree_view.hpp"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "project/project_format.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::editors {

// [SECTION] layout ---------------------------------------------------------------

namespace {

// Draws rhythm trees as nested boxes with controls that edit the nodes in place. measure_tree
// lists one extent per node, parents before children, and draw_node walks the same order with a
// shared index, so both walks must visit children alike. Sizes known beforehand let a subtree
// outside the clip rectangle be replaced by blank space. draw_head_trees_section reaches the nodes
// through draw_head and draw_node_visual, and edits travel back up as a changed flag. The tools
// replace or alter a whole tree at once.
ImVec2 measure_into(const model::RhythmNode& node, const TreeLayoutMetrics& m, std::vector<TreeNodeExtent>& out) {
  const std::size_t index = out.size();
  // The slot is taken before the recursion so that the parent precedes its descendants. It is
  // addressed by index later, because the children's own emplace_back calls can reallocate the
  // vector.
  out.emplace_back();
  float children_width = 0.0f;
  float children_height = 0.0f;
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const ImVec2 child = measure_into(node.children[i], m, out);
    // Spacing goes between children only: three children 200 wide with spacing 8 need 616.
    children_width += child.x + (i > 0 ? m.spacing.x : 0.0f);
    children_height = std::fmax(children_height, child.y);
  }
  float height = kTreeNodeBoxSize.y + m.spacing.y + m.controls_height;
  // A leaf reserves no gap below its controls row; a parent adds one gap and its tallest child.
  if (!node.children.empty()) height += m.spacing.y + children_height;
  out[index].size = ImVec2(std::fmax(kTreeNodeBoxSize.x, children_width), height);
  // Counts the node itself plus all descendants: 1 for a leaf, 3 for a parent of two leaves.
  // draw_node uses it to jump over a subtree.
  out[index].node_count = out.size() - index;
  return out[index].size;
}

ImU32 scaled_colour(ImU32 colour, float factor) {
  auto channel = [&](int shift) {
    // The factor must stay within 0..1, since a result above 255 would spill into the neighbouring
    // channel's bits.
    return static_cast<ImU32>(std::lround(static_cast<float>((colour >> shift) & 0xFFu) * factor));
  };
  return IM_COL32(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT),
                  channel(IM_COL32_A_SHIFT));
}

void tooltip(const char* text) {
  // Tests the item submitted last, so the call has to follow its widget directly. The "%s" keeps
  // percent signs in the text literal.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

}  // namespace

std::vector<TreeNodeExtent> measure_tree(const model::RhythmNode& root, const TreeLayoutMetrics& metrics) {
  std::vector<TreeNodeExtent> out;
  measure_into(root, metrics, out);
  return out;
}

bool can_add_tree_child(std::uint32_t depth) noexcept {
  // Depth counts from 0, so a child of a node at depth d makes a tree of d + 2 levels. With a
  // limit of 8, depth 6 may still add a child and depth 7 may not.
  return static_cast<std::size_t>(depth) + 2 <= project::kMaxRhythmTreeDepth;
}

ImU32 tree_depth_colour(std::uint32_t depth) noexcept {
  // The colours repeat every three levels, so depth 4 looks like depth 1.
  switch (depth % 3) {
    case 0: return IM_COL32(80, 140, 220, 255);
    case 1: return IM_COL32(100, 200, 140, 255);
    default: return IM_COL32(220, 140, 100, 255);
  }
}

// Alpha is scaled along with the colour: depth 0 gives 48, 84, 132 with alpha 153.
ImU32 tree_line_colour(std::uint32_t depth) noexcept { return scaled_colour(tree_depth_colour(depth), 0.6f); }

TreeLayoutMetrics RhythmTreeView::metrics() const {
  TreeLayoutMetrics m;
  m.spacing = ImGui::GetStyle().ItemSpacing;
  m.controls_height = ImGui::GetFrameHeight();
  return m;
}

// [SECTION] nodes ------------------------------------------------------------------

bool RhythmTreeView::draw_node_visual(model::RhythmNode& node, std::uint32_t depth, std::size_t head_index) {
  // Measured anew on each call with the index at 0, so it serves a head as well as a child that
  // has no extents yet.
  const std::vector<TreeNodeExtent> extents = measure_tree(node, metrics());
  std::size_t index = 0;
  return draw_node(node, depth, head_index, extents, index);
}

// On entry index names this node's extent; on return it names the one after its last descendant,
// whether the subtree was drawn or skipped.
bool RhythmTreeView::draw_node(model::RhythmNode& node, std::uint32_t depth, std::size_t head_index,
                               const std::vector<TreeNodeExtent>& extents, std::size_t& index) {
  const TreeNodeExtent extent = extents[index];
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = window->DC.CursorPos;
  // Wholly outside the visible region: only its space.
  const ImRect subtree(origin, ImVec2(origin.x + extent.size.x, origin.y + extent.size.y));
  if (!subtree.Overlaps(window->ClipRect)) {
    ImGui::Dummy(extent.size);
    // Without this jump the next sibling would read the extent of one of the skipped descendants.
    index += extent.node_count;
    return false;
  }
  // From here index names the first child's extent, if there is one.
  ++index;
  bool changed = false;
  ImGui::BeginGroup();
  const ImVec2 box_min = origin;
  const ImVec2 box_max(box_min.x + kTreeNodeBoxSize.x, box_min.y + kTreeNodeBoxSize.y);
  ImGui::Dummy(kTreeNodeBoxSize);
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled(box_min, box_max, IM_COL32(28, 32, 40, 255), 6.0f);
  painter.AddRect(box_min, box_max, tree_depth_colour(depth), 6.0f, 0, 2.0f);
  ImFont* font = widgets::TextStyle::body().font();
  const std::string divisions = fmt::format("÷{}", node.divisions);
  painter.AddText(font, 14.0f, ImVec2(box_min.x + 8.0f, box_min.y + 6.0f), IM_COL32(255, 255, 255, 255),
                  divisions.c_str());
  const std::string where = fmt::format("H{} d{}", head_index + 1, depth);
  painter.AddText(font, 11.0f, ImVec2(box_min.x + 8.0f, box_min.y + 24.0f), IM_COL32(160, 160, 160, 255),
                  where.c_str());

  // Controls row, 200 px wide.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float button_width = ImGui::CalcTextSize("+ child").x + ImGui::GetStyle().FramePadding.x * 2.0f;
  // The space left beside the button, gaps and label is split between two fields, at least 40 px
  // each. For a box of 200, button 60, spacing 8 and label 8, each gets (200 - 60 - 24 - 8) / 2 =
  // 54.
  const float value_width = std::fmax(40.0f, (kTreeNodeBoxSize.x - button_width - 3.0f * spacing -
                                              ImGui::CalcTextSize("V").x) * 0.5f);
  static constexpr std::uint32_t kMinDivisions = 1;
  static constexpr std::uint32_t kMaxDivisions = 64;
  ImGui::SetNextItemWidth(value_width);
  // AlwaysClamp also holds typed values to 1..64, so this control cannot enter 0.
  changed |= ImGui::DragScalar("##divisions", ImGuiDataType_U32, &node.divisions, 0.25f, &kMinDivisions,
                               &kMaxDivisions, "÷%u", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(value_width);
  changed |= ImGui::SliderFloat("V", &node.volume, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  const bool room = can_add_tree_child(depth);
  ImGui::BeginDisabled(!room);
  bool added_child = false;
  if (ImGui::SmallButton("+ child")) {
    // Growing this vector can move the node's children but not the node itself, and no child is
    // being drawn yet, so the reference stays valid.
    node.children.emplace_back();
    added_child = changed = true;
  }
  ImGui::EndDisabled();

  // Children, side by side, each with its own descendants below it.
  if (!node.children.empty()) {
    const ImVec2 from((box_min.x + box_max.x) * 0.5f, box_max.y);
    // Extents of children were measured before any "+ child" of this frame.
    const std::size_t measured_children = node.children.size() - (added_child ? 1 : 0);
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      const ImVec2 column = window->DC.CursorPos;
      // Siblings use the same widget labels, so the child's position has to be part of their IDs.
      ImGui::PushID(static_cast<int>(i));
      if (i < measured_children) {
        // Must be read before draw_node moves index on to the next sibling.
        const float column_width = extents[index].size.x;
        painter.AddLine(from, ImVec2(column.x + column_width * 0.5f, column.y), tree_line_colour(depth), 1.0f);
        ImGui::BeginGroup();
        changed |= draw_node(node.children[i], depth + 1, head_index, extents, index);
        ImGui::EndGroup();
      } else {
        painter.AddLine(from, ImVec2(column.x + kTreeNodeBoxSize.x * 0.5f, column.y), tree_line_colour(depth), 1.0f);
        ImGui::BeginGroup();
        // Measures the new child separately and leaves the shared index alone, which keeps later
        // nodes matched to their extents.
        changed |= draw_node_visual(node.children[i], depth + 1, head_index);
        ImGui::EndGroup();
      }
      ImGui::PopID();
    }
  }
  ImGui::EndGroup();
  return changed;
}

bool RhythmTreeView::draw_head(model::RhythmNode& head, std::size_t head_index) {
  ImGui::PushID(static_cast<int>(head_index));
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  ImGui::SetCursorScreenPos(ImVec2(start.x + padding.x, start.y + padding.y));
  ImGui::BeginGroup();
  widgets::styled_text(widgets::TextStyle{widgets::TextStyle::Face::Bold, 15.0f}, fmt::format("Head {}", head_index + 1));
  const bool changed = draw_node_visual(head, 0, head_index);
  ImGui::EndGroup();
  const ImVec2 group_max = ImGui::GetItemRectMax();
  // The frame's size is known only once the group has ended. As an outline drawn last, it does not
  // cover the content.
  ImGui::GetWindowDrawList()->AddRect(start, ImVec2(group_max.x + padding.x, group_max.y + padding.y),
                                      ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding);
  // Reserves the bottom padding that the frame extends below the group.
  ImGui::Dummy(ImVec2(0.0f, padding.y));
  ImGui::PopID();
  return changed;
}

// [SECTION] tools --------------------------------------------------------------------

bool RhythmTreeView::draw_tree_tools(model::RhythmNode& tree) {
  bool changed = false;
  // Copying leaves the tree as it is, so unlike pasting it does not touch changed.
  if (ImGui::Button("Copy tree")) clipboard.copy(tree);
  ImGui::SameLine();
  if (ImGui::Button("Paste tree")) changed |= clipboard.paste_into(tree);
  ImGui::SameLine();
  if (ImGui::Button("Presets")) ImGui::OpenPopup("tree_presets");
  if (ImGui::BeginPopup("tree_presets")) {
    for (const model::TreePreset& preset : model::default_presets()) {
      if (ImGui::Button(preset.name.c_str())) {
        tree = preset.root;
        changed = true;
        // A plain button does not close its popup by itself.
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Randomize")) {
    // The counter lives in the view, so successive presses pass different seeds.
    randomize_seed += 1;  // unsigned: wraps
    model::randomize_tree(tree, randomize_seed, 3);
    changed = true;
  }
  tooltip("Randomize divisions/volume");
  return changed;
}

// Returns a count only in the frame of the click; replacing the bars is left to the caller. The
// number being edited stays in the view between frames.
std::optional<std::uint32_t> RhythmTreeView::draw_apply_controls() {
  std::optional<std::uint32_t> result;
  ImGui::TextUnformatted("Apply tree to");
  ImGui::SameLine();
  static constexpr std::uint32_t kMin = 1;
  static constexpr std::uint32_t kMax = 64;
  ImGui::SetNextItemWidth(60.0f);
  ImGui::DragScalar("##apply_bar_count", ImGuiDataType_U32, &apply_bar_count, 0.25f, &kMin, &kMax, "%u",
                    ImGuiSliderFlags_AlwaysClamp);
  ImGui::SameLine();
  ImGui::TextUnformatted("bars");
  ImGui::SameLine();
  if (ImGui::Button("Apply")) result = apply_bar_count;
  tooltip("Replace pattern bars with N bars using Head 1 tree");
  return result;
}

std::vector<model::PatternBar> RhythmTreeView::apply_tree_to_bars(const model::RhythmNode& tree, std::uint32_t n,
                                                                  std::uint32_t beats_per_bar) {
  model::PatternBar bar;
  bar.head_rhythms.push_back(tree);
  bar.time_signature = model::TimeSignature{beats_per_bar, 4};
  // A count of 0 still yields one bar. With n = 4 and 3 beats the result is four equal bars in
  // 3/4, each with the tree as its only head.
  return std::vector<model::PatternBar>(std::max<std::uint32_t>(n, 1), bar);
}

// [SECTION] head section -----------------------------------------------------------------

void draw_head_trees_section(model::PatternBar& bar, std::vector<bool>& head_visible, RhythmTreeView& view,
                             bool& changed) {
  ImGui::TextUnformatted("Rhythm Tree (visual):");
  if (ImGui::Button("+ Add Head Rhythm")) {
    bar.head_rhythms.emplace_back();
    head_visible.push_back(true);
    changed = true;
  }
  // Keeps one flag per head even if the list changed elsewhere: added heads start as true, surplus
  // flags are dropped.
  head_visible.resize(bar.head_rhythms.size(), true);
  for (std::size_t n = 0; n < bar.head_rhythms.size(); ++n) {
    ImGui::PushID(static_cast<int>(n));
    // std::vector<bool> packs its bits and has no bool to point at, so the checkbox edits a local
    // that is written back.
    bool shown = head_visible[n];
    if (ImGui::Checkbox("##head_visible", &shown)) head_visible[n] = shown;
    ImGui::SameLine();
    ImGui::TextUnformatted(fmt::format("Head {}", n + 1).c_str());
    ImGui::PopID();
    if (view.draw_head(bar.head_rhythms[n], n)) changed = true;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
  }
}

}  // namespace quorindel::ui::editors
