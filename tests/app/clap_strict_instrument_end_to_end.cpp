// End to end under X with a strict third-party CLAP synth (clap-saw-demo from
// the shared plug-ins, which ends the process when a host call comes on a
// thread the host's thread check does not call right), as a musician uses it:
// a project whose instrument plays the synth is opened and played; its editor
// (or, for a build without a GUI, its parameter window) is opened and closed
// with the window's close button, and the synth is heard again; it is
// replaced by the CLAP test instrument through the strip's quick load "⊕",
// loaded again the same way, removed with "Unload" and its confirmation, and
// loaded once more and heard. Each load and the removal is read back from the
// project saved through the Save button. Closing the window, the program must
// end by itself with exit code 0, and the synth must print no
// "[CLAP plugin HOST_MISBEHAVING]" line.
//
// Usage: clap_strict_instrument_end_to_end <program> <shared plug-ins folder> <test .clap>
//        [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY, no shared plug-ins,
// or no JACK server unless QUORINDEL_REQUIRE_JACK is set).
//
// The window's layout is the one rack_clap_end_to_end.cpp finds its way in
// (rack_strip.hpp).

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "model/sequencer_state.hpp"
#include "project/project_reader.hpp"
#include "program_setup.hpp"
// X last: its macros (None, Status) clash with our names.
#include "jack_listener.hpp"
#include "rack_strip.hpp"
#include "x11_gestures.hpp"
#include "x11_program.hpp"

#include <X11/keysym.h>

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

constexpr auto kHold = std::chrono::milliseconds(400);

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
  const Spot collapse = rack_strip::kCollapse;
  const Spot expand_button{456, 532};
  const Spot open_editor = rack_strip::kOpenEditor;
  const Spot editor_close = rack_strip::kEditorClose;
  const Spot params_close{461, 73};
  const Spot unload{773, 677};
  // The "Unload plugin?" confirmation opens centred; its "Unload" button.
  const Spot confirm_unload{252, 434};
  const Spot quick_load_button{810, 594};
  // "Inst" of the quick load list's rows (the list widens to its longest
  // name, the synth's).
  const Spot quick_inst[] = {{1077, 650}, {1152, 671}};
  // Where the quick load list opens under "⊕".
  struct Area {
    int x, y, width, height;
  };
  const Area quick_menu{830, 628, 280, 50};
  const Spot save{180, 17};
  if (!wait_until([&] { return ink(display, window, 760, 583, 110, 24) > 0.05; }, std::chrono::seconds(20))) {
    snapshot(display, window, "strict_no_strip");
    return fail_and_kill(pid, "the rack strip's drop zone was not painted");
  }

  // Played: the synth is heard.
  auto collapsed = [&] { return rack_strip::collapsed(display, window); };
  if (!rack_strip::collapse_and_select(display, window, kHold)) {
    snapshot(display, window, "strict_not_selected");
    return fail_and_kill(pid, "the instrument could not be collapsed and selected");
  }
  press_key(display, window, XK_space, kHold);
  if (!wait_until([&] { return listener.listen(std::chrono::milliseconds(1000)) > 0.05f; },
                  std::chrono::seconds(20))) {
    snapshot(display, window, "strict_silent");
    return fail_and_kill(pid, "the synth was not heard");
  }
  std::printf("The synth sounds\n");
  press_key(display, window, XK_space, kHold);

  // Its editor: with a GUI, the synth's own window embedded in the program's
  // editor window; without one (the build in the shared plug-ins has none),
  // its parameter window in its place. Either opens at ImGui's first place,
  // (60, 60), the editor window 660 wide, the parameter window 420, their
  // close buttons at the right end of the title bar. The engine hands the
  // instance over meanwhile.
  const unsigned children_before = viewable_children(display, window);
  const Image before_editor = grab(display, window, 60, 60, 420, 300);
  auto native_shown = [&] { return viewable_children(display, window) > children_before; };
  auto params_shown = [&] { return changed_share(before_editor, grab(display, window, 60, 60, 420, 300)) > 0.2; };
  auto editor_shown = [&] { return native_shown() || params_shown(); };
  for (int attempt = 0; attempt < 3 && !editor_shown(); ++attempt) {
    click(display, window, open_editor.x, open_editor.y, kHold);
    wait_until(editor_shown, std::chrono::seconds(10));
  }
  if (!editor_shown()) {
    snapshot(display, window, "strict_no_editor");
    return fail_and_kill(pid, "neither the synth's editor nor its parameter window opened");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const bool native = native_shown();
  std::printf("The synth's %s opened\n", native ? "editor" : "parameter window");
  // Closed with the window's close button: the instrument goes back to the
  // engine.
  const Spot close_spot = native ? editor_close : params_close;
  for (int attempt = 0; attempt < 3 && editor_shown(); ++attempt) {
    click(display, window, close_spot.x, close_spot.y, kHold);
    wait_until([&] { return !editor_shown(); }, std::chrono::seconds(10));
  }
  if (editor_shown()) {
    snapshot(display, window, "strict_editor_stays");
    return fail_and_kill(pid, "the synth's editor window did not close");
  }
  std::printf("Opened and closed the synth's editor\n");
  press_key(display, window, XK_space, kHold);
  if (!wait_until([&] { return listener.listen(std::chrono::milliseconds(1000)) > 0.05f; },
                  std::chrono::seconds(20))) {
    return fail_and_kill(pid, "the synth was not heard after its editor closed");
  }
  press_key(display, window, XK_space, kHold);

  // Each change is read back from the project saved through the Save button.
  // A click that lands on "FX" instead of "Inst" adds an insert: the saved
  // instrument must have none.
  bool inserts_told = false;
  auto saved_generator = [&]() -> std::optional<std::optional<quorindel::model::HostedPlugin>> {
    quorindel::model::SequencerState doc;
    if (!quorindel::project::load_state_from_path(project, doc) || doc.instruments.empty()) return std::nullopt;
    if (!doc.instruments[0].plugin_inserts.empty()) {
      if (!std::exchange(inserts_told, true)) {
        std::fprintf(stderr, "the saved instrument has %zu plug-in inserts\n", doc.instruments[0].plugin_inserts.size());
      }
      return std::nullopt;
    }
    return doc.instruments[0].plugin_instrument;
  };
  // Saved until the generator is `expected` (none: no generator).
  auto saved_as = [&](const fs::path* expected) {
    const auto matches = [&] {
      const auto generator = saved_generator();
      if (!generator) return false;
      if (expected == nullptr) return !generator->has_value();
      return generator->has_value() && (*generator)->descriptor_id == expected->string();
    };
    for (int attempt = 0; attempt < 3 && !matches(); ++attempt) {
      click(display, window, save.x, save.y, kHold);
      wait_until(matches, std::chrono::seconds(5));
    }
    return matches();
  };
  // The strip expanded again, for its tools row with the quick load.
  auto expand = [&] {
    for (int attempt = 0; attempt < 3 && collapsed(); ++attempt) {
      click(display, window, expand_button.x, expand_button.y, kHold);
      wait_until([&] { return !collapsed(); }, std::chrono::seconds(5));
    }
    return !collapsed();
  };
  // "⊕" on the strip, then "Inst" on the catalogue's row `row` of its list.
  // Without a generator the strip shows no "Plugin Inst" before "⊕", which
  // moves it and its list 76 px to the left.
  const fs::path test_notes = fs::absolute(argv[3]);
  auto quick_load = [&](int row, const fs::path& expected, const char* what, bool has_generator) -> bool {
    const int dx = has_generator ? 0 : -76;
    if (!expand()) {
      snapshot(display, window, "strict_not_expanded");
      std::fprintf(stderr, "FAIL: the strip did not expand\n");
      return false;
    }
    const Image before = grab(display, window, quick_menu.x + dx, quick_menu.y, quick_menu.width, quick_menu.height);
    auto menu_shown = [&] {
      return changed_share(before, grab(display, window, quick_menu.x + dx, quick_menu.y, quick_menu.width,
                                        quick_menu.height)) > 0.2;
    };
    for (int attempt = 0; attempt < 3 && !menu_shown(); ++attempt) {
      click(display, window, quick_load_button.x + dx, quick_load_button.y, kHold);
      wait_until(menu_shown, std::chrono::seconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!menu_shown()) {
      snapshot(display, window, "strict_no_quick_menu");
      std::fprintf(stderr, "FAIL: the quick load list did not open for %s\n", what);
      return false;
    }
    click(display, window, quick_inst[row].x + dx, quick_inst[row].y, kHold);
    if (!saved_as(&expected)) {
      snapshot(display, window, "strict_not_loaded");
      std::fprintf(stderr, "FAIL: %s is not the saved generator\n", what);
      return false;
    }
    std::printf("Quick-loaded %s as the instrument\n", what);
    return true;
  };

  // A click that missed (the list not yet drawn where it opens) is tried
  // again, up to three times.
  auto quick_load_tried = [&](int row, const fs::path& expected, const char* what, bool has_generator) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (quick_load(row, expected, what, has_generator)) return true;
    }
    return false;
  };

  // Replaced by the test instrument, then the synth loaded again.
  if (!quick_load_tried(0, test_notes, "the test instrument", true)) {
    return fail_and_kill(pid, "the synth was not replaced");
  }
  if (!quick_load_tried(1, saw, "the synth", true)) return fail_and_kill(pid, "the synth was not loaded again");

  // Removed with its "Unload" button and the confirmation's "Unload".
  for (int attempt = 0; attempt < 3 && !collapsed(); ++attempt) {
    click(display, window, collapse.x, collapse.y, kHold);
    wait_until(collapsed, std::chrono::seconds(5));
  }
  const Image before_prompt = grab(display, window, 140, 345, 1000, 110);
  auto prompt_shown = [&] { return changed_share(before_prompt, grab(display, window, 140, 345, 1000, 110)) > 0.2; };
  for (int attempt = 0; attempt < 3 && !prompt_shown(); ++attempt) {
    click(display, window, unload.x, unload.y, kHold);
    wait_until(prompt_shown, std::chrono::seconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (!prompt_shown()) {
    snapshot(display, window, "strict_no_unload_prompt");
    return fail_and_kill(pid, "\"Unload\" asked for no confirmation");
  }
  // Confirmed until the confirmation closes (a click lost in a slow frame is
  // made again).
  for (int attempt = 0; attempt < 3 && prompt_shown(); ++attempt) {
    click(display, window, confirm_unload.x, confirm_unload.y, kHold);
    wait_until([&] { return !prompt_shown(); }, std::chrono::seconds(5));
  }
  if (!saved_as(nullptr)) {
    snapshot(display, window, "strict_not_removed");
    return fail_and_kill(pid, "the synth was not removed");
  }
  std::printf("Removed the synth\n");

  // Loaded once more, and heard.
  if (!quick_load_tried(1, saw, "the synth", false)) {
    return fail_and_kill(pid, "the synth was not loaded after its removal");
  }
  press_key(display, window, XK_space, kHold);
  if (!wait_until([&] { return listener.listen(std::chrono::milliseconds(1000)) > 0.05f; },
                  std::chrono::seconds(20))) {
    snapshot(display, window, "strict_silent_again");
    return fail_and_kill(pid, "the synth loaded again was not heard");
  }
  press_key(display, window, XK_space, kHold);
  std::printf("The synth loaded again sounds\n");

  if (const int closed = close_expecting_exit_code_0(display, *running); closed != 0) return closed;
  if (running->errors->host_misbehaving()) {
    std::fprintf(stderr, "FAIL: the synth reported host misbehaviour\n");
    return 1;
  }
  std::printf("PASS: the strict synth played, its editor opened and closed, replaced, loaded again, removed, loaded again and heard, closed with the program, exit code 0\n");
  return 0;
}
