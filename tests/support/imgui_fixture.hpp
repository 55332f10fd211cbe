#pragma once
// Headless Dear ImGui for GUI tests: a real ImGui context with our embedded
// fonts built into its atlas, no window and no GL context. A test draws with
// a callback, feeds mouse and keys through ImGuiIO across frames, finds items
// by their label and clicks them.
//
//   ImGuiFixture ui;
//   bool pressed = false;
//   auto draw = [&] {
//     ImGui::Begin("Panel");
//     if (ImGui::Button("Press me")) pressed = true;
//     ImGui::End();
//   };
//   ui.frames(2, draw);             // a new window lays itself out in two frames
//   EXPECT_TRUE(ui.click("Press me", draw));
//   EXPECT_TRUE(pressed);
//
// How items are found: Dear ImGui 1.86 (the Debian build) has no test-engine
// hooks, so GUI test executables link with `--wrap` on ImGui::ItemAdd (see
// tests/CMakeLists.txt). Every item ImGui adds during a fixture frame is then
// recorded with its id, rectangle, window and the id seed in force (the top
// of the window's id stack). A label matches an item when hashing the label
// with that seed gives the item's id — the same hash ImGui used — so labels are
// found inside PushID scopes too, and "##" / "###" suffixes work as in ImGui.
// Items whose id does not come from a label (ids from pointers or integers)
// are reached with click_at().
//
// Wheel input goes through the fixture's FrameInput (ui/widgets/frame_input.hpp),
// attached to its context, as the program's run loop feeds it: wheel() and
// wheel_event() queue events with the modifiers held, and each frame starts
// with FrameInput::begin_frame before ImGui::NewFrame.
//
// Sections: [Items] [Fixture]

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets/fonts.hpp"
#include "ui/widgets/frame_input.hpp"

namespace quorindel::testing {

// [Items] ---------------------------------------------------------------------

// One item ImGui added during the last frame.
struct ImGuiItem {
  ImGuiID id = 0;
  ImRect rect;              // screen pixels
  ImGuiID seed = 0;         // top of the id stack when the item was added
  std::string window;       // name of the window it was added to
  std::string root_window;  // its root window (differs inside child windows)
  bool visible = false;     // false when ImGui clipped it

  ImVec2 center() const { return rect.GetCenter(); }
};

// [Fixture] -------------------------------------------------------------------

class ImGuiFixture {
 public:
  using Draw = std::function<void()>;

  // A fresh context with the given screen size; frames advance 1/60 s. The
  // font atlas (regular, bold and mono DejaVu at the default size) is built
  // once per process and shared by every fixture.
  explicit ImGuiFixture(ImVec2 display_size = ImVec2(1280.0f, 800.0f));
  ~ImGuiFixture();
  ImGuiFixture(const ImGuiFixture&) = delete;
  ImGuiFixture& operator=(const ImGuiFixture&) = delete;

  ImGuiContext& context() const { return *context_; }
  ImGuiIO& io() const { return context_->IO; }
  const ui::widgets::FontSet& fonts() const;
  int frame_count() const { return frame_count_; }

  // ---- Frames. Each runs NewFrame, `draw`, Render with the input set so far;
  // the items it added replace those of the previous frame. When `draw`
  // throws, the frame is closed (unbalanced Begin/End recovered) and the
  // exception goes on.
  void frame(const Draw& draw);
  void frames(int count, const Draw& draw);

  // ---- Input, seen by the next frame.
  void move_mouse(ImVec2 position);
  void mouse_down(ImGuiMouseButton button = ImGuiMouseButton_Left);
  void mouse_up(ImGuiMouseButton button = ImGuiMouseButton_Left);
  // Wheel lines for the next frame only (positive: away from the user /
  // right), carrying the modifier keys held now (key_down).
  void wheel(float vertical, float horizontal = 0.0f);
  // One wheel event of any unit with explicit modifiers, for the next frame.
  void wheel_event(float vertical, ui::widgets::WheelUnit unit, ui::widgets::WheelModifiers modifiers);
  ui::widgets::FrameInput& frame_input() { return frame_input_; }
  // Keys are GLFW key codes, mapped to ImGui exactly as the GLFW back end does,
  // so ImGui::IsKeyPressed(GLFW_KEY_Q) and ImGuiKey_ lookups both work.
  // Holding a Control/Shift/Alt/Super key sets the matching io.Key* modifier.
  void key_down(int glfw_key);
  void key_up(int glfw_key);
  // Characters for the next frame (text fields).
  void type_text(std::string_view utf8);

  // ---- Items of the last frame. `window` (optional) must equal the item's
  // window or root window name.
  const std::vector<ImGuiItem>& items() const { return items_; }
  std::vector<ImGuiItem> find_items(std::string_view label, std::string_view window = {}) const;
  bool has_item(std::string_view label, std::string_view window = {}) const;
  // The one visible item with this label; throws std::runtime_error naming the
  // label when there is none or more than one.
  ImGuiItem item(std::string_view label, std::string_view window = {}) const;
  // Id of the item under the mouse in the last frame (0 when none).
  ImGuiID hovered_id() const { return context_->HoveredId; }

  // ---- Gestures, over several frames of `draw`. The mouse moves onto the
  // item's centre (following it for up to five frames while the layout
  // settles and until ImGui reports it hovered), the button goes down for one
  // frame and up the next, so a widget that acts on release returns true in
  // the last frame. Returns whether the item was under the mouse (ImGui's
  // hovered id) when the button went down; false means something covered it,
  // it is disabled, or it never takes the hover (plain text, say).
  bool click(std::string_view label, const Draw& draw, ImGuiMouseButton button = ImGuiMouseButton_Left,
             std::string_view window = {});
  void click_at(ImVec2 position, const Draw& draw, ImGuiMouseButton button = ImGuiMouseButton_Left);
  // Press at `from`, move to `to` in `steps` equal moves (one frame each),
  // release: a press-move-release drag. ImGui sees the press in one frame,
  // every move in its own frame and the release in the last.
  void drag(ImVec2 from, ImVec2 to, const Draw& draw, int steps = 1,
            ImGuiMouseButton button = ImGuiMouseButton_Left);
  // The same from the centre of the item with this label, by `delta`.
  void drag_item(std::string_view label, ImVec2 delta, const Draw& draw, int steps = 1,
                 std::string_view window = {});
  // Key down for one frame, up the next; `modifiers` (GLFW key codes such as
  // GLFW_KEY_LEFT_CONTROL) are held around it.
  void press_key(int glfw_key, const Draw& draw, std::initializer_list<int> modifiers = {});

  // Called by the ItemAdd wrapper for the fixture whose frame is running.
  void record_item(const ImGuiItem& item) { items_.push_back(item); }

 private:
  void update_modifiers();

  ImGuiContext* context_ = nullptr;
  ui::widgets::FrameInput frame_input_;
  std::vector<ImGuiItem> items_;
  int frame_count_ = 0;
};

}  // namespace quorindel::testing
