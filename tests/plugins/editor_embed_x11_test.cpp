// Native editors embedded under X: the CLAP test plug-in's editor opens as a
// child of a test window, follows the panel, reports a click as a parameter
// edit to the control registry, and closes with its state in the slot
// record; the note-expression synth's VSTGUI editor shows, and a knob turned
// in it with the real pointer changes the running instrument's sound. Skipped
// without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <utility>
#include <thread>
#include <vector>

#include "clap_test_support.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/clap_state.hpp"
#include "plugins/editor_manager.hpp"
#include "plugins/instrument_sources.hpp"
#include "plugins/vst3_runner.hpp"
#include "test_report.hpp"
#include "vst3_bundles.hpp"

// Last: Xlib defines macros (None, Bool, Status) other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// A VSTGUI editor draws its texts through fontconfig, which keeps its caches
// for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace quorindel::plugins {
namespace {

namespace tp = testing::clap_plugins;
using T = PluginEditorTarget;

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// A display connection and a mapped top-level window standing in for the
// program's window.
class X11Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "no DISPLAY";
    // A real plug-in's editor that just closed may keep the server busy for a
    // moment (VSTGUI's own connection going away): a few tries.
    for (int attempt = 0; attempt < 20 && display_ == nullptr; ++attempt) {
      display_ = XOpenDisplay(nullptr);
      if (display_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (display_ == nullptr) GTEST_SKIP() << "cannot open DISPLAY";
    XSetErrorHandler(ignore_x_errors);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 800, 600, 0, 0, 0);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  platform::NativeParentWindow parent() const { return platform::NativeParentWindow::x11(window_, display_); }

  std::vector<Window> children(Window w) {
    XSync(display_, False);
    Window root = 0;
    Window up = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(display_, w, &root, &up, &kids, &n) != 0) out.assign(kids, kids + n);
    if (kids != nullptr) XFree(kids);
    return out;
  }
  XWindowAttributes attributes(Window w) {
    XSync(display_, False);
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    return a;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
};

const tp::Report& report_of(const PluginEditorSession& session) {
  const auto& inst = session.clap_instance();
  const auto* ext = static_cast<const tp::ReportExtension*>(inst->extension(tp::kReportExtension));
  return *ext->report(&inst->plugin());
}

EditorSlotResolver resolver_for(const model::PluginDescriptor& d, const model::HostedPlugin& record) {
  return [d, record](const T&) -> std::optional<EditorSlotCopy> {
    EditorSlotCopy copy{record, {}};
    copy.manager.descriptors.push_back(d);
    return copy;
  };
}

// A drag with the real pointer (XTest) from `from` in `window` by (dx, dy)
// pixels in ten steps; `service(ms)` runs the editor's frames between steps.
void xtest_drag(Display* display, Window window, std::pair<int, int> from, std::pair<int, int> by,
                const std::function<void(int)>& service) {
  int x = 0;
  int y = 0;
  Window ignored = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), from.first, from.second, &x, &y, &ignored);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
  service(150);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  service(150);
  for (int i = 1; i <= 10; ++i) {
    XTestFakeMotionEvent(display, -1, x + by.first * i / 10, y + by.second * i / 10, CurrentTime);
    XFlush(display);
    service(40);
  }
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  service(150);
}

void click_on(Display* display, unsigned long window) {
  XEvent click{};
  click.xbutton.type = ButtonPress;
  click.xbutton.window = window;
  click.xbutton.x = 5;
  click.xbutton.y = 5;
  click.xbutton.button = Button1;
  XSendEvent(display, window, False, ButtonPressMask, &click);
  XSync(display, False);
}

// The parameter edits the editor of `target` has sent, once frame steps have
// carried them to the registry (at most about a second).
std::vector<ClapParamValue> pending_edits(PluginEditorManager& manager, PluginControlRegistry& controls,
                                          const T& target) {
  std::vector<ClapParamValue> pending;
  for (int i = 0; i < 200 && pending.empty(); ++i) {
    manager.frame_step();
    controls.peek_clap_pending_into(control_slot_key(target), pending);
    if (pending.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pending;
}

TEST_F(X11Fixture, ClapEditorEmbedsResizesForwardsEditsAndClosesWithItsState) {
  const auto d = testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), std::string(tp::kGainId));
  model::HostedPlugin record;
  record.descriptor_id = d.id;
  record.params = {{tp::kTrimParam, "Trim", 0.625, std::nullopt}};   // 6 dB of -24..24, on top of the state
  auto controls = PluginControlRegistry::create();
  PluginEditorManager manager(controls);
  const T target = T::Slot{{PluginRackTarget::Master{}, 0}};

  manager.request_open(target);
  ASSERT_EQ(manager.take_pending(), std::vector<T>{target});
  const EditorPanelStep step = manager.panel_frame(target, parent(), {10, 20, 300, 200}, resolver_for(d, record));
  EXPECT_TRUE(step.leave_waiting_list);
  ASSERT_TRUE(manager.has_native_session(target)) << manager.last_error(target).value_or("");
  const PluginEditorSession& session = *manager.session(target);
  EXPECT_FALSE(session.floating());
  ASSERT_NE(session.child_window(), nullptr);

  // Our child window sits in the program window; the plug-in's inside ours.
  const Window child = static_cast<Window>(session.child_window()->handle());
  EXPECT_EQ(children(window_), std::vector<Window>{child});
  const tp::Report& report = report_of(session);
  EXPECT_EQ(report.gui_parent, child);
  EXPECT_EQ(children(child), std::vector<Window>{report.gui_window});
  EXPECT_TRUE(report.gui_visible);
  EXPECT_TRUE(report.gui_fd_registered);
  EXPECT_EQ(report.gui_width, 300u);
  EXPECT_EQ(report.gui_height, 200u);
  EXPECT_EQ(attributes(child).map_state, IsViewable);

  // The panel grows: the child window and the plug-in follow; a CLAP editor
  // ignores panels below 80 by 80.
  manager.panel_frame(target, parent(), {10, 20, 420, 260}, resolver_for(d, record));
  XWindowAttributes a = attributes(child);
  EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{10, 20, 420, 260}));
  EXPECT_EQ(report.gui_width, 420u);
  manager.set_rect(target, {10, 20, 79, 200});
  EXPECT_EQ(attributes(child).width, 420);

  // A click in the plug-in's window is an edit: after the frame steps drive
  // its descriptor, the registry holds Gain 0.5 of 0..2 as 0.25.
  click_on(display_, report.gui_window);
  const std::vector<ClapParamValue> pending = pending_edits(manager, *controls, target);
  EXPECT_EQ(report.gui_clicks, 1u);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].param_id, tp::kGainParam);
  EXPECT_DOUBLE_EQ(pending[0].value, 0.25);

  // Closing writes the editor instance's state into the record.
  int writes = 0;
  EditorCloseHooks hooks;
  hooks.write_snapshot = [&](const T& t, const EditorSnapshot& snap) {
    EXPECT_EQ(t, target);
    PluginEditorManager::apply_snapshot_to_hosted(record, snap);
    ++writes;
  };
  EXPECT_TRUE(manager.close_with_snapshot(target, hooks));
  EXPECT_EQ(writes, 1);
  EXPECT_FALSE(manager.has_native_session(target));
  EXPECT_TRUE(children(window_).empty());

  // The record now restores Gain 0.5 and Trim 6 into a fresh instance.
  auto fresh = create_clap_instance(d);
  ASSERT_TRUE(fresh.ok());
  ASSERT_TRUE(restore_clap_slot(**fresh, record).ok());
  const auto* ext = static_cast<const tp::ReportExtension*>((*fresh)->extension(tp::kReportExtension));
  EXPECT_DOUBLE_EQ(ext->value(&(*fresh)->plugin(), tp::kGainParam), 0.5);
  EXPECT_DOUBLE_EQ(ext->value(&(*fresh)->plugin(), tp::kTrimParam), 6.0);
}

TEST_F(X11Fixture, Vst3ViewEmbedsWithARunLoopAndClosesWithItsParameters) {
  testing::Vst3TestBundle bundle("QuorindelGain");
  model::PluginDescriptor d;
  d.id = d.path = bundle.path();
  d.name = "Gain";
  d.tags = {"VST3"};
  model::HostedPlugin record;
  record.descriptor_id = d.id;
  auto controls = PluginControlRegistry::create();
  PluginEditorManager manager(controls);
  const T target = T::Slot{{PluginRackTarget::Bus{4}, 1}};

  manager.panel_frame(target, parent(), {5, 6, 300, 200}, resolver_for(d, record));
  ASSERT_TRUE(manager.has_native_session(target)) << manager.last_error(target).value_or("");
  const PluginEditorSession& session = *manager.session(target);
  ASSERT_EQ(session.kind(), PluginEditorSession::Kind::Vst3);
  const Window child = static_cast<Window>(session.child_window()->handle());
  const testing::Vst3TestRecord& seen = bundle.record();
  EXPECT_EQ(children(window_), std::vector<Window>{child});
  EXPECT_EQ(seen.view_parent, child);
  EXPECT_EQ(children(child), std::vector<Window>{seen.view_window});
  EXPECT_EQ(seen.view_run_loop, 1);
  EXPECT_EQ(seen.view_width, 300);

  // A VST3 view follows any panel of at least 1 by 1.
  manager.set_rect(target, {5, 6, 79, 150});
  XWindowAttributes a = attributes(child);
  EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{5, 6, 79, 150}));
  EXPECT_EQ(seen.view_height, 150);

  click_on(display_, seen.view_window);
  const std::vector<ClapParamValue> pending = pending_edits(manager, *controls, target);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0], (ClapParamValue{0, 0.25}));

  EditorCloseHooks hooks;
  hooks.write_snapshot = [&](const T&, const EditorSnapshot& snap) {
    PluginEditorManager::apply_snapshot_to_hosted(record, snap);
  };
  EXPECT_TRUE(manager.close_with_snapshot(target, hooks));
  EXPECT_EQ(seen.view_attached, 0);
  EXPECT_EQ(seen.views_alive, 0);
  EXPECT_TRUE(children(window_).empty());
  ASSERT_FALSE(record.params.empty());
  EXPECT_EQ(record.params[0].id, 0u);
  EXPECT_DOUBLE_EQ(record.params[0].normalized, 0.25);
  EXPECT_FALSE(record.state.empty());
}

TEST_F(X11Fixture, TheNoteExpressionSynthsVstguiEditorShowsHearsProgramValuesTakesADragAndClosesWithIt) {
  const std::filesystem::path bundle =
      std::filesystem::path(QUORINDEL_SHARED_PLUGIN_DIR) / "vst3" / "note-expression-synth.vst3";
  if (!std::filesystem::exists(bundle)) GTEST_SKIP() << "skipped: the real plug-ins are not at " << bundle.string();
  model::PluginDescriptor d;
  d.path = std::filesystem::canonical(bundle).string();
  d.id = d.path + "#41466D9BB0654576B641098F686371B3";  // the class with the editor
  d.name = "Note Expression Synth With UI";
  d.tags = {"VST3"};
  model::HostedPlugin record;
  record.descriptor_id = d.id;
  auto controls = PluginControlRegistry::create();
  PluginEditorManager manager(controls);
  // The generator of instrument 1: its running source plays while the
  // editor has an instance of its own.
  const T target = T::InstrumentGenerator{1};
  auto built = build_plugin_instrument(record, d, 1, controls, nullptr, false);
  ASSERT_TRUE(built.has_value());
  PluginInstrumentSource& source = *built->source;

  manager.panel_frame(target, parent(), {0, 0, 600, 400}, resolver_for(d, record));
  ASSERT_TRUE(manager.has_native_session(target)) << manager.last_error(target).value_or("");
  const PluginEditorSession& session = *manager.session(target);
  ASSERT_EQ(session.kind(), PluginEditorSession::Kind::Vst3);
  const Window child = static_cast<Window>(session.child_window()->handle());
  EXPECT_EQ(children(window_), std::vector<Window>{child});
  ASSERT_FALSE(children(child).empty());  // VSTGUI's own window inside ours
  // VSTGUI leaves its window for the host to map; mapped, it shows.
  const Window vstgui = children(child).front();
  EXPECT_EQ(attributes(vstgui).map_state, IsViewable);

  // A value the program sets (master volume, id 10) reaches the editor's
  // instance on the next frame, and the running source.
  controls->set_parameter(control_slot_key(target), 10, 0.3);
  for (int i = 0; i < 10; ++i) manager.frame_step();
  EXPECT_DOUBLE_EQ(session.vst3_plugin()->controller()->get_param_normalized(10), 0.3);
  PluginInstrumentMidiBundle note;
  note.key = 69;
  note.velocity = 100;
  source.trigger_note(note);
  const auto peak_over = [&](int frames) {
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) peak = std::max(peak, std::abs(source.next_sample().left));
    return peak;
  };
  (void)peak_over(4800);
  const float quiet = peak_over(9600);

  // The "Volume" knob (the Global group's first, at (206, 246) of the
  // editor's 380 × 420) turned as a user does: pressed and dragged 40 pixels
  // to the right, the frames running the editor's timers and events
  // meanwhile. The knob follows the pointer's angle around its centre over
  // 270 degrees, so pointing at 3 o'clock sets 5/6; the value reaches the
  // running source, and the held note grows louder.
  const auto service = [&](int ms) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
         std::chrono::steady_clock::now() < end;) {
      manager.frame_step();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  // A drag the busy machine lost whole (the value untouched) is made again.
  double edited = 0.3;
  for (int attempt = 0; attempt < 3 && edited == 0.3; ++attempt) {
    xtest_drag(display_, vstgui, {206, 246}, {40, 0}, service);
    edited = session.vst3_plugin()->controller()->get_param_normalized(10);
  }
  EXPECT_NEAR(edited, 5.0 / 6.0, 0.05);
  (void)peak_over(4800);
  const float louder = peak_over(9600);
  EXPECT_GT(quiet, 0.005f);
  EXPECT_GT(louder, quiet * 1.2f);

  // Closing writes the edited value with the state.
  EditorCloseHooks hooks;
  hooks.write_snapshot = [&](const T&, const EditorSnapshot& snap) {
    PluginEditorManager::apply_snapshot_to_hosted(record, snap);
  };
  EXPECT_TRUE(manager.close_with_snapshot(target, hooks));
  EXPECT_TRUE(children(window_).empty());
  EXPECT_FALSE(record.state.empty());
  const auto master = std::find_if(record.params.begin(), record.params.end(),
                                   [](const model::PluginParamSnapshot& p) { return p.id == 10; });
  ASSERT_NE(master, record.params.end());
  EXPECT_DOUBLE_EQ(master->normalized, edited);
}

TEST_F(X11Fixture, ClapEditorsThatCannotEmbedPlainlyTryActivationThenFloating) {
  PluginEditorManager manager;
  auto open = [&](const char* stem) {
    const auto d = testing::clap_descriptor(testing::test_clap(stem));
    model::HostedPlugin record;
    record.descriptor_id = d.id;
    const T target = T::InstrumentGenerator{1};
    manager.close(target);
    manager.panel_frame(target, parent(), {0, 0, 200, 200}, resolver_for(d, record));
    return manager.session(target);
  };
  // Embedded without, then with activation at 48000 Hz / 64 frames.
  const PluginEditorSession* active = open("quorindel_test_gui_needs_active");
  ASSERT_NE(active, nullptr);
  EXPECT_FALSE(active->floating());
  EXPECT_NE(active->child_window(), nullptr);
  EXPECT_TRUE(active->clap_instance()->is_active());
  EXPECT_EQ(active->clap_instance()->sample_rate(), 48000.0);

  // Both embedded attempts fail: the child window made for them is gone and
  // the editor floats; set_rect leaves it alone.
  const PluginEditorSession* floating = open("quorindel_test_gui_floating_only");
  ASSERT_NE(floating, nullptr);
  EXPECT_TRUE(floating->floating());
  EXPECT_EQ(floating->child_window(), nullptr);
  EXPECT_TRUE(children(window_).empty());
  manager.set_rect(T::InstrumentGenerator{1}, {0, 0, 300, 300});

  // A plug-in that throws while opening: the parameter view, the program goes on.
  EXPECT_EQ(open("quorindel_test_gui_throws"), nullptr);
  EXPECT_EQ(manager.last_error(T::InstrumentGenerator{1}),
            "Native editor failed to open: CLAP native editor panicked — use parameter view.. Try parameter view.");
  EXPECT_TRUE(children(window_).empty());
}

TEST_F(X11Fixture, EditorsThatCannotOpenFallBackToTheParameterView) {
  struct Case {
    const char* what;
    model::PluginDescriptor descriptor;
    std::string error;
    std::string notice;
  };
  const std::string failed =
      "Native editor failed — showing parameter view. You can disable native editor per slot or in Plugin Manager.";
  const std::vector<Case> cases = {
      {"no GUI extension",
       testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), std::string(tp::kBareId)),
       "Native editor failed to open: CLAP plugin has no GUI extension. Try parameter view.", failed},
      {"creation fails",
       testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), std::string("org.quorindel.none")),
       "Native editor failed to open: CLAP factory could not create plugin org.quorindel.none. Try parameter view.",
       failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginEditorManager manager;
    const T target = T::InstrumentGenerator{2};
    model::HostedPlugin record;
    record.descriptor_id = c.descriptor.id;
    manager.panel_frame(target, parent(), {0, 0, 200, 200}, resolver_for(c.descriptor, record));
    EXPECT_TRUE(manager.has_parameter_panel(target));
    EXPECT_EQ(manager.last_error(target), c.error);
    EXPECT_EQ(manager.fallback_notice(target), c.notice);
    EXPECT_TRUE(children(window_).empty());
  }
}

}  // namespace
}  // namespace quorindel::plugins
