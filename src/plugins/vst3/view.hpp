#pragma once
// Our declarations of the VST3 editor interfaces: the plug-in's view
// (IPlugView, made by IEditController::create_view("editor")), the host's
// frame around it (IPlugFrame) and, on Linux, the host's run loop
// (IRunLoop, found by the plug-in through the frame's query_interface) with
// the plug-in's handlers for file descriptors and timers.
//
// On Linux a view is embedded with the platform type "X11EmbedWindowID": the
// parent passed to attached() is the X11 window id itself, cast to a pointer.
//
//   auto* view = static_cast<IPlugView*>(controller->create_view(kViewTypeEditor));
//   view->set_frame(frame);                     // our IPlugFrame + IRunLoop
//   view->attached(reinterpret_cast<void*>(x11_window), kPlatformTypeX11EmbedWindowID);
//   ... view->on_size(&rect) ...
//   view->removed();  view->set_frame(nullptr);  view->release();

#include "plugins/vst3/controller.hpp"

namespace quorindel::plugins::vst3 {

inline constexpr char kViewTypeEditor[] = "editor";
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";
inline constexpr char kPlatformTypeHWND[] = "HWND";
// The platform type editors embed with here, and its name in messages.
#ifdef _WIN32
inline constexpr const char* kPlatformTypeNative = kPlatformTypeHWND;
inline constexpr const char* kPlatformEmbeddingName = "HWND";
#else
inline constexpr const char* kPlatformTypeNative = kPlatformTypeX11EmbedWindowID;
inline constexpr const char* kPlatformEmbeddingName = "X11";
#endif

// A rectangle in pixels; width = right - left, height = bottom - top.
struct ViewRect {
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;

  int32 width() const noexcept { return right - left; }
  int32 height() const noexcept { return bottom - top; }
};
static_assert(sizeof(ViewRect) == 16);
static_assert(offsetof(ViewRect, left) == 0);
static_assert(offsetof(ViewRect, top) == 4);
static_assert(offsetof(ViewRect, right) == 8);
static_assert(offsetof(ViewRect, bottom) == 12);

class IPlugView;

class IPlugFrame : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

  // The view asks for a new size; the host answers by calling on_size.
  virtual tresult resize_view(IPlugView* view, ViewRect* new_size) = 0;
};

class IPlugView : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

  virtual tresult is_platform_type_supported(FIDString type) = 0;
  // The view is embedded into `parent` (for X11: the window id).
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult on_wheel(float distance) = 0;
  virtual tresult on_key_down(char16 key, int16 key_code, int16 modifiers) = 0;
  virtual tresult on_key_up(char16 key, int16 key_code, int16 modifiers) = 0;
  virtual tresult get_size(ViewRect* size) = 0;
  virtual tresult on_size(ViewRect* new_size) = 0;
  virtual tresult on_focus(TBool state) = 0;
  virtual tresult set_frame(IPlugFrame* frame) = 0;
  virtual tresult can_resize() = 0;
  virtual tresult check_size_constraint(ViewRect* rect) = 0;
};

// --- Linux run loop ------------------------------------------------------------

using FileDescriptor = int;
using TimerInterval = uint64;   // milliseconds

class IEventHandler : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
  virtual void on_fd_is_set(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
  virtual void on_timer() = 0;
};

class IRunLoop : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

  virtual tresult register_event_handler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult unregister_event_handler(IEventHandler* handler) = 0;
  virtual tresult register_timer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregister_timer(ITimerHandler* handler) = 0;
};

}  // namespace quorindel::plugins::vst3
