#pragma once
// One item response for every editor: press, drag start, drag delta, press
// position, clicks and secondary clicks of an interactive rectangle.
//
// A drag starts only once the pointer has moved more than the drag threshold
// (ImGui's io.MouseDragThreshold, 6 px by default) from where the button went
// down, so a plain click never moves anything: press at (10, 10), release at
// (12, 11) -> clicked, never dragged; press at (10, 10), move to (20, 10) ->
// drag_started in that frame, drag_delta (10, 0), press_position (10, 10).
//
// The behaviour (advance_item_response) is a plain state machine fed one
// pointer sample per frame; item_response() feeds it from ImGui.

#include <imgui.h>

#include <optional>

namespace quorindel::ui::widgets {

// What the item saw of the pointer this frame.
struct PointerSample {
  std::optional<ImVec2> position;  // pointer position, none when unknown
  bool hovered = false;            // the pointer is over the item (and nothing covers it)
  bool primary_pressed = false;    // the primary button went down this frame
  bool primary_down = false;       // the primary button is held
  bool primary_released = false;   // the primary button went up this frame
  bool secondary_released = false; // the secondary button went up this frame (after a press on the item)
  float drag_threshold = 6.0f;     // px from the press before a drag starts
};

// Kept between frames for one item.
struct ItemResponseState {
  bool active = false;    // pressed on this item, button still held
  bool dragging = false;  // active and past the threshold
  ImVec2 press_position{0.0f, 0.0f};
  ImVec2 last_position{0.0f, 0.0f};
};

struct ItemResponse {
  bool hovered = false;
  bool pressed = false;           // the primary button went down on the item this frame
  bool drag_started = false;      // the press just passed the threshold
  bool dragged = false;           // a drag is in progress (including its first frame)
  bool drag_released = false;     // a drag ended this frame
  bool clicked = false;           // primary press and release without a drag
  bool secondary_clicked = false; // secondary press and release on the item
  ImVec2 drag_delta{0.0f, 0.0f};  // pointer movement this frame while dragged
  ImVec2 press_position{0.0f, 0.0f};           // where the primary button went down
  std::optional<ImVec2> interaction_position;  // the pointer while hovered or active
};

// Advances `state` by one frame.
ItemResponse advance_item_response(ItemResponseState& state, const PointerSample& sample);

// The response of an item already added with ImGui::ItemAdd (or a button
// behaviour) under `id`, covering `rect`; the state lives in the current
// window's storage under `id`. Call once per frame for the item.
ItemResponse item_response(ImGuiID id, const ImVec2& min, const ImVec2& max);

// An invisible item of `size` at the cursor with the response above.
ItemResponse interact_area(const char* str_id, const ImVec2& size);

}  // namespace quorindel::ui::widgets
