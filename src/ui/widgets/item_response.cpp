/*
 * Turns per-frame pointer state into press, drag and click results for a rectangle. interact_area
 * reserves the space and registers the item; item_response then loads the item's state from window
 * storage, samples ImGui's input and manages the active id. The transitions themselves happen in
 * advance_item_response, which works only on its arguments. The new state is stored at the end, so
 * a gesture continues only through calls with the same id and storage.
 */
#include "ui/widgets/item_response.hpp"

#include <imgui_internal.h>

#include <cmath>

namespace quorindel::ui::widgets {

ItemResponse advance_item_response(ItemResponseState& state, const PointerSample& sample) {
  ItemResponse response;
  response.hovered = sample.hovered;
  // While the position is unknown the pointer counts as standing still, so a running drag reports
  // a zero delta instead of jumping.
  const ImVec2 position = sample.position.value_or(state.last_position);
  if (sample.primary_pressed && sample.hovered && sample.position) {
    state.active = true;
    state.dragging = false;
    state.press_position = position;
    state.last_position = position;
    response.pressed = true;
  }
  if (state.active) {
    if (sample.primary_down) {
      if (!state.dragging) {
        const float dx = position.x - state.press_position.x;
        const float dy = position.y - state.press_position.y;
        // Strictly greater: with a threshold of 6, moving exactly 6 px is still a click.
        if (std::sqrt(dx * dx + dy * dy) > sample.drag_threshold) {
          state.dragging = true;
          response.drag_started = true;
        }
      }
      if (state.dragging) {
        response.dragged = true;
        // Measured from the previous frame, not from the press. Press at x = 10, move to 14, then
        // to 20: the drag starts at 20 with a delta of 6, not 10.
        response.drag_delta = ImVec2(position.x - state.last_position.x, position.y - state.last_position.y);
      }
    } else {
      // Movement in the release frame itself neither starts a drag nor yields a delta; only
      // earlier frames decide between click and drag.
      response.clicked = !state.dragging;
      response.drag_released = state.dragging;
      state.active = false;
      state.dragging = false;
    }
    response.press_position = state.press_position;
  }
  if (sample.secondary_released) {
    response.secondary_clicked = sample.hovered;
  }
  if (sample.position) {
    // Must follow the delta above, which needs the old position.
    state.last_position = *sample.position;
    // active is already false in the release frame, so the two release results keep the position
    // available even when the pointer has left the item.
    if (sample.hovered || state.active || response.clicked || response.drag_released) {
      response.interaction_position = sample.position;
    }
  }
  return response;
}

ItemResponse item_response(ImGuiID id, const ImVec2& min, const ImVec2& max) {
  ImGuiContext& g = *GImGui;
  ImGuiIO& io = g.IO;
  // The state lives in the current window's storage, under keys derived
  // from the item id.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID k_flags = ImHashStr("flags", 0, id);
  const ImGuiID k_px = ImHashStr("press_x", 0, id);
  const ImGuiID k_py = ImHashStr("press_y", 0, id);
  const ImGuiID k_lx = ImHashStr("last_x", 0, id);
  const ImGuiID k_ly = ImHashStr("last_y", 0, id);
  ItemResponseState state;
  // Bit 0 is active and bit 1 is dragging; an item with nothing stored reads 0 and starts idle.
  const int flags = storage->GetInt(k_flags, 0);
  state.active = (flags & 1) != 0;
  state.dragging = (flags & 2) != 0;
  state.press_position = ImVec2(storage->GetFloat(k_px), storage->GetFloat(k_py));
  state.last_position = ImVec2(storage->GetFloat(k_lx), storage->GetFloat(k_ly));

  const ImRect rect(min, max);
  const bool hovered = ImGui::ItemHoverable(rect, id);
  PointerSample sample;
  if (ImGui::IsMousePosValid(&io.MousePos)) sample.position = io.MousePos;
  sample.hovered = hovered;
  sample.primary_pressed = hovered && io.MouseClicked[ImGuiMouseButton_Left];
  // Not tied to hovering, so a drag goes on outside the rectangle.
  sample.primary_down = io.MouseDown[ImGuiMouseButton_Left];
  sample.primary_released = io.MouseReleased[ImGuiMouseButton_Left];
  sample.secondary_released = hovered && io.MouseReleased[ImGuiMouseButton_Right] &&
                              rect.Contains(io.MouseClickedPos[ImGuiMouseButton_Right]);
  sample.drag_threshold = io.MouseDragThreshold;
  if (sample.primary_pressed) {
    // Holding the active id keeps ImGui from treating the press as the start of a window move.
    ImGui::SetActiveID(id, g.CurrentWindow);
    ImGui::FocusWindow(g.CurrentWindow);
  }
  ItemResponse response = advance_item_response(state, sample);
  if (state.active && g.ActiveId == id && !io.MouseDown[ImGuiMouseButton_Left]) ImGui::ClearActiveID();
  // The release has just cleared state.active, so the id is given back in the same frame.
  if (!state.active && g.ActiveId == id) ImGui::ClearActiveID();
  if (state.active && g.ActiveId != id && g.ActiveId != 0) {
    // Something else took the pointer (a popup, say): the gesture ends.
    state = ItemResponseState{};
  }
  storage->SetInt(k_flags, (state.active ? 1 : 0) | (state.dragging ? 2 : 0));
  storage->SetFloat(k_px, state.press_position.x);
  storage->SetFloat(k_py, state.press_position.y);
  storage->SetFloat(k_lx, state.last_position.x);
  storage->SetFloat(k_ly, state.last_position.y);
  return response;
}

ItemResponse interact_area(const char* str_id, const ImVec2& size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(str_id);
  const ImVec2 min = window->DC.CursorPos;
  const ImVec2 max(min.x + size.x, min.y + size.y);
  const ImRect rect(min, max);
  // Advances the layout before the clipping test, so a clipped item still takes up its space.
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(rect, id)) return ItemResponse{};
  return item_response(id, min, max);
}

}  // namespace quorindel::ui::widgets
