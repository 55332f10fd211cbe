// End to end under X: an edit made inside a plug-in's own editor survives
// Ctrl+S and a restart. The project gives instrument "Lead" the CLAP test
// gain ("Test Gain" of quorindel_test_plugins.clap, Gain 0..2) as an insert;
// its native editor is opened from the insert row, a click in the editor's
// own window sets Gain to 0.5 (as the plug-in's editor does for a user's
// click), Ctrl+S saves with the editor still open, and the program is
// started again with the file: the saved slot holds Gain 0.5 (normalized
// 0.25, in its parameters and its state) and the restarted program shows the
// insert row's Gain slider at a quarter.
//
// On the way, the stopped program's frame loop is counted: with the editor
// open its main thread wakes far more often than with it closed (a frame at
// least every 16 ms, against one every 250 ms; measured 247 against 75 wake-
// ups in 2 s, the open rate held down by the sanitizer build's frame cost),
// so the plug-in's window is serviced at once.
//
// Usage: clap_editor_edit_saved_end_to_end <program> <test .clap> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).
//
// The catalogue is read from plugin_cache.json beside the executable, so the
// program runs from a hard link (or copy) in a folder of the test's own.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/sequencer_state.hpp"
#include "plugins/catalogue.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"
#include "program_setup.hpp"
// X last: its macros (None, Status) clash with our names.
#include "x11_gestures.hpp"
#include "x11_program.hpp"

#include <X11/keysym.h>

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

constexpr auto kHold = std::chrono::milliseconds(400);
constexpr std::uint32_t kGainParam = 1;  // the test gain's Gain, 0..2

// Instrument 0 "Lead" with the test gain as its only insert, its Gain at the
// default 1.0 (normalized 0.5).
void write_project(const fs::path& path, const fs::path& clap) {
  quorindel::model::SequencerState doc;
  quorindel::model::HostedPlugin gain;
  gain.descriptor_id = clap.string();
  gain.params = {{kGainParam, "Gain", 0.5, std::nullopt}};
  add_lead_instrument(doc).plugin_inserts = {gain};
  write_project_file(path, doc);
}

// The saved insert: Gain's normalized value in its parameters, and Gain's
// plain value in the plug-in's state ("QTP1", count, then id and double).
struct SavedGain {
  double normalized = -1.0;
  double in_state = -1.0;
};
std::optional<SavedGain> saved_gain(const fs::path& project) {
  quorindel::model::SequencerState doc;
  if (!quorindel::project::load_state_from_path(project, doc) || doc.instruments.empty() ||
      doc.instruments[0].plugin_inserts.empty()) {
    return std::nullopt;
  }
  const quorindel::model::HostedPlugin& slot = doc.instruments[0].plugin_inserts[0];
  SavedGain out;
  for (const auto& p : slot.params) {
    if (p.id == kGainParam) out.normalized = p.normalized;
  }
  const std::vector<std::uint8_t>& s = slot.state;
  if (s.size() >= 8 && std::memcmp(s.data(), "QTP1", 4) == 0) {
    for (std::size_t at = 8; at + 12 <= s.size(); at += 12) {
      std::uint32_t id = 0;
      std::memcpy(&id, s.data() + at, 4);
      if (id == kGainParam) std::memcpy(&out.in_state, s.data() + at + 4, 8);
    }
  }
  return out;
}

// The main thread's voluntary context switches: one or more each time the
// frame loop sleeps and wakes.
long wake_ups(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}
long wake_ups_over(pid_t pid, std::chrono::milliseconds span) {
  const long before = wake_ups(pid);
  std::this_thread::sleep_for(span);
  return wake_ups(pid) - before;
}

// Where the slider's grab is: the first column of the theme's grab colour in
// the rectangle, or -1.
int grab_column(Display* display, Window window, const Rect& r) {
  const Image image = grab(display, window, r.x, r.y, r.width, r.height);
  for (int col = 0; col < image.width; ++col) {
    for (int row = 0; row < image.height; ++row) {
      if (image.at(col, row) == kSliderGrab) return col;
    }
  }
  return -1;
}

// The plug-in's own window: the first shown window inside a shown child of
// the program's window (ours holds the plug-in's).
std::optional<Window> plugin_window(Display* display, Window window) {
  for (Window child : child_windows(display, window)) {
    if (!is_viewable(display, child)) continue;
    for (Window inner : child_windows(display, child)) {
      if (is_viewable(display, inner)) return inner;
    }
  }
  return std::nullopt;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: clap_editor_edit_saved_end_to_end <program> <test .clap> [<library to preload>]\n");
    return 1;
  }
  const char* preload = argc == 4 ? argv[3] : nullptr;
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  const TempFolder temp((fs::current_path() / "editor-edit-e2e").c_str());
  const fs::path program = place_program(temp.path, argv[1]);
  const fs::path clap = fs::absolute(argv[2]);
  const quorindel::model::PluginDescriptor catalogue[] = {
      test_clap_entry(clap, "org.quorindel.test.gain", "Test Gain", quorindel::model::PluginCategory::Effect)};
  write_catalogue(temp.path, catalogue);
  const fs::path project = temp.path / "song.quorindel";
  write_project(project, clap);

  // Where things are in the 1280 × 800 window: the insert row's "Open
  // Editor" under the Lead strip, and the row's Gain slider below it.
  const Spot open_editor{694, 665};
  const Rect gain_slider{262, 722, 150, 24};
  const fs::path data = temp.path / "data";

  auto start = [&](const fs::path& data_home) -> std::optional<RunningProgram> {
    std::optional<RunningProgram> running =
        start_program_window(display, program.string(), {project.string()}, preload, data_home, temp.path, exit_code);
    if (!running) return running;
    // The insert row's slider is drawn.
    if (!wait_until([&] { return grab_column(display, running->window, gain_slider) >= 0; }, std::chrono::seconds(30))) {
      snapshot(display, running->window, "editor_edit_no_row");
      fail_and_kill(running->pid, "the insert row's Gain slider was not drawn");
      exit_code = 1;
      return std::nullopt;
    }
    return running;
  };

  std::optional<RunningProgram> running = start(data);
  if (!running) return exit_code;
  Window window = running->window;
  const int column_at_start = grab_column(display, window, gain_slider);
  // Stopped, nothing moving: the loop idles. The pointer rests away from
  // any control.
  move_pointer(display, window, 700, 300);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long closed_wakes = wake_ups_over(running->pid, std::chrono::seconds(2));

  // "Open Editor": the plug-in's window shows inside ours.
  const unsigned children_before = viewable_children(display, window);
  for (int attempt = 0; attempt < 3 && viewable_children(display, window) <= children_before; ++attempt) {
    click(display, window, open_editor.x, open_editor.y, kHold);
    wait_until([&] { return viewable_children(display, window) > children_before; }, std::chrono::seconds(10));
  }
  const std::optional<Window> editor = plugin_window(display, window);
  if (!editor) {
    snapshot(display, window, "editor_edit_no_editor");
    return fail_and_kill(running->pid, "the plug-in's editor did not open");
  }
  snapshot(display, window, "editor_edit_open");
  move_pointer(display, window, 700, 300);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long open_wakes = wake_ups_over(running->pid, std::chrono::seconds(2));
  std::printf("Main thread wake-ups over 2 s stopped: %ld with the editor closed, %ld open\n", closed_wakes,
              open_wakes);
  if (open_wakes < 2 * std::max(closed_wakes, 10L)) {
    return fail_and_kill(running->pid, "the stopped frame loop did not wake more often with an editor open");
  }

  // A click in the middle of the plug-in's own window: its editor sets Gain
  // to 0.5. Then Ctrl+S with the editor still open.
  XWindowAttributes shown{};
  XGetWindowAttributes(display, *editor, &shown);
  click(display, *editor, shown.width / 2, shown.height / 2, kHold);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The plug-in takes the click on its own timer, late on a busy machine: a
  // save that came first is followed by another, as a player would save again.
  std::optional<SavedGain> saved;
  const auto edit_saved = [&] { return saved && saved->normalized == 0.25 && saved->in_state == 0.5; };
  for (int save = 0; save < 4 && !edit_saved(); ++save) {
    if (save > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string before = read_text(project);
    bool rewritten = false;
    for (int attempt = 0; attempt < 3 && !rewritten; ++attempt) {
      move_pointer(display, window, 700, 300);
      press_chord(display, window, XK_Control_L, XK_s, kHold);
      rewritten = wait_until([&] { return read_text(project) != before; }, std::chrono::seconds(5));
    }
    if (!rewritten && save == 0) return fail_and_kill(running->pid, "Ctrl+S did not save the project");
    saved = saved_gain(project);
    if (!saved) return fail_and_kill(running->pid, "the saved project has no insert on Lead");
  }
  std::printf("Saved: Gain %.3f (normalized), %.3f in the plug-in's state\n", saved->normalized, saved->in_state);
  if (saved->normalized != 0.25 || saved->in_state != 0.5) {
    return fail_and_kill(running->pid, "the edit made in the editor is not in the saved slot");
  }
  if (viewable_children(display, window) <= children_before) {
    return fail_and_kill(running->pid, "saving closed the editor");
  }
  if (close_expecting_exit_code_0(display, *running) != 0) return 1;

  // Started again with the file (a fresh data folder: no recovery prompt):
  // the row's slider shows Gain at a quarter: about half way between its
  // left end and where it stood at a half.
  running = start(temp.path / "data-again");
  if (!running) return exit_code;
  window = running->window;
  snapshot(display, window, "editor_edit_restarted");
  const int column_after = grab_column(display, window, gain_slider);
  std::printf("Gain slider's grab at column %d at the start, %d after the restart\n", column_at_start, column_after);
  if (column_after <= 10 || column_after >= column_at_start - 20) {
    return fail_and_kill(running->pid, "the restarted program does not show the edited Gain");
  }
  if (close_expecting_exit_code_0(display, *running) != 0) return 1;
  std::printf("PASS: an edit made in the plug-in's editor was saved with Ctrl+S and is there after a restart\n");
  return 0;
}
