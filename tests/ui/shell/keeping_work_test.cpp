// Nothing the user made is lost or exposed, through the application object:
// an encrypted project stays sealed across saves and autosaves, open plug-in
// editors' edits reach every save without closing the editors, and replacing
// the document (open, undo, redo) closes editors with their state in their own
// slot, never in another plug-in's. The native-editor cases run the CLAP test
// plug-in's editor in a window of the system's own (an X window, skipped
// without a display; a Win32 window on Windows).

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/sample_library.hpp"
#include "clap_test_support.hpp"
#include "platform/file_dialogs_scripted.hpp"
#include "platform/files.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/clap_state.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "shell_fixture.hpp"
#include "test_report.hpp"
#include "ui/shell/emergency_autosave.hpp"

#ifdef _WIN32
#include <windows.h>
#else
// Last: Xlib defines macros (None, Bool, Status) other headers use as names.
#include <X11/Xlib.h>
#endif

namespace {

using namespace quorindel;
namespace fs = std::filesystem;
namespace tp = quorindel::testing::clap_plugins;
using plugins::PluginEditorTarget;
using plugins::PluginRackTarget;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ShellRig;
using ui::shell::OpenOutcome;

std::vector<float> ramp(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i + 1) / static_cast<float>(n);
  return v;
}

bool sealed_file(const fs::path& path) {
  const auto bytes = platform::read_file(path);
  return bytes.ok() && bytes->starts_with(project::kEncryptedMagic);
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path());
  return out;
}

// [Encrypted projects] --------------------------------------------------------------

TEST(KeepingWork, AnEncryptedProjectOpenedThroughThePromptIsSavedSealedUntilEncryptionIsTurnedOff) {
  // Longer than any fixed text buffer of 256 bytes.
  const std::string phrase = "open sesame " + std::string(300, 'x');
  ShellRig rig;
  auto library = std::make_shared<audio::SharedSampleLibrary>();
  const model::SampleId take = library->add(model::Sample::from_mono("Take 1", ramp(4800), 48000));
  {
    auto doc = rig.document->lock();
    model::Instrument inst;
    inst.sample_id = take;
    doc->instruments = {inst};
  }
  auto& first = rig.make_app(library);
  first.encrypt_on_save = true;
  first.passphrase = phrase;
  ASSERT_TRUE(first.save_project_to(rig.dir / "secret"));
  const fs::path project = rig.dir / "secret.quorindel";
  const fs::path samples = rig.dir / "secret samples";

  // The program started again, the project opened from its prompt.
  rig.app.reset();
  rig.document = std::make_shared<core::Guarded<model::SequencerState>>();
  auto& app = rig.make_app(std::make_shared<audio::SharedSampleLibrary>());
  ImGuiFixture ui;
  const auto frame = [&] { app.update({}); };
  app.set_pending_project_open(project);
  ui.frames(3, frame);
  ASSERT_TRUE(app.passphrase_prompt.has_value());
  ASSERT_TRUE(ui.click("Passphrase", frame, ImGuiMouseButton_Left, "Open encrypted project"));
  ui.type_text(phrase);
  ui.frame(frame);
  ui.press_key(GLFW_KEY_ENTER, frame);
  ui.frame(frame);
  ASSERT_FALSE(app.passphrase_prompt.has_value()) << rig.status();
  EXPECT_EQ(app.current_project_path, project);
  // The File menu shows encryption on, its passphrase in the (hidden) field.
  EXPECT_TRUE(app.encrypt_on_save);
  EXPECT_EQ(app.passphrase, phrase);

  rig.document->lock()->bpm = 97.0f;
  ui.press_key(GLFW_KEY_S, frame, {GLFW_KEY_LEFT_CONTROL});
  ui.frame(frame);
  EXPECT_TRUE(sealed_file(project));
  model::SequencerState reread;
  ASSERT_TRUE(project::load_state_from_path_with_passphrase(project, reread, phrase).ok());
  EXPECT_EQ(reread.bpm, 97.0f);
  const auto sample_files = files_in(samples);
  ASSERT_FALSE(sample_files.empty());
  for (const fs::path& file : sample_files) EXPECT_TRUE(sealed_file(file)) << file;
  app.autosave_now();
  EXPECT_TRUE(sealed_file(app.autosave_file));
  for (const fs::path& file : files_in(app.autosave_file.parent_path() / "autosave samples")) {
    EXPECT_TRUE(sealed_file(file)) << file;
  }

  // Turned off in the File menu: the next save is plain, as asked.
  app.encrypt_on_save = false;
  ui.press_key(GLFW_KEY_S, frame, {GLFW_KEY_LEFT_CONTROL});
  ui.frame(frame);
  EXPECT_FALSE(sealed_file(project));
  ASSERT_TRUE(project::load_state_from_path(project, reread).ok());
  EXPECT_EQ(reread.bpm, 97.0f);
}

TEST(KeepingWork, ALongPassphraseIsTypedBackIntoTheRecoveryPrompt) {
  const std::string phrase(400, 'k');
  ShellRig rig;
  rig.document->lock()->bpm = 111.0f;
  project::ProjectSaveOptions options;
  options.encrypt = true;
  options.passphrase = phrase;
  fs::create_directories(rig.autosave().parent_path());
  ASSERT_TRUE(project::save_state_to_path_with_options(rig.autosave(), *rig.document->lock(), options).ok());
  rig.document->lock()->bpm = 120.0f;
  auto& app = rig.make_app();
  ASSERT_TRUE(app.show_recovery_prompt);
  ImGuiFixture ui;
  const auto frame = [&] { app.update({}); };
  ui.frames(2, frame);
  ASSERT_TRUE(ui.click("Passphrase##recovery", frame, ImGuiMouseButton_Left, "##recovery_prompt"));
  ui.type_text(phrase);
  ui.frame(frame);
  ASSERT_TRUE(ui.click("Recover", frame, ImGuiMouseButton_Left, "##recovery_prompt"));
  EXPECT_FALSE(app.show_recovery_prompt) << rig.status();
  EXPECT_EQ(rig.document->lock()->bpm, 111.0f);
  EXPECT_TRUE(app.encrypt_on_save);
}

// [Leftovers] -----------------------------------------------------------------------

TEST(KeepingWork, ARenderRunningAtExitLeavesNoTemporaryFile) {
  ShellRig rig;
  auto& app = rig.make_app(std::make_shared<audio::SharedSampleLibrary>());
  {
    auto doc = rig.document->lock();
    // Six hundred bars, twenty minutes: still rendering at exit, even in an
    // optimised build (a clip plays its whole pattern, whatever its length).
    model::Pattern pattern;
    pattern.bars.resize(600);
    pattern.bars[0].notes.resize(1);
    doc->patterns.push_back(pattern);
    model::PatternClip clip;
    clip.length_beats = 4.0f * 600.0f;
    doc->playlist.clips.push_back(clip);
  }
  const fs::path out = rig.dir / "renders" / "mix.wav";
  fs::create_directories(out.parent_path());
  app.start_bounce_job(out, false);
  const fs::path temporary = out.parent_path() / ".mix.wav.rendering";
  for (int i = 0; i < 500 && !fs::exists(temporary); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(temporary));
  app.on_exit();
  EXPECT_FALSE(app.bounce_job);
  std::string left;
  for (const auto& entry : fs::directory_iterator(out.parent_path())) left += entry.path().filename().string() + " ";
  EXPECT_EQ(left, "");
}

// [Save dialog] ---------------------------------------------------------------------

TEST(KeepingWork, ANameCompletedToAnExistingProjectIsReplacedOnlyWhenTheUserSaysSo) {
  ShellRig rig;
  model::SequencerState old_song;
  old_song.bpm = 80.0f;
  const fs::path existing = rig.dir / "song.quorindel";
  ASSERT_TRUE(project::save_state_to_path(existing, old_song).ok());
  auto& app = rig.make_app();
  auto dialogs = std::make_shared<platform::ScriptedFileDialogs>();
  app.file_dialogs = dialogs;
  rig.document->lock()->bpm = 130.0f;
  ImGuiFixture ui;
  const auto frame = [&] { app.update({}); };
  ui.frames(2, frame);
  const auto bpm_on_disk = [&] {
    model::SequencerState doc;
    EXPECT_TRUE(project::load_state_from_path(existing, doc).ok());
    return doc.bpm;
  };

  // Untitled: Ctrl+S asks for a path; the user types "song".
  dialogs->push_answer(rig.dir / "song");
  ui.press_key(GLFW_KEY_S, frame, {GLFW_KEY_LEFT_CONTROL});
  ui.frames(2, frame);
  EXPECT_EQ(app.pending_replace, existing);
  EXPECT_EQ(bpm_on_disk(), 80.0f);
  ASSERT_TRUE(ui.click("Cancel", frame, ImGuiMouseButton_Left, "Replace project?"));
  EXPECT_FALSE(app.pending_replace.has_value());
  EXPECT_EQ(bpm_on_disk(), 80.0f);
  EXPECT_FALSE(app.current_project_path.has_value());

  dialogs->push_answer(rig.dir / "song");
  ui.press_key(GLFW_KEY_S, frame, {GLFW_KEY_LEFT_CONTROL});
  ui.frames(2, frame);
  ASSERT_TRUE(ui.click("Replace", frame, ImGuiMouseButton_Left, "Replace project?"));
  EXPECT_EQ(bpm_on_disk(), 130.0f);
  EXPECT_EQ(app.current_project_path, existing);

  // A name typed in full was asked about by the dialog itself: saved at once.
  rig.document->lock()->bpm = 140.0f;
  app.current_project_path.reset();
  dialogs->push_answer(existing);
  ui.press_key(GLFW_KEY_S, frame, {GLFW_KEY_LEFT_CONTROL});
  ui.frame(frame);
  EXPECT_FALSE(app.pending_replace.has_value());
  EXPECT_EQ(bpm_on_disk(), 140.0f);
}

// [Instruments' editors] ------------------------------------------------------------

model::PluginDescriptor fake_clap(std::string id) {
  model::PluginDescriptor d;
  d.id = d.path = std::move(id);
  d.tags = {"CLAP"};
  return d;
}

// Instrument 5 plays a plug-in instrument from the catalogue (never loaded:
// without a window the editor shows the parameter view).
struct InstrumentEditorRig {
  ShellRig rig;
  ui::shell::ZozedeRoredo& app = rig.make_app();
  plugins::SharedClapEditorOpenSet open_set = plugins::ClapEditorOpenSet::create();
  ImGuiFixture ui;
  const PluginEditorTarget target = PluginEditorTarget::InstrumentGenerator{5};

  InstrumentEditorRig() {
    {
      auto doc = rig.document->lock();
      model::Instrument inst;
      inst.id = 5;
      model::HostedPlugin synth;
      synth.descriptor_id = "/p/synth.clap";
      inst.plugin_instrument = synth;
      doc->instruments = {inst};
      doc->plugin_manager.descriptors = {fake_clap("/p/synth.clap")};
      // Loaded in process: a probe child would be this test program itself.
      doc->plugin_manager.use_subprocess_probe = false;
    }
    app.set_clap_editor_open(open_set);
    app.set_plugin_controls(plugins::PluginControlRegistry::create());
    app.show_instrument_rack = false;
    ui.frames(2, frame());
    rig.transport_commands();
  }
  ImGuiFixture::Draw frame() {
    return [this] { app.update({}); };
  }
  // "Open Editor": the instrument leaves the engine and its parameter view
  // shows (no window to embed in).
  void open_editor() {
    app.plugin_request_queues.open.push_back(target);
    ui.frames(3, frame());
    ASSERT_TRUE(app.plugin_editors->has_parameter_panel(target));
    ASSERT_TRUE(open_set->contains(5));
    rig.transport_commands();
  }
  bool plugin_reload_sent() {
    for (const audio::TransportCommand& c : rig.transport_commands()) {
      if (c.kind == audio::TransportCommandKind::Reload && c.reload_scope().intersects(audio::ReloadScope::kPlugins)) {
        return true;
      }
    }
    return false;
  }
};

TEST(KeepingWork, ClosingAnInstrumentsParameterViewGivesTheInstrumentBackToTheEngine) {
  InstrumentEditorRig w;
  w.open_editor();
  const std::string window = "Instrument Parameters — ch 5###plugin_params_InstrumentGenerator(5)";
  ASSERT_TRUE(w.ui.click("#CLOSE", w.frame(), ImGuiMouseButton_Left, window));
  w.ui.frame(w.frame());
  EXPECT_FALSE(w.app.plugin_editors->has_parameter_panel(w.target));
  EXPECT_FALSE(w.open_set->contains(5));
  EXPECT_TRUE(w.plugin_reload_sent());
}

TEST(KeepingWork, ReplacingTheDocumentClosesEditorsAndEmptiesTheOpenSet) {
  struct Case {
    const char* name;
    std::function<void(InstrumentEditorRig&)> replace;
  };
  const Case cases[] = {
      {"open",
       [](InstrumentEditorRig& w) {
         model::SequencerState other;
         other.bpm = 99.0f;
         const fs::path path = w.rig.dir / "other.quorindel";
         ASSERT_TRUE(project::save_state_to_path(path, other).ok());
         ASSERT_EQ(w.app.load_project_from(path), OpenOutcome::Opened);
       }},
      {"undo", [](InstrumentEditorRig& w) { ASSERT_TRUE(w.app.undo_last_edit()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstrumentEditorRig w;
    w.app.push_undo_checkpoint();
    w.open_editor();
    c.replace(w);
    w.ui.frame(w.frame());
    EXPECT_FALSE(w.app.plugin_editors->has_parameter_panel(w.target));
    EXPECT_TRUE(w.app.plugin_editors->parameter_panel_targets().empty());
    EXPECT_FALSE(w.open_set->contains(5));
    EXPECT_TRUE(w.plugin_reload_sent());
  }
}

// [Native editors] ------------------------------------------------------------------

#ifndef _WIN32
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }
#endif

// The application object with a real top-level window (X11 or Win32)
// standing in for the program's, the CLAP test gain plug-in on master insert
// 0, and frames that hand the window to the plug-in windows.
class NativeEditorRig : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    window_ = ::CreateWindowExW(0, L"STATIC", L"Quorindel test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1280, 800,
                                nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr) << "CreateWindowExW failed: " << ::GetLastError();
#else
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') GTEST_SKIP() << "no DISPLAY";
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) GTEST_SKIP() << "cannot open DISPLAY";
    XSetErrorHandler(ignore_x_errors);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1280, 800, 0, 0, 0);
    XMapWindow(display_, window_);
    XSync(display_, False);
#endif
    gain_ = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"),
                                                std::string(tp::kGainId));
    {
      auto doc = rig_.document->lock();
      doc->plugin_manager.descriptors = {gain_};
      model::HostedPlugin slot;
      slot.descriptor_id = gain_.id;
      doc->master_plugin_inserts = {slot};
    }
    app_ = &rig_.make_app();
    app_->set_plugin_controls(controls_);
    app_->set_clap_editor_open(plugins::ClapEditorOpenSet::create());
    app_->show_instrument_rack = false;
    ui_.frames(2, frame());
  }
  void TearDown() override {
    rig_.app.reset();  // editors close before the window goes
#ifdef _WIN32
    if (window_ != nullptr) ::DestroyWindow(window_);
#else
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
#endif
  }

  ImGuiFixture::Draw frame() {
    return [this] {
      ui::shell::FrameInput input;
      ui::shell::NativeHandles handles;
#ifdef _WIN32
      handles.window = reinterpret_cast<std::uintptr_t>(window_);
      handles.display = nullptr;
#else
      handles.window = static_cast<std::uintptr_t>(window_);
      handles.display = static_cast<void*>(display_);
#endif
      input.native_handles = handles;
      last_wait_ = app_->update(input).max_wait;
    };
  }

  // Opens the master insert's native editor and clicks in it: the plug-in
  // sets Gain to 0.5, as a user's edit in the editor does.
  void open_editor_and_edit() {
    app_->plugin_request_queues.open.push_back(target_);
    for (int i = 0; i < 10 && !app_->plugin_editors->has_native_session(target_); ++i) ui_.frame(frame());
    ASSERT_TRUE(app_->plugin_editors->has_native_session(target_))
        << app_->plugin_editors->last_error(target_).value_or("");
    const tp::Report& report = editor_report();
    click_in_editor(report);
    for (int i = 0; i < 200 && report.gui_clicks == 0; ++i) {
      ui_.frame(frame());
      if (report.gui_clicks == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(report.gui_clicks, 1u);
  }
  const tp::Report& editor_report() {
    const auto& inst = app_->plugin_editors->session(target_)->clap_instance();
    const auto* ext = static_cast<const tp::ReportExtension*>(inst->extension(tp::kReportExtension));
    return *ext->report(&inst->plugin());
  }
  void click_in_editor(const tp::Report& report) {
#ifdef _WIN32
    ::PostMessageW(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(report.gui_window)), WM_LBUTTONDOWN, MK_LBUTTON,
                   MAKELPARAM(5, 5));
#else
    XEvent click{};
    click.xbutton.type = ButtonPress;
    click.xbutton.window = report.gui_window;
    click.xbutton.x = 5;
    click.xbutton.y = 5;
    click.xbutton.button = Button1;
    XSendEvent(display_, report.gui_window, False, ButtonPressMask, &click);
    XSync(display_, False);
#endif
  }

  // The Gain a fresh instance restored from `record` has.
  double restored_gain(const model::HostedPlugin& record) {
    auto fresh = plugins::create_clap_instance(gain_);
    EXPECT_TRUE(fresh.ok());
    if (!fresh.ok()) return -1.0;
    EXPECT_TRUE(plugins::restore_clap_slot(**fresh, record).ok());
    const auto* ext = static_cast<const tp::ReportExtension*>((*fresh)->extension(tp::kReportExtension));
    return ext->value(&(*fresh)->plugin(), tp::kGainParam);
  }
  double saved_gain(const fs::path& file) {
    model::SequencerState doc;
    EXPECT_TRUE(project::load_state_from_path(file, doc).ok()) << file;
    if (doc.master_plugin_inserts.empty()) return -1.0;
    return restored_gain(doc.master_plugin_inserts[0]);
  }

  // Frames as the stopped program's loop runs them with no input arriving:
  // each waits the longest wait the previous frame asked for. Returns how
  // many ran within `span`; `after_each` runs after every frame.
  int idle_frames(std::chrono::milliseconds span, const std::function<void()>& after_each = {}) {
    const auto end = std::chrono::steady_clock::now() + span;
    int frames = 0;
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(last_wait_);
      ui_.frame(frame());
      ++frames;
      if (after_each) after_each();
    }
    return frames;
  }

  ShellRig rig_;
  ImGuiFixture ui_;
  std::chrono::milliseconds last_wait_{0};
  ui::shell::ZozedeRoredo* app_ = nullptr;
  plugins::SharedPluginControlRegistry controls_ = plugins::PluginControlRegistry::create();
  model::PluginDescriptor gain_;
  const PluginEditorTarget target_ = PluginEditorTarget::Slot{{PluginRackTarget::Master{}, 0}};
#ifdef _WIN32
  HWND window_ = nullptr;
#else
  Display* display_ = nullptr;
  Window window_ = 0;
#endif
};

TEST_F(NativeEditorRig, EverySaveTakesTheOpenEditorsStateAndLeavesItOpen) {
  open_editor_and_edit();
  if (HasFatalFailure()) return;

  // The emergency autosave on the editors' own thread takes it without
  // touching the document.
  auto& emergency = ui::shell::EmergencyAutosave::instance();
  emergency.set_allowed(true);
  emergency.attach(rig_.document);
  emergency.set_path(rig_.autosave());
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(emergency.write_now());
  ::testing::internal::GetCapturedStderr();
  emergency.detach();
  EXPECT_DOUBLE_EQ(saved_gain(rig_.autosave()), 0.5);
  EXPECT_DOUBLE_EQ(restored_gain(rig_.document->lock()->master_plugin_inserts[0]), 1.0);

  // The periodic autosave, the exit autosave and Save.
  fs::remove(rig_.autosave());
  app_->start_periodic_autosave();
  app_->autosave_now();
  EXPECT_DOUBLE_EQ(saved_gain(rig_.autosave()), 0.5);
  ASSERT_TRUE(app_->save_project_to(rig_.dir / "song.quorindel"));
  EXPECT_DOUBLE_EQ(saved_gain(rig_.dir / "song.quorindel"), 0.5);
  EXPECT_TRUE(app_->plugin_editors->has_native_session(target_));
}

// The plug-in's window gets its events from the frames (the program's loop
// does not see them): while an editor is open a stopped program still runs a
// frame at least every 16 ms, so a click in the editor is handled within a
// frame or two; with every editor closed it idles at 250 ms again.
TEST_F(NativeEditorRig, WhileAnEditorIsOpenTheStoppedLoopWakesEvery16MsAndServicesItsWindow) {
  ui_.frame(frame());
  EXPECT_EQ(last_wait_, std::chrono::milliseconds{250});
  EXPECT_LE(idle_frames(std::chrono::milliseconds{500}), 3);

  open_editor_and_edit();
  if (HasFatalFailure()) return;
  std::chrono::milliseconds longest{0};
  const int open_frames = idle_frames(std::chrono::milliseconds{500}, [&] { longest = std::max(longest, last_wait_); });
  EXPECT_LE(longest, std::chrono::milliseconds{16});
  EXPECT_GE(open_frames, 10);

  const tp::Report& report = editor_report();
  click_in_editor(report);
  int frames_to_handle = 0;
  while (report.gui_clicks < 2 && frames_to_handle < 50) {
    std::this_thread::sleep_for(last_wait_);
    ui_.frame(frame());
    ++frames_to_handle;
  }
  EXPECT_EQ(report.gui_clicks, 2u);
  EXPECT_LE(frames_to_handle, 3);

  app_->close_all_plugin_editors();
  ui_.frame(frame());
  EXPECT_EQ(last_wait_, std::chrono::milliseconds{250});
}

// Leaving the program closes the editors while its window still stands (a
// plug-in's window lives inside it) and the exit autosave holds their edits.
TEST_F(NativeEditorRig, ExitClosesOpenEditorsBeforeTheWindowGoesAndAutosavesTheirEdits) {
  open_editor_and_edit();
  if (HasFatalFailure()) return;
  fs::remove(rig_.autosave());
  app_->on_exit();
  EXPECT_FALSE(app_->plugin_editors->has_native_session(target_));
  EXPECT_DOUBLE_EQ(saved_gain(rig_.autosave()), 0.5);
  EXPECT_DOUBLE_EQ(restored_gain(rig_.document->lock()->master_plugin_inserts[0]), 0.5);
}

// The slot's rows draw its record: an edit in the open editor reaches the
// record within frames, not only when the editor closes or a save takes it.
TEST_F(NativeEditorRig, AnEditInTheOpenEditorShowsInTheSlotsRowsAtOnce) {
  const model::PluginParamSnapshot trim{tp::kTrimParam, "Trim", 0.5, "0.0 dB"};
  rig_.document->lock()->master_plugin_inserts[0].params = {{tp::kGainParam, "Gain", 0.5, "1.00"}, trim};
  open_editor_and_edit();
  if (HasFatalFailure()) return;
  const auto gain_row = [&] { return rig_.document->lock()->master_plugin_inserts[0].params.at(0); };
  for (int i = 0; i < 200 && gain_row().normalized == 0.5; ++i) {
    ui_.frame(frame());
    if (gain_row().normalized == 0.5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Gain 0.5 of 0..2; the plug-in's text for the old value is gone.
  EXPECT_EQ(gain_row(), (model::PluginParamSnapshot{tp::kGainParam, "Gain", 0.25, std::nullopt}));
  EXPECT_EQ(rig_.document->lock()->master_plugin_inserts[0].params.at(1), trim);
  EXPECT_TRUE(app_->plugin_editors->has_native_session(target_));
}

TEST_F(NativeEditorRig, UndoClosesTheEditorIntoItsOwnSlotAndRedoBringsTheEditBack) {
  app_->push_undo_checkpoint();
  rig_.document->lock()->bpm = 90.0f;
  open_editor_and_edit();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app_->undo_last_edit());
  EXPECT_FALSE(app_->plugin_editors->has_native_session(target_));
  ui_.frame(frame());
  EXPECT_TRUE(app_->plugin_editors->open_targets().empty());
  ASSERT_TRUE(app_->redo_last_edit());
  EXPECT_DOUBLE_EQ(restored_gain(rig_.document->lock()->master_plugin_inserts[0]), 0.5);
}

TEST_F(NativeEditorRig, AnOpenedProjectNeverTakesTheOldEditorsStateIntoAnotherPlugin) {
  open_editor_and_edit();
  if (HasFatalFailure()) return;
  // Another project whose master insert 0 holds another plug-in.
  model::SequencerState other;
  other.plugin_manager.descriptors = {gain_};
  model::HostedPlugin foreign;
  foreign.descriptor_id = "/p/other.clap";
  foreign.state = {7, 7, 7};
  other.master_plugin_inserts = {foreign};
  const fs::path path = rig_.dir / "other.quorindel";
  ASSERT_TRUE(project::save_state_to_path(path, other).ok());
  ASSERT_EQ(app_->load_project_from(path), OpenOutcome::Opened);
  EXPECT_FALSE(app_->plugin_editors->has_native_session(target_));
  ui_.frames(2, frame());
  EXPECT_TRUE(app_->plugin_editors->open_targets().empty());
  app_->close_all_plugin_editors();
  EXPECT_EQ(rig_.document->lock()->master_plugin_inserts.at(0).state, (std::vector<std::uint8_t>{7, 7, 7}));
}

}  // namespace
