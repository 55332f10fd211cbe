#pragma once
// FrameInput: the frame's mouse-wheel events with the modifier keys that were
// held for each, which Dear ImGui 1.86 does not keep (it only sums the wheel
// into io.MouseWheel). A control can take the wheel events over its rectangle
// so that no enclosing scroll area scrolls with them.
//
//   // run loop, once: our GLFW scroll callback replaces ImGui's
//   FrameInput input;  input.attach(ImGui::GetIO());
//   glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) {
//     input.add_wheel(WheelEvent::lines(dx, dy, modifiers_of(w)));
//   });
//   // every frame, after the back end's NewFrame and before ImGui::NewFrame:
//   input.begin_frame(ImGui::GetIO());
//   // inside the frame, a control:
//   if (auto steps = take_wheel(area, /*want_ctrl_or_cmd=*/true)) zoom *= 1 + *steps * 0.1f;
//
// Withholding. ImGui applies the wheel to its windows inside NewFrame, before
// any control of the frame runs. So a control that takes wheel events
// registers its rectangle (claim / block); in the next frame begin_frame
// keeps every matching event — pointer inside a claimed rectangle, edges
// included, and the modifier state the claim asked for — out of
// io.MouseWheel. The event itself stays in the frame's list for the control
// to take. The first frame a control exists its wheel still reaches ImGui:
// a one-frame lag, accepted.
//
// Units. GLFW reports wheel lines. The frame's scroll delta (what scroll
// areas consume) is in points: one line is kWheelPointsPerLine points, the
// step ImGui 1.86 scrolls a window per line with our 15 px font (5 × font
// size). The wheel sums of take_wheel keep the unit scaling: points × 0.01,
// lines × 1, pages × 10.
//
// Sections: [Events] [FrameInput] [Wheel functions]

#include <imgui.h>
#include <imgui_internal.h>  // ImRect

#include <optional>
#include <vector>

namespace quorindel::ui::widgets {

// [Events] ---------------------------------------------------------------------

enum class WheelUnit : unsigned char { Points, Lines, Pages };

struct WheelModifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool command = false;  // the platform's Command/Super key

  bool ctrl_or_command() const { return ctrl || command; }
};

// One wheel movement. Positive y: away from the user (scroll up); positive x:
// to the right.
struct WheelEvent {
  float dx = 0.0f;
  float dy = 0.0f;
  WheelUnit unit = WheelUnit::Lines;
  WheelModifiers modifiers;

  static WheelEvent lines(double dx, double dy, WheelModifiers modifiers);
};

// ImGui points scrolled per wheel line (ImGui 1.86: 5 × the 15 px font).
inline constexpr float kWheelPointsPerLine = 75.0f;
// Points per page, for page-unit events in the frame's scroll delta.
inline constexpr float kWheelPointsPerPage = 10.0f * kWheelPointsPerLine;

// The event's deltas converted to points.
ImVec2 wheel_points(const WheelEvent& event);
// The event's vertical delta in the sum's scale: points × 0.01, lines × 1, pages × 10.
float wheel_steps(const WheelEvent& event);

// [FrameInput] -----------------------------------------------------------------

class FrameInput {
 public:
  // Which modifier state a claim withholds.
  enum class ClaimFilter : unsigned char { CtrlOrCommand, NoCtrlOrCommand, Any };

  // Makes this the FrameInput of `io`'s context (stored in io.UserData, which
  // nothing else of ours uses); detach() or the destructor undo it.
  void attach(ImGuiIO& io);
  void detach();
  ~FrameInput();

  // The FrameInput attached to the current ImGui context, or nullptr.
  static FrameInput* current();

  // Collects one event for the next begin_frame (GLFW callback, UI thread).
  void add_wheel(const WheelEvent& event) { pending_.push_back(event); }

  // Starts a frame: the collected events become the frame's list, the
  // pointer position is read from io.MousePos (none when ImGui marks it
  // invalid), the previous frame's claims decide what is withheld, and
  // io.MouseWheel / MouseWheelH get the rest, in lines. Call before
  // ImGui::NewFrame.
  void begin_frame(ImGuiIO& io);

  // ---- This frame.
  std::vector<WheelEvent>& events() { return events_; }
  const std::vector<WheelEvent>& events() const { return events_; }
  std::optional<ImVec2> pointer() const { return pointer_; }
  // Scroll delta of the events that were not withheld and are still in the
  // list, in points (positive y: up).
  ImVec2 scroll_delta() const { return scroll_delta_; }
  void set_scroll_delta(ImVec2 delta) { scroll_delta_ = delta; }

  // Withholds matching wheel events over `rect` from ImGui next frame.
  void claim(const ImRect& rect, ClaimFilter filter);

  // Sums (in wheel_steps) and removes this frame's events whose
  // Ctrl-or-Command state equals `want_ctrl_or_command`, when the pointer is
  // inside `rect` (edges included) or there is no pointer position. Their
  // share of the scroll delta goes with them.
  float take_matching(const ImRect& rect, bool want_ctrl_or_command);

  // A widget asked for another frame soon (a value moved under the wheel).
  void request_repaint() { repaint_requested_ = true; }
  // True when a repaint was asked for since the last call.
  bool take_repaint_request();

 private:
  struct Claim {
    ImRect rect;
    ClaimFilter filter;
  };
  bool withheld(const WheelEvent& event) const;

  ImGuiIO* io_ = nullptr;
  std::vector<WheelEvent> pending_;
  std::vector<WheelEvent> events_;
  std::vector<Claim> claims_;       // registered last frame, applied now
  std::vector<Claim> next_claims_;  // registered this frame
  std::optional<ImVec2> pointer_;
  ImVec2 scroll_delta_{0.0f, 0.0f};
  bool repaint_requested_ = false;
};

// [Wheel functions] ------------------------------------------------------------
// Both work on the current context's FrameInput; without one they read ImGui's
// own wheel (lines, with the frame's modifiers) and take nothing.

// Inactive: none, nothing touched. Otherwise takes out of the frame's list
// every wheel event whose Ctrl-or-Command state equals `want_ctrl_or_command`
// when the pointer lies inside `rect` (edges included) or there is no pointer
// position, and returns the sum of their vertical deltas (points × 0.01,
// lines × 1, pages × 10) when its magnitude exceeds 1e-6. The rectangle is
// claimed for the next frame while active, so ImGui does not scroll with it.
// 3 lines + 120 points with Ctrl, wanted on, pointer inside -> 4.2.
std::optional<float> wheel_delta_with_modifiers(const ImRect& rect, bool active, bool want_ctrl_or_command);

// Pointer inside `rect` (edges included): the frame's scroll delta becomes
// zero and every wheel event leaves the list, and the rectangle is claimed
// for all wheel input next frame. Otherwise nothing.
void block_parent_scroll_over_rect(const ImRect& rect);

}  // namespace quorindel::ui::widgets
