/*
 * Splits each frame's wheel input between the controls that consume it and ImGui's own window
 * scrolling. Events and claims are both double-buffered: one side fills while a frame runs, and
 * begin_frame swaps them, so claims from one frame filter the events of the next. The wheel
 * functions reach the instance through io.UserData of the current context and pull events out of
 * the frame's list. scroll_delta_ starts as the sum of the unclaimed events and shrinks as
 * controls take them, whereas io.MouseWheel is written once in begin_frame and not adjusted
 * afterwards.
 */
#include "ui/widgets/frame_input.hpp"

// Sections: [Events] [FrameInput] [Wheel functions]

#include <cfloat>
#include <cmath>

namespace quorindel::ui::widgets {

// [Events] ---------------------------------------------------------------------

WheelEvent WheelEvent::lines(double dx, double dy, WheelModifiers modifiers) {
  return WheelEvent{static_cast<float>(dx), static_cast<float>(dy), WheelUnit::Lines, modifiers};
}

ImVec2 wheel_points(const WheelEvent& event) {
  float scale = 1.0f;
  switch (event.unit) {
    case WheelUnit::Points: scale = 1.0f; break;
    case WheelUnit::Lines: scale = kWheelPointsPerLine; break;
    case WheelUnit::Pages: scale = kWheelPointsPerPage; break;
  }
  return ImVec2(event.dx * scale, event.dy * scale);
}

float wheel_steps(const WheelEvent& event) {
  switch (event.unit) {
    case WheelUnit::Points: return event.dy * 0.01f;
    case WheelUnit::Lines: return event.dy;
    case WheelUnit::Pages: return event.dy * 10.0f;
  }
  return 0.0f;
}

// [FrameInput] -----------------------------------------------------------------

namespace {

bool contains_inclusive(const ImRect& rect, ImVec2 p) {
  return p.x >= rect.Min.x && p.y >= rect.Min.y && p.x <= rect.Max.x && p.y <= rect.Max.y;
}

bool pointer_matches(const std::optional<ImVec2>& pointer, const ImRect& rect) {
  return !pointer || contains_inclusive(rect, *pointer);
}

}  // namespace

void FrameInput::attach(ImGuiIO& io) {
  // Leaves any context attached earlier first, so that this object is not registered in two at
  // once.
  detach();
  io_ = &io;
  io.UserData = this;
}

void FrameInput::detach() {
  // A FrameInput attached to the same io later has overwritten UserData, and its registration must
  // survive. The io is dereferenced here, also from the destructor, so it has to outlive the
  // attachment.
  if (io_ != nullptr && io_->UserData == this) io_->UserData = nullptr;
  io_ = nullptr;
}

FrameInput::~FrameInput() { detach(); }

FrameInput* FrameInput::current() {
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  // The cast is unchecked: UserData must hold either null or a FrameInput.
  return static_cast<FrameInput*>(ImGui::GetIO().UserData);
}

bool FrameInput::withheld(const WheelEvent& event) const {
  if (!pointer_) return false;
  // Overlapping claims add up: one matching claim under the pointer is enough. claims_ and
  // pointer_ stay fixed after begin_frame's swap, so take_matching gets the same answer for an
  // event as begin_frame did.
  for (const Claim& claim : claims_) {
    if (!contains_inclusive(claim.rect, *pointer_)) continue;
    const bool ctrl = event.modifiers.ctrl_or_command();
    switch (claim.filter) {
      case ClaimFilter::Any: return true;
      case ClaimFilter::CtrlOrCommand:
        if (ctrl) return true;
        break;
      case ClaimFilter::NoCtrlOrCommand:
        if (!ctrl) return true;
        break;
    }
  }
  return false;
}

void FrameInput::begin_frame(ImGuiIO& io) {
  events_.swap(pending_);
  pending_.clear();
  claims_.swap(next_claims_);
  next_claims_.clear();
  pointer_.reset();
  if (io.MousePos.x > -FLT_MAX + 1.0f && io.MousePos.y > -FLT_MAX + 1.0f) pointer_ = io.MousePos;

  scroll_delta_ = ImVec2(0.0f, 0.0f);
  for (const WheelEvent& event : events_) {
    if (withheld(event)) continue;
    const ImVec2 points = wheel_points(event);
    scroll_delta_.x += points.x;
    scroll_delta_.y += points.y;
  }
  // Added rather than assigned, so wheel input already in io is kept. One page event is 750 points
  // and arrives here as 10 lines.
  io.MouseWheel += scroll_delta_.y / kWheelPointsPerLine;
  io.MouseWheelH += scroll_delta_.x / kWheelPointsPerLine;
}

void FrameInput::claim(const ImRect& rect, ClaimFilter filter) { next_claims_.push_back(Claim{rect, filter}); }

float FrameInput::take_matching(const ImRect& rect, bool want_ctrl_or_command) {
  float sum = 0.0f;
  if (!pointer_matches(pointer_, rect)) return sum;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events_.size(); ++i) {
    const WheelEvent& event = events_[i];
    if (event.modifiers.ctrl_or_command() == want_ctrl_or_command) {
      sum += wheel_steps(event);
      // Withheld events never entered the scroll delta, so subtracting them would push it the
      // wrong way.
      if (!withheld(event)) {
        const ImVec2 points = wheel_points(event);
        scroll_delta_.x -= points.x;
        scroll_delta_.y -= points.y;
      }
      continue;
    }
    // Compacts in place and keeps the order; kept never passes i, so no unread event is
    // overwritten.
    events_[kept++] = event;
  }
  events_.resize(kept);
  return sum;
}

bool FrameInput::take_repaint_request() {
  const bool requested = repaint_requested_;
  repaint_requested_ = false;
  return requested;
}

// [Wheel functions] ------------------------------------------------------------

std::optional<float> wheel_delta_with_modifiers(const ImRect& rect, bool active, bool want_ctrl_or_command) {
  if (!active) return std::nullopt;
  float sum = 0.0f;
  if (FrameInput* input = FrameInput::current()) {
    // Claimed even when the pointer is elsewhere, because it may be inside the rectangle by the
    // next frame.
    input->claim(rect, want_ctrl_or_command ? FrameInput::ClaimFilter::CtrlOrCommand
                                            : FrameInput::ClaimFilter::NoCtrlOrCommand);
    sum = input->take_matching(rect, want_ctrl_or_command);
  } else {
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl || io.KeySuper;
    const bool inside = !ImGui::IsMousePosValid() || contains_inclusive(rect, io.MousePos);
    if (ctrl == want_ctrl_or_command && inside) sum = io.MouseWheel;
  }
  // Events that cancel out, such as +1 and -1 line, give no value although they have left the
  // list.
  if (std::fabs(sum) > 1e-6f) return sum;
  return std::nullopt;
}

void block_parent_scroll_over_rect(const ImRect& rect) {
  FrameInput* input = FrameInput::current();
  if (input == nullptr) return;
  input->claim(rect, FrameInput::ClaimFilter::Any);
  if (!input->pointer() || !contains_inclusive(rect, *input->pointer())) return;
  // The list is emptied as well, so the delta can be zeroed outright instead of event by event.
  // io.MouseWheel keeps its value; ImGui is held off by the claim, from the next frame on.
  input->set_scroll_delta(ImVec2(0.0f, 0.0f));
  input->events().clear();
}

}  // namespace quorindel::ui::widgets
