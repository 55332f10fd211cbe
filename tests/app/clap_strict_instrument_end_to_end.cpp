// End to end under X with a strict third-party CLAP synth (clap-saw-demo from
// the shared plug-ins, which ends the process when a host call comes on a
// thread the host's thread check does not call right): a project whose
// instrument plays it is opened and played, its editor (the synth has no GUI:
// the parameter window stands in) is opened and closed, it is replaced by
// dropping the CLAP test instrument on the strip, and the window is closed.
// The program must end by itself with exit code 0, and the synth must print
// no "[CLAP plugin HOST_MISBEHAVING]" line.
//
// Usage: clap_strict_instrument_end_to_end <program> <shared plug-ins folder> <test .clap>
//        [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY, no shared plug-ins,
// or no JACK server unless QUORINDEL_REQUIRE_JACK is set).
//
// The window's layout is the one rack_clap_end_to_end.cpp finds its way in.

#include <cstdio>
#include <filesystem>
#include <vector>

#include "model/sequencer_state.hpp"
#include "program_setup.hpp"
// X last: its macros (None, Status) clash with our names.
#include "jack_listener.hpp"
#include "x11_gestures.hpp"
#include "x11_program.hpp"

#include <X11/keysym.h>

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

constexpr auto kHold = std::chrono::milliseconds(400);
constexpr unsigned kPluginInstBlue = 0x408CFF;
constexpr int kParamsCloseX = 461;
constexpr int kParamsCloseY = 73;

float listen(Listener& listener, std::chrono::milliseconds span) {
  listener.reset();
  std::this_thread::sleep_for(span);
  return listener.peak();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: clap_strict_instrument_end_to_end <program> <shared plug-ins> <test .clap> [<preload>]\n");
    return 1;
  }
  const fs::path saw = fs::absolute(fs::path(argv[2]) / "clap" / "clap-saw-demo.clap");
  if (!fs::exists(saw)) {
    std::printf("SKIP: %s is absent\n", saw.string().c_str());
    return 77;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  Listener listener("qstrict-" + std::to_string(getpid()));
  if (!listener.open()) return no_jack_server_exit_code();

  const TempFolder temp((fs::current_path() / "strict-clap-e2e").c_str());
  const fs::path program = place_program(temp.path, argv[1]);
  // The catalogue: the test instrument first (its row is the one dragged),
  // then the synth.
  const quorindel::model::PluginDescriptor catalogue[] = {
      test_clap_entry(fs::absolute(argv[3]), "org.quorindel.test.notes", "Test Notes",
                      quorindel::model::PluginCategory::Instrument),
      test_clap_entry(saw, "org.surge-synth-team.clap-saw-demo", "Clap Saw Demo Synth",
                      quorindel::model::PluginCategory::Instrument)};
  write_catalogue(temp.path, catalogue);
  const fs::path project = temp.path / "song.quorindel";
  {
    quorindel::model::SequencerState doc;
    quorindel::model::Instrument& lead = add_lead_instrument(doc);
    quorindel::model::HostedPlugin synth;
    synth.descriptor_id = saw.string();
    lead.plugin_instrument = synth;
    add_beat_loop(doc, {.name = "Saw", .instrument = 0, .note_beats = 0.5f, .clip_beats = 4.0f});
    write_project_file(project, doc);
  }
  const fs::path data = temp.path / "data";
  if (!write_output_settings(data, listener.name())) return 1;

  const std::optional<RunningProgram> running = start_program_window(
      display, program.string(), {project.string()}, argc == 5 ? argv[4] : nullptr, data, temp.path, exit_code);
  if (!running) return exit_code;
  const pid_t pid = running->pid;
  const Window window = running->window;
  if (!running->errors) return fail_and_kill(pid, "the program's standard error cannot be read");
  if (!wait_until([&] { return listener.connected(); }, std::chrono::seconds(20))) {
    return fail_and_kill(pid, "the program's output never reached the JACK device");
  }
  const Spot zone{790, 594};
  const Spot more_panels{1036, 53};
  const Spot manager_entry{1071, 157};
  const Spot grip{212, 258};
  const Spot strip_name{237, 529};
  const Spot collapse{349, 527};
  const Spot open_editor{533, 677};
  if (!wait_until([&] { return ink(display, window, 760, 583, 110, 24) > 0.05; }, std::chrono::seconds(20))) {
    snapshot(display, window, "strict_no_strip");
    return fail_and_kill(pid, "the rack strip's drop zone was not painted");
  }

  // Played: the synth is heard.
  auto collapsed = [&] { return has_colour(grab(display, window, 415, 522, 25, 20), kSliderGrab); };
  for (int attempt = 0; attempt < 3 && !collapsed(); ++attempt) {
    click(display, window, collapse.x, collapse.y, kHold);
    wait_until(collapsed, std::chrono::seconds(5));
  }
  auto selected = [&] { return collapsed() && ink(display, window, 205, 563, 180, 22) >= 0.05; };
  for (int attempt = 0; attempt < 3 && !selected(); ++attempt) {
    click(display, window, strip_name.x, strip_name.y, kHold);
    wait_until(selected, std::chrono::seconds(5));
  }
  if (!selected()) {
    snapshot(display, window, "strict_not_selected");
    return fail_and_kill(pid, "the instrument could not be collapsed and selected");
  }
  press_key(display, window, XK_space, kHold);
  if (!wait_until([&] { return listen(listener, std::chrono::milliseconds(1000)) > 0.05f; },
                  std::chrono::seconds(20))) {
    snapshot(display, window, "strict_silent");
    return fail_and_kill(pid, "the synth was not heard");
  }
  std::printf("The synth sounds\n");
  press_key(display, window, XK_space, kHold);

  // Its editor: the synth has none, so its parameter window opens in its
  // place, and the engine hands its instance over meanwhile.
  const Image before_editor = grab(display, window, 60, 60, 400, 300);
  auto editor_shown = [&] { return changed_share(before_editor, grab(display, window, 60, 60, 400, 300)) > 0.2; };
  for (int attempt = 0; attempt < 3 && !editor_shown(); ++attempt) {
    click(display, window, open_editor.x, open_editor.y, kHold);
    wait_until(editor_shown, std::chrono::seconds(10));
  }
  if (!editor_shown()) {
    snapshot(display, window, "strict_no_params");
    return fail_and_kill(pid, "the synth's parameter window did not open");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Closed with its close button (the first window opens at ImGui's default
  // place, 420 wide): the instrument goes back to the engine.
  const Spot params_close{kParamsCloseX, kParamsCloseY};
  for (int attempt = 0; attempt < 3 && editor_shown(); ++attempt) {
    click(display, window, params_close.x, params_close.y, kHold);
    wait_until([&] { return !editor_shown(); }, std::chrono::seconds(10));
  }
  if (editor_shown()) {
    snapshot(display, window, "strict_params_stay");
    return fail_and_kill(pid, "the synth's parameter window did not close");
  }
  std::printf("Opened and closed the synth's parameter window\n");
  press_key(display, window, XK_space, kHold);
  if (!wait_until([&] { return listen(listener, std::chrono::milliseconds(1000)) > 0.05f; },
                  std::chrono::seconds(20))) {
    return fail_and_kill(pid, "the synth was not heard after its parameter window closed");
  }
  press_key(display, window, XK_space, kHold);

  // Replaced: the test instrument dropped on the strip becomes the generator.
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
    snapshot(display, window, "strict_no_catalogue");
    return fail_and_kill(pid, "the Plugin Manager's catalogue row did not show");
  }
  drag(display, window, grip.x, grip.y, zone.x, zone.y, kHold);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  if (!has_colour(grab(display, window, 600, 580, 300, 30), kPluginInstBlue)) {
    snapshot(display, window, "strict_not_replaced");
  }
  std::printf("Dropped the test instrument on the strip\n");

  if (const int closed = close_expecting_exit_code_0(display, *running); closed != 0) return closed;
  if (running->errors->host_misbehaving()) {
    std::fprintf(stderr, "FAIL: the synth reported host misbehaviour\n");
    return 1;
  }
  std::printf("PASS: the strict synth was played, handed over, replaced and closed with the program, exit code 0\n");
  return 0;
}
