/*
 * Computes the sizes of the shell's regions and draws the resizable side panels and the toolbar
 * for floating views. In a frame, side_panel_area gives the space between the top strips and the
 * status strip, and each show_side_panel call cuts its panel off that area, so the order of calls
 * decides which panel lies nearer the screen edge. Panel widths and the floating state belong to
 * the caller and are updated through references.
 */
#include "ui/shell/layout.hpp"

// Sections: [Compact mode] [Side panel widths] [Workspace] [Side panels] [Floating views]

#include <algorithm>
#include <cmath>

namespace quorindel::ui::shell {

// [Compact mode] -----------------------------------------------------------------

bool is_compact(ImVec2 screen) { return screen.x < kCompactBelowWidth || screen.y < kCompactBelowHeight; }

bool is_compact() { return is_compact(ImGui::GetIO().DisplaySize); }

float piano_roll_canvas_height(ImVec2 screen) { return is_compact(screen) ? 280.0f : 340.0f; }

float piano_roll_canvas_height() { return piano_roll_canvas_height(ImGui::GetIO().DisplaySize); }

// [Side panel widths] ------------------------------------------------------------

namespace {

// fmax and fmin return the other operand when one is NaN, so a NaN value comes out as `low`
// instead of spreading into the layout.
float keep_within(float value, float low, float high) { return std::fmin(high, std::fmax(low, value)); }

}  // namespace

SidePanelWidths SidePanelWidths::left_sidebar(ImVec2 screen) {
  SidePanelWidths widths;
  widths.default_width = is_compact(screen) ? 200.0f : 240.0f;
  widths.min_width = 160.0f;
  // A screen 800 wide gives 224; from about 1072 upwards the cap of 300 holds.
  widths.max_width = keep_within(0.28f * screen.x, 180.0f, 300.0f);
  return widths;
}

SidePanelWidths SidePanelWidths::right_panel(ImVec2 screen, int open_panels, bool clamp_default) {
  // Counting at least one panel avoids a division by zero when none is open.
  const float n = static_cast<float>(std::max(open_panels, 1));
  SidePanelWidths widths;
  widths.default_width = keep_within(0.42f * screen.x / n, 180.0f, 360.0f);
  // This can lift the default above the maximum. With a width of 1280 and two panels the default
  // goes from 268.8 to 280 while max_width is 243.2, so clamp() has to limit the default as well.
  if (clamp_default) widths.default_width = std::clamp(widths.default_width, 280.0f, 360.0f);
  widths.min_width = 160.0f;
  widths.max_width = keep_within(0.38f * screen.x / n, 200.0f, 400.0f);
  return widths;
}

float SidePanelWidths::clamp(float width) const {
  // std::clamp requires low <= high, so the lower bound gives way if the maximum is the smaller of
  // the two.
  const float low = std::fmin(min_width, max_width);
  // NaN would pass through std::clamp unchanged, since its comparisons are all false; the default
  // width, held within the same bounds, takes its place.
  if (std::isnan(width)) return std::fmax(low, std::fmin(default_width, max_width));
  return std::clamp(width, low, max_width);
}

// [Workspace] --------------------------------------------------------------------

ImRect clamp_workspace_above_status(const ImRect& rect, float screen_bottom) {
  const float line = screen_bottom - kStatusStripHeight;
  // Half a pixel of overlap is tolerated, so rounding alone does not alter the rectangle.
  if (rect.Max.y <= line + 0.5f) return rect;
  ImRect clamped = rect;
  clamped.Max.y = line;
  return clamped;
}

// [Side panels] ------------------------------------------------------------------

namespace {

// The splitter's press and drag, hit-tested by hand: half the strip lies over
// the workspace, whose windows are in front of the panel, so it answers while
// the window under the pointer is the panel or one of the pinned layers
// beside it, never a floating window, popup or prompt. It adds no content
// (the panel gets no scrollbar from it). True while it is dragged.
bool splitter_dragged(const ImRect& grip) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID("##splitter");
  ImGui::ItemAdd(grip, id);
  const ImGuiWindow* under = g.HoveredWindow != nullptr ? g.HoveredWindow->RootWindow : nullptr;
  // The flag serves as the mark of a pinned layer. show_side_panel sets it on its own windows, so
  // a neighbouring panel under the pointer does not block the grip.
  const bool layer_under = under == nullptr || under == window->RootWindow ||
                           (under->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) != 0;
  // A press is accepted only while no other widget is active, so a drag begun elsewhere cannot
  // turn into a resize when it crosses the strip.
  const bool hovered = layer_under && grip.Contains(g.IO.MousePos) && (g.ActiveId == 0 || g.ActiveId == id);
  if (hovered && g.IO.MouseClicked[ImGuiMouseButton_Left]) ImGui::SetActiveID(id, window);
  // Release is checked without regard to hovering. The active ID keeps the drag going when the
  // pointer outruns the strip, and it must be given back here or other widgets would stay blocked.
  if (g.ActiveId == id && !g.IO.MouseDown[ImGuiMouseButton_Left]) ImGui::ClearActiveID();
  const bool active = g.ActiveId == id;
  if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  return active;
}

}  // namespace

SidePanelArea side_panel_area(ImVec2 screen) {
  const float top = kTransportStripHeight + kToolbarStripHeight;
  // On a screen too low for the strips the area collapses to zero height instead of turning upside
  // down.
  const float bottom = std::fmax(top, screen.y - kStatusStripHeight);
  return SidePanelArea{ImRect(ImVec2(0.0f, top), ImVec2(screen.x, bottom))};
}

void show_side_panel(const char* identity, PanelSide side, const SidePanelWidths& widths, float& width,
                     SidePanelArea& area, const std::function<void()>& content) {
  // Clamped again on each call, because the limits may have changed with the screen or the number
  // of panels since the width was stored.
  width = widths.clamp(width);
  const float available = std::fmax(area.free.GetWidth(), 0.0f);
  // Only the drawn width yields to a lack of space; the stored `width` is kept, so the panel grows
  // back when there is room.
  const float shown = std::fmin(width, available);
  const float left = side == PanelSide::Left ? area.free.Min.x : area.free.Max.x - shown;
  const ImVec2 pos(left, area.free.Min.y);
  const ImVec2 size(shown, area.free.GetHeight());
  if (side == PanelSide::Left) {
    area.free.Min.x += shown;
  } else {
    area.free.Max.x -= shown;
  }

  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  if (ImGui::Begin(identity, nullptr, kFlags)) {
    if (content) content();
  }
  // The splitter: a 6 px strip centred on the inner edge, drawn on the
  // panel's own draw list so it is not clipped by its content.
  constexpr float kGrip = 6.0f;
  const float edge = side == PanelSide::Left ? pos.x + shown : pos.x;
  const ImRect grip(ImVec2(edge - kGrip * 0.5f, pos.y), ImVec2(edge + kGrip * 0.5f, pos.y + size.y));
  // `false` replaces the current clip rectangle instead of intersecting with it; otherwise the
  // half of the strip outside the panel would be cut off.
  ImGui::PushClipRect(grip.Min, grip.Max, false);
  if (splitter_dragged(grip)) {
    const float delta = ImGui::GetIO().MouseDelta.x;
    // A right panel grows as the pointer moves left: a delta of -10 turns 300 into 310. The window
    // already has its size for this frame, so the change shows in the next one.
    width = widths.clamp(side == PanelSide::Left ? width + delta : width - delta);
  }
  ImGui::GetWindowDrawList()->AddLine(ImVec2(edge, pos.y), ImVec2(edge, pos.y + size.y),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::PopClipRect();
  ImGui::End();
}

// [Floating views] ---------------------------------------------------------------

namespace {

// The text goes through "%s" so that a percent sign in it is not read as a format.
bool small_button_with_hover(const char* label, const char* hover) {
  const bool clicked = ImGui::SmallButton(label);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
  return clicked;
}

}  // namespace

std::optional<DetachablePanels> detachable_toolbar(DetachablePanels& state, bool* mixer_docked_back) {
  // Cleared on each call, so true reports only the frame in which a floating mixer was docked.
  if (mixer_docked_back != nullptr) *mixer_docked_back = false;
  std::optional<DetachablePanels> request;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Float:");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Pop a panel into a floating window for multi-monitor layouts");
  ImGui::SameLine();
  if (small_button_with_hover("Mixer##float", "Float the mixer on a second monitor")) request = DetachablePanels::FloatMixer;
  ImGui::SameLine();
  if (small_button_with_hover("Piano Roll##float", "Float the piano roll / pattern editor")) {
    request = DetachablePanels::FloatPianoRoll;
  }
  ImGui::SameLine();
  if (small_button_with_hover("Editor##float", "Float the pattern editor panel")) request = DetachablePanels::FloatEditor;
  // Tests the state from before this frame's request, so the close button first appears in the
  // frame after a panel was floated.
  if (state != DetachablePanels::Docked) {
    ImGui::SameLine();
    if (small_button_with_hover("Close float##float", "Dock the floating panel back into the main window")) {
      // Must read `state` before the next line resets it.
      if (mixer_docked_back != nullptr) *mixer_docked_back = state == DetachablePanels::FloatMixer;
      state = DetachablePanels::Docked;
    }
  }
  if (request) {
    state = *request;
    if (mixer_docked_back != nullptr && *request != DetachablePanels::Docked) *mixer_docked_back = false;
  }
  return request;
}

}  // namespace quorindel::ui::shell
