/*
 * Embeds a plug-in's editor view in a native child window and drives the timers and descriptor
 * watches it registers. attach ties the view to a frame object, which holds plain pointers to the
 * caller's window and to the editor's stored size, so the window must stay alive until detach.
 * Size changes come from two sides: the plug-in asks through the frame, the host through set_size.
 * Registered handlers run only inside run_loop_step, so it has to be called regularly. detach cuts
 * the links in reverse and also runs from the destructor.
 */
#include "plugins/vst3_editor.hpp"


#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "platform/fd_poll.hpp"
#include "plugins/vst3/implements.hpp"
#include "plugins/vst3_plugin.hpp"

namespace quorindel::plugins {

// The host side of an embedded view: resize requests and the Linux run loop.
// Plug-in code calls in here; nothing may escape back into it.
class Vst3PlugFrame final : public vst3::Implements<vst3::IPlugFrame, vst3::IRunLoop> {
 public:
  struct Timer {
    vst3::Ptr<vst3::ITimerHandler> handler;
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point next_due;
  };
  struct Watch {
    vst3::Ptr<vst3::IEventHandler> handler;
    int fd;
  };

  // Both pointers are borrowed. They are null until attach fills them and again after detach, so
  // resize_view tests each one.
  platform::NativeChildWindow* window = nullptr;
  vst3::ViewRect* size = nullptr;
  std::vector<Timer> timers;
  std::vector<Watch> watches;

  vst3::tresult resize_view(vst3::IPlugView* view, vst3::ViewRect* new_size) override {
    if (view == nullptr || new_size == nullptr) return vst3::kInvalidArgument;
    try {
      if (window != nullptr) {
        platform::NativeRect r = window->rect();
        // The lower bound is applied before the cast to unsigned: a width of -5 becomes 1 instead
        // of a huge number. The window keeps its position.
        r.width = static_cast<std::uint32_t>(std::max(new_size->width(), 1));
        r.height = static_cast<std::uint32_t>(std::max(new_size->height(), 1));
        window->set_rect(r);
      }
      if (size != nullptr) *size = *new_size;
      view->on_size(new_size);
      return vst3::kResultOk;
    } catch (...) {
      return vst3::kInternalError;
    }
  }

  vst3::tresult register_event_handler(vst3::IEventHandler* handler, vst3::FileDescriptor fd) override {
    if (handler == nullptr || fd < 0) return vst3::kInvalidArgument;
    try {
      // One handler may be registered for several descriptors; each call adds its own entry. The
      // descriptor itself is only stored, and nothing here closes it.
      watches.push_back({vst3::Ptr<vst3::IEventHandler>::share(handler), fd});
      return vst3::kResultOk;
    } catch (...) {
      return vst3::kOutOfMemory;
    }
  }
  vst3::tresult unregister_event_handler(vst3::IEventHandler* handler) override {
    const auto before = watches.size();
    // Drops every watch of this handler, whatever its descriptor. An unchanged count means it was
    // not registered, which is reported as an invalid argument.
    std::erase_if(watches, [&](const Watch& w) { return w.handler.get() == handler; });
    return watches.size() != before ? vst3::kResultOk : vst3::kInvalidArgument;
  }
  vst3::tresult register_timer(vst3::ITimerHandler* handler, vst3::TimerInterval milliseconds) override {
    if (handler == nullptr) return vst3::kInvalidArgument;
    try {
      // An interval of 0 becomes 1 ms. The first call is due one full period after registration,
      // not at once.
      const auto period = std::chrono::milliseconds(std::max<vst3::TimerInterval>(milliseconds, 1));
      timers.push_back({vst3::Ptr<vst3::ITimerHandler>::share(handler), period,
                        std::chrono::steady_clock::now() + period});
      return vst3::kResultOk;
    } catch (...) {
      return vst3::kOutOfMemory;
    }
  }
  vst3::tresult unregister_timer(vst3::ITimerHandler* handler) override {
    const auto before = timers.size();
    std::erase_if(timers, [&](const Timer& t) { return t.handler.get() == handler; });
    return timers.size() != before ? vst3::kResultOk : vst3::kInvalidArgument;
  }
};

core::Result<std::shared_ptr<Vst3EditorView>> Vst3EditorView::attach(Vst3Plugin& plugin,
                                                                      platform::NativeChildWindow& window) {
  vst3::IEditController* controller = plugin.controller();
  if (controller == nullptr) return core::Failure{"VST3 plugin has no editor"};
  vst3::FUnknown* made = controller->create_view(vst3::kViewTypeEditor);
  if (made == nullptr) return core::Failure{"VST3 plugin has no editor"};
  // The constructor is private, so std::make_shared cannot reach it. From here on, each early
  // return destroys self, and its destructor runs detach.
  std::shared_ptr<Vst3EditorView> self(new Vst3EditorView());
  // create_view hands out an IPlugView with one reference.
  self->view_ = vst3::Ptr<vst3::IPlugView>::adopt(static_cast<vst3::IPlugView*>(made));
  if (self->view_->is_platform_type_supported(vst3::kPlatformTypeNative) != vst3::kResultTrue) {
    return core::Failure{fmt::format("VST3 editor does not support {} embedding", vst3::kPlatformEmbeddingName)};
  }
  self->frame_ = vst3::make_object<Vst3PlugFrame>();
  self->frame_->window = &window;
  self->frame_->size = &self->size_;
  self->window_ = &window;
  // The frame is filled in and set before attached(), so a view that asks for a resize or
  // registers a timer during that call already finds it working.
  self->view_->set_frame(self->frame_.get());
  vst3::ViewRect wanted{};
  if (self->view_->get_size(&wanted) == vst3::kResultOk && wanted.width() > 0 && wanted.height() > 0) {
    self->size_ = wanted;
  }
  // The parent is the X11 window id (or the HWND) itself, passed as a pointer.
  void* parent = reinterpret_cast<void*>(window.handle());
  if (self->view_->attached(parent, vst3::kPlatformTypeNative) != vst3::kResultOk) {
    self->view_->set_frame(nullptr);
    return core::Failure{"VST3 editor refused to attach"};
  }
  // Set only after success: detach calls removed() just for a view that was really attached, and
  // set_size ignores the others.
  self->attached_ = true;
  window.show_children();
  return self;
}

Vst3EditorView::Vst3EditorView() = default;
Vst3EditorView::~Vst3EditorView() { detach(); }

// A second call returns at once because view_ is already empty. An exception from the plug-in
// skips the rest of the try block but not the cleanup after it.
void Vst3EditorView::detach() noexcept {
  if (!view_) return;
  try {
    if (attached_) view_->removed();
    view_->set_frame(nullptr);
  } catch (...) {
  }
  attached_ = false;
  if (frame_) {
    // The plug-in may still hold a reference to the frame, so it is emptied, not just released:
    // the handlers are let go, and a late resize_view no longer reaches the window or the size.
    frame_->timers.clear();
    frame_->watches.clear();
    frame_->window = nullptr;
    frame_->size = nullptr;
  }
  view_.reset();
  frame_.reset();
}

void Vst3EditorView::set_size(std::uint32_t width, std::uint32_t height) {
  if (!view_ || !attached_) return;
  // The cap keeps the cast to a signed value in range, for example 40000 becomes 32767.
  vst3::ViewRect r{0, 0, static_cast<vst3::int32>(std::min<std::uint32_t>(width, 32767)),
                   static_cast<vst3::int32>(std::min<std::uint32_t>(height, 32767))};
  if (r.right == size_.width() && r.bottom == size_.height()) return;
  if (view_->can_resize() != vst3::kResultTrue) return;
  // The view may change r in place. If 640x480 is constrained to 640x400, then 640x400 goes to
  // on_size and is stored when accepted; a refusal leaves the old size.
  view_->check_size_constraint(&r);
  if (view_->on_size(&r) == vst3::kResultOk) size_ = r;
}

void Vst3EditorView::run_loop_step() {
  if (!frame_) return;
  const auto now = std::chrono::steady_clock::now();
  // Handlers are collected first and called later, because a callback may register or unregister
  // and so change the frame's lists. The copied pointers keep each handler alive until its call.
  std::vector<vst3::Ptr<vst3::ITimerHandler>> due;
  for (auto& t : frame_->timers) {
    if (t.next_due <= now) {
      due.push_back(t.handler);
      // Counted from now, so missed periods are not made up: a 10 ms timer due at 100 but reached
      // at 135 fires once and is next due at 145.
      t.next_due = now + t.period;
    }
  }
  std::vector<Vst3PlugFrame::Watch> ready;
  for (const auto& w : frame_->watches) {
    const platform::FdEvents events = platform::poll_fd_now(w.fd, {.read = true});
    // An error also counts as ready, so the handler gets to see a failed descriptor.
    if (events.read || events.error) ready.push_back(w);
  }
  for (auto& h : due) h->on_timer();
  for (auto& w : ready) w.handler->on_fd_is_set(w.fd);
}

std::size_t Vst3EditorView::timer_count() const noexcept { return frame_ ? frame_->timers.size() : 0; }
std::size_t Vst3EditorView::fd_count() const noexcept { return frame_ ? frame_->watches.size() : 0; }

}  // namespace quorindel::plugins
