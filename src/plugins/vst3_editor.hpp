#pragma once
// Vst3EditorView: a VST3 plug-in's editor view embedded in an X11 child
// window, with the host frame and run loop it talks to.
//
//   auto view = Vst3EditorView::attach(plugin, child_window);   // Result<shared_ptr>
//   view->set_size(640, 480);      // follows the panel when the view can resize
//   view->run_loop_step();         // every UI frame: due timers, ready descriptors
//   view->detach();                // removed(); also done on destruction
//
// Failure texts of attach: "VST3 plugin has no editor",
// "VST3 editor does not support X11 embedding", "VST3 editor refused to attach".
// UI thread only.

#include <cstdint>
#include <memory>

#include "core/result.hpp"
#include "platform/native_window.hpp"
#include "plugins/vst3/view.hpp"

namespace quorindel::plugins {

class Vst3Plugin;
class Vst3PlugFrame;

class Vst3EditorView {
 public:
  static core::Result<std::shared_ptr<Vst3EditorView>> attach(Vst3Plugin& plugin,
                                                              platform::NativeChildWindow& window);
  ~Vst3EditorView();
  Vst3EditorView(const Vst3EditorView&) = delete;
  Vst3EditorView& operator=(const Vst3EditorView&) = delete;

  // Tells the view it leaves its window (once).
  void detach() noexcept;
  // Gives the view a new size when it can resize (its constraint applied).
  void set_size(std::uint32_t width, std::uint32_t height);
  // Runs the plug-in's due timers and ready descriptors.
  void run_loop_step();
  // The size the view last reported or took.
  vst3::ViewRect size() const noexcept { return size_; }
  // Registrations the plug-in made on the run loop (for tests).
  std::size_t timer_count() const noexcept;
  std::size_t fd_count() const noexcept;

 private:
  Vst3EditorView();
  vst3::Ptr<vst3::IPlugView> view_;
  vst3::Ptr<Vst3PlugFrame> frame_;
  platform::NativeChildWindow* window_ = nullptr;
  vst3::ViewRect size_{};
  bool attached_ = false;
};

}  // namespace quorindel::plugins
