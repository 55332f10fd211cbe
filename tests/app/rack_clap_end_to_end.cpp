// End to end under X: in the real program, the CLAP test instrument ("Test
// Notes" of quorindel_test_plugins.clap, which plays 0.25 per held note) is
// dragged from the Plugin Manager's catalogue onto the "Drop plugin" zone of
// an instrument's rack strip and becomes its generator; its native editor is
// opened from the rack and closed with its window's close button; the
// instrument, silent while its editor holds the instance, sounds again, and
// the saved project holds the plug-in's state ("QTP1", no parameters) in the
// generator's slot.
//
// Usage: rack_clap_end_to_end <program> <test .clap> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY, or no JACK server
// unless QUORINDEL_REQUIRE_JACK is set).
//
// The catalogue is read from plugin_cache.json beside the executable, so the
// program runs from a hard link (or copy) in a folder of the test's own.
// Places on screen are found, not assumed: the strip's drop zone and the
// catalogue's grip by the texts' ink in their rows, the rack's "Plugin Inst"
// label by its colour, the editor by the child window the plug-in adds.


#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <vector>

#include "model/sequencer_state.hpp"
#include "plugins/catalogue.hpp"
#include "project/audio_settings_file.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"
#include "program_setup.hpp"
// X last: its macros (None, Status) clash with our names.
#include "jack_listener.hpp"
#include "rack_strip.hpp"
#include "x11_gestures.hpp"
#include "x11_program.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

constexpr auto kHold = std::chrono::milliseconds(400);

// Instrument 0 "Lead" plays one looped 4/4 bar with a half-beat
// note on every beat.
void write_project(const fs::path& path) {
  quorindel::model::SequencerState doc;
  add_lead_instrument(doc);
  add_beat_loop(doc, {.name = "Notes", .instrument = 0, .note_beats = 0.5f, .clip_beats = 4.0f});
  write_project_file(path, doc);
}

constexpr unsigned kPluginInstBlue = 0x408CFF;  // rgb(64, 140, 255)

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: rack_clap_end_to_end <program> <test .clap> [<library to preload>]\n");
    return 1;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  Listener listener("qrack-" + std::to_string(getpid()));
  if (!listener.open()) return no_jack_server_exit_code();

  // The program's own folder (beside the build, so a hard link works).
  const TempFolder temp((fs::current_path() / "rack-e2e").c_str());
  const fs::path program = place_program(temp.path, argv[1]);
  // The catalogue: the test instrument of the .clap file.
  const quorindel::model::PluginDescriptor catalogue[] = {test_clap_entry(
      fs::absolute(argv[2]), "org.quorindel.test.notes", "Test Notes", quorindel::model::PluginCategory::Instrument)};
  write_catalogue(temp.path, catalogue);
  const fs::path project = temp.path / "song.quorindel";
  write_project(project);
  const fs::path data = temp.path / "data";
  if (!write_output_settings(data, listener.name())) return 1;

  const std::optional<RunningProgram> running = start_program_window(
      display, program.string(), {project.string()}, argc == 4 ? argv[3] : nullptr, data, temp.path, exit_code);
  if (!running) return exit_code;
  const pid_t pid = running->pid;
  const Window window = running->window;
  if (!wait_until([&] { return listener.connected(); }, std::chrono::seconds(20))) {
    return fail_and_kill(pid, "the program's output never reached the JACK device");
  }
  // Where things are in the 1280 × 800 window: the strip's drop zone, the
  // rack's "Plugin Inst" label, "More panels ▾" and its "Plugin Manager"
  // entry, the catalogue row's grip, then (strip collapsed, instrument
  // selected) "Open Editor", the editor window's close button, and Save; the
  // strip's own in rack_strip.hpp.
  const Spot zone{790, 594};
  const Spot more_panels{1036, 53};
  const Spot manager_entry{1071, 157};
  const Spot grip{212, 258};
  const Spot open_editor = rack_strip::kOpenEditor;
  const Spot editor_close = rack_strip::kEditorClose;
  const Spot save{180, 17};
  if (!wait_until([&] { return ink(display, window, 760, 583, 110, 24) > 0.05; }, std::chrono::seconds(20))) {
    snapshot(display, window, "rack_no_strip");
    return fail_and_kill(pid, "the rack strip's drop zone was not painted");
  }

  // The Plugin Manager, for its catalogue row.
  // It covers the arrangement's upper half, where its catalogue row shows.
  const Image arrangement = grab(display, window, 205, 230, 560, 40);
  auto manager_shown = [&] {
    return changed_share(arrangement, grab(display, window, 205, 230, 560, 40)) > 0.3 &&
           ink(display, window, 205, 250, 220, 16) > 0.05;
  };
  for (int attempt = 0; attempt < 3 && !manager_shown(); ++attempt) {
    click(display, window, more_panels.x, more_panels.y, kHold);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    click(display, window, manager_entry.x, manager_entry.y, kHold);
    wait_until(manager_shown, std::chrono::seconds(5));
  }
  if (!manager_shown()) {
    snapshot(display, window, "rack_no_catalogue");
    return fail_and_kill(pid, "the Plugin Manager's catalogue row did not show");
  }

  // Dropped on the strip: an instrument plug-in becomes the generator, and
  // the strip shows "Plugin Inst" in its blue.
  drag(display, window, grip.x, grip.y, zone.x, zone.y, kHold);
  if (!wait_until([&] { return has_colour(grab(display, window, 600, 580, 300, 30), kPluginInstBlue); },
                  std::chrono::seconds(30))) {
    snapshot(display, window, "rack_not_loaded");
    return fail_and_kill(pid, "the dropped plug-in did not become the instrument's generator");
  }
  std::printf("Dropped the CLAP instrument on the strip\n");
  std::optional<quorindel::model::HostedPlugin> generator;
  auto saved_generator = [&]() -> std::optional<quorindel::model::HostedPlugin> {
    quorindel::model::SequencerState doc;
    if (!quorindel::project::load_state_from_path(project, doc) || doc.instruments.empty()) return std::nullopt;
    return doc.instruments[0].plugin_instrument;
  };
  click(display, window, save.x, save.y, kHold);
  if (!wait_until([&] { return (generator = saved_generator()).has_value(); }, std::chrono::seconds(15))) {
    return fail_and_kill(pid, "the saved project holds no generator");
  }
  if (generator->descriptor_id != fs::absolute(argv[2]).string()) {
    return fail_and_kill(pid, "the generator is not the dropped plug-in");
  }

  // Playing: the instrument is heard through its generator.
  // Collapsed, the strip is one row with a compact volume slider; selected,
  // the instrument's effect rack shows under it.
  if (!rack_strip::collapse_and_select(display, window, kHold)) {
    snapshot(display, window, "rack_not_selected");
    return fail_and_kill(pid, "the instrument could not be collapsed and selected");
  }
  press_key(display, window, XK_space, kHold);
  if (!wait_until([&] { return listener.listen(std::chrono::milliseconds(1000)) > 0.2f; },
                  std::chrono::seconds(20))) {
    return fail_and_kill(pid, "the instrument's generator was not heard");
  }
  std::printf("The generator sounds\n");

  // The editor opens embedded in the main window, and the engine has handed
  // its instance over: silence while it is open.
  const unsigned children_before = viewable_children(display, window);
  for (int attempt = 0; attempt < 3 && viewable_children(display, window) <= children_before; ++attempt) {
    click(display, window, open_editor.x, open_editor.y, kHold);
    wait_until([&] { return viewable_children(display, window) > children_before; }, std::chrono::seconds(10));
  }
  if (viewable_children(display, window) <= children_before) {
    snapshot(display, window, "rack_no_editor");
    return fail_and_kill(pid, "the plug-in's editor did not open");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const float while_open = listener.listen(std::chrono::milliseconds(1500));
  std::printf("Editor open, peak %.3f\n", static_cast<double>(while_open));
  if (while_open > 0.01f) return fail_and_kill(pid, "the instrument kept playing from the engine while its editor was open");

  // Closed with its window's close button: the editor goes, the state
  // reaches the slot, and the instrument sounds again.
  for (int attempt = 0; attempt < 3 && viewable_children(display, window) > children_before; ++attempt) {
    click(display, window, editor_close.x, editor_close.y, kHold);
    wait_until([&] { return viewable_children(display, window) <= children_before; }, std::chrono::seconds(10));
  }
  if (viewable_children(display, window) > children_before) {
    snapshot(display, window, "rack_editor_stays");
    return fail_and_kill(pid, "the plug-in's editor did not close");
  }
  if (!wait_until([&] { return listener.listen(std::chrono::milliseconds(1000)) > 0.2f; },
                  std::chrono::seconds(20))) {
    snapshot(display, window, "rack_silent_after_editor");
    return fail_and_kill(pid, "the instrument stayed silent after its editor closed");
  }
  std::printf("The instrument sounds again\n");
  press_key(display, window, XK_space, kHold);
  const std::vector<std::uint8_t> plugin_state{'Q', 'T', 'P', '1', 0, 0, 0, 0};
  click(display, window, save.x, save.y, kHold);
  if (!wait_until(
          [&] {
            generator = saved_generator();
            return generator && generator->state == plugin_state;
          },
          std::chrono::seconds(15))) {
    return fail_and_kill(pid, "the plug-in's state is not in the generator's slot");
  }
  std::printf("The generator's slot holds the plug-in's state\n");

  if (const int closed = close_expecting_exit_code_0(display, *running); closed != 0) return closed;
  std::printf("PASS: dropped as generator, editor opened and closed, state in the slot, heard again\n");
  return 0;
}
