// End to end under X: a two-bar pattern made by a newcomer through the real
// window only, with notes clicked into both bars, exported: every note is in
// the WAV. Nothing but synthetic pointer and key input reaches the program:
//
//   New Pattern → "+ Add Instrument" → the strip's sample menu: "beep" from
//   the assets folder → Float: "Editor" → "Pattern settings" → the pattern's
//   "Instrument" menu: "Instrument 0" → Head 1 of the bar's rhythm tree split
//   into 4 (Ctrl+click on "÷1", type 4) → "Apply tree to" 2 bars (Ctrl+click
//   on the count, type 2) → "Apply" → four clicks into the piano roll, at
//   beats 1 and 3 of the first bar and 0 and 2 of the second (pattern beats
//   1, 3, 4 and 6) → close the float → a click on the arrangement's first
//   lane at beat 0 places the pattern → File → "Export / Bounce WAV
//   (Mixdown)…" through the dialog → the WAV holds a note at each of those
//   four beats (±1 frame), and no other.
//
// The controls are clicked where the program lays them out in its default
// 1280×800 window (positions read off the real frame; each is named below).
// At 120 BPM a beat is 24000 frames at 48 kHz.
//
// Usage: two_bar_pattern_end_to_end <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY, or no JACK server
// unless QUORINDEL_REQUIRE_JACK is set).

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wav_loader.hpp"
#include "program_setup.hpp"
// X last: its macros (None, Status) clash with our names.
#include "jack_listener.hpp"
#include "test_wav.hpp"
#include "x11_gestures.hpp"
#include "x11_gui.hpp"
#include "x11_program.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kBeatFrames = 24000;  // 120 BPM at 48 kHz
// Where the floating editor lays out, with "Pattern settings" open, in the
// 1280×800 window: the bars row's "Apply tree to" count and "Apply", and the
// piano roll's left edge (beat 0) and a row inside it.
constexpr int kBarsRowY = 211;
constexpr int kApplyCountX = 656;
constexpr int kApplyX = 760;
constexpr int kRollLeft = 69;
constexpr int kRollY = 400;
constexpr std::int64_t kClickedBeats[] = {1, 3, 4, 6};  // pattern beats

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: two_bar_pattern_end_to_end <program> [<library to preload>]\n");
    return 1;
  }
  const char* preload = argc == 3 ? argv[2] : nullptr;
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  // The program plays into a JACK client of this check (a device it can
  // open); the notes are read from the export, not from the device.
  Listener listener("qbars-" + std::to_string(getpid()));
  if (!listener.open()) return no_jack_server_exit_code();

  const TempFolder temp("quorindel-two-bars");
  write_tone_wav(temp.path / "assets" / "beep.wav", 4800);
  const fs::path data = temp.path / "data";
  const fs::path mix = temp.path / "two-bars.wav";
  if (!write_output_settings(data, listener.name())) return 1;

  std::optional<RunningProgram> running =
      start_program_window(display, argv[1], {}, preload, data, temp.path, exit_code);
  if (!running) return 1;
  {
    // The first frames are drawn: the toolbar's row shows.
    const auto drawn = Clock::now() + std::chrono::seconds(30);
    while (non_background_share(grab(display, running->window, 0, 40, 600, 28)) < 0.05 && Clock::now() < drawn) {
      pause(200);
    }
    pause(2000);
    const Gui gui{display, running->window, "two-bars-unchanged"};
    const pid_t pid = running->pid;
    // Patterns: "New Pattern" (selects it), seen in the list.
    if (!gui.click_changing(57, 113, 0, 130, 195, 120)) return fail_and_kill(pid, "no New Pattern");
    // Instrument Rack: "+ Add Instrument", seen as a strip.
    if (!gui.click_changing(275, 492, 205, 515, 1000, 150)) return fail_and_kill(pid, "no + Add Instrument");
    // The strip's sample menu ("None"), then "beep" from the assets folder.
    if (!gui.click_changing(650, 594, 590, 605, 130, 60)) return fail_and_kill(pid, "no sample menu");
    if (!gui.click_changing(613, 645, 590, 580, 100, 28)) return fail_and_kill(pid, "no sample chosen");
    // Toolbar, Float: "Editor": the pattern editor in its own window.
    if (!gui.click_changing(413, 53, 60, 60, 900, 500)) return fail_and_kill(pid, "no floating editor");
    // "Pattern settings", then the pattern's "Instrument" menu: "Instrument 0".
    if (!gui.click_changing(160, 109, 60, 125, 900, 100)) return fail_and_kill(pid, "no Pattern settings");
    if (!gui.click_changing(552, 143, 470, 160, 170, 50)) return fail_and_kill(pid, "no Instrument menu");
    if (!gui.click_changing(523, 194, 470, 130, 170, 28)) return fail_and_kill(pid, "no instrument chosen");
    snapshot(display, running->window, "two-bars-settings");
    gui.drag(951, 200, 951, 570);  // the editor scrolled down to the rhythm tree
    snapshot(display, running->window, "two-bars-tree");
    gui.type_into(103, 340, XK_4);  // Head 1's "÷1" split into 4
    gui.click_at(600, 250);         // an empty spot ends the edit
    gui.drag(951, 450, 951, 60);    // back up to the settings and the piano roll
    snapshot(display, running->window, "two-bars-split");
    // The bars row: "Apply tree to" 2 bars, "Apply".
    gui.type_into(kApplyCountX, kBarsRowY, XK_2);
    if (!gui.click_changing(kApplyX, kBarsRowY, 60, kBarsRowY - 12, 900, 24)) return fail_and_kill(pid, "no Apply");
    snapshot(display, running->window, "two-bars-applied");
    // Beats 1 and 3 of the first bar, 0 and 2 of the second (40 px a beat
    // from the piano roll's left edge), each on its own row.
    int row = kRollY;
    for (const int beat : kClickedBeats) {
      if (!gui.click_changing(kRollLeft + 40 * static_cast<int>(beat) + 8, row, kRollLeft, kRollY - 60, 400, 120)) {
        return fail_and_kill(pid, "no note added");
      }
      row -= 10;
    }
    snapshot(display, running->window, "two-bars-notes");
    // The float's close box, then the arrangement: lane 1 at beat 0.
    if (!gui.click_changing(941, 73, 60, 60, 900, 500)) return fail_and_kill(pid, "the float did not close");
    if (!gui.click_changing(207, 140, 205, 125, 300, 40)) return fail_and_kill(pid, "no clip placed");
    snapshot(display, running->window, "two-bars-placed");
    gui.click_at(27, 53);    // "File"
    gui.click_at(134, 298);  // "Export / Bounce WAV (Mixdown)…"
    if (!answer_save_dialog(display, running->window, mix)) return fail_and_kill(pid, "no export dialog");
    if (!wait_for_file(mix, 44 + 4 * 7 * kBeatFrames, 60)) return fail_and_kill(pid, "no mixdown written");
  }
  if (close_expecting_exit_code_0(display, *running) != 0) return 1;

  const quorindel::core::Result<quorindel::model::Sample> wav = quorindel::audio::load_wav(mix);
  if (!wav) {
    std::fprintf(stderr, "FAIL: cannot read the mixdown: %s\n", wav.error().c_str());
    return 1;
  }
  const std::vector<float> samples(wav->view().begin(), wav->view().end());
  const std::vector<std::int64_t> heard = onsets(samples);
  std::printf("mixdown: onsets");
  for (const std::int64_t frame : heard) std::printf(" %lld", static_cast<long long>(frame));
  std::printf("\n");
  bool every_note = heard.size() == std::size(kClickedBeats);
  for (std::size_t i = 0; every_note && i < heard.size(); ++i) {
    every_note = std::llabs(heard[i] - kClickedBeats[i] * kBeatFrames) <= 1;
  }
  if (!every_note) {
    std::fprintf(stderr, "FAIL: the mixdown does not hold a note at beats 1, 3, 4 and 6\n");
    return 1;
  }
  std::printf("PASS: every note clicked into both bars of the pattern is in the export\n");
  return 0;
}
