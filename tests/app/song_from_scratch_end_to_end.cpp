// End to end under X: a song made from scratch through the real window only,
// as a newcomer makes it. Nothing but synthetic pointer and key input reaches
// the program (no project file is given):
//
//   New Pattern → "+ Add Instrument" → the strip's sample menu: "beep" from
//   the assets folder → Float: "Editor" (the pattern editor in its own
//   window, so the arrangement stays in view) → "Pattern settings" → the
//   pattern's "Instrument" menu: "Instrument 0" (the pattern was made before
//   the instrument) → Head 1 of the bar's rhythm tree split into 4 (Ctrl+click
//   on "÷1", type 4) → four clicks into the piano roll, one per beat → close
//   the float → a click on the arrangement's first lane at beat 0 places the
//   selected pattern → Space: a JACK client of this test hears four notes a
//   beat apart → File → "Save Project…" through the real GTK save dialog (the
//   path typed into its name field) → quit → start again with that file →
//   "Discard" in the recovery prompt (the exit autosave is offered) →
//   Space: the same four notes → File → "Export / Bounce WAV (Mixdown)…"
//   through the dialog → the WAV holds four notes a beat apart (±1 frame).
//
// The controls are clicked where the program lays them out in its default
// 1280×800 window (positions read off the real frame; each is named below).
// At 120 BPM a beat is 24000 frames at 48 kHz. Live playback is placed to
// the buffer (256 frames here), so the notes heard through JACK are a beat
// apart within one buffer; the export is exact to the frame.
//
// Usage: song_from_scratch_end_to_end <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY, or no JACK server
// unless QUORINDEL_REQUIRE_JACK is set).

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wav_loader.hpp"
#include "model/audio_settings.hpp"
#include "project/audio_settings_file.hpp"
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

constexpr auto kHold = kGuiHold;
constexpr std::int64_t kBeatFrames = 24000;  // 120 BPM at 48 kHz
constexpr std::int64_t kBufferFrames = 256;  // the JACK dummy server's period

void write_beep(const fs::path& path) { quorindel::app_test::write_tone_wav(path, 4800); }

// True when there are four onsets, each `beat` ± `tolerance` after the last.
bool four_beats(const std::vector<std::int64_t>& at, std::int64_t tolerance, const char* what) {
  std::printf("%s: onsets", what);
  for (std::int64_t frame : at) std::printf(" %lld", static_cast<long long>(frame));
  std::printf("\n");
  if (at.size() != 4) return false;
  for (std::size_t i = 1; i < at.size(); ++i) {
    if (std::llabs(at[i] - at[i - 1] - kBeatFrames) > tolerance) return false;
  }
  return true;
}

// Live: four onsets, each a beat (0.5 s) after the last within one buffer.
// Heard time is the listener's clock (when each cycle's callback ran): the
// program places notes by the wall clock, and a JACK dummy server on a busy
// machine runs fewer frames a second than it promises, so its frame count
// alone would drift from the beat.
bool four_live_beats(const Listener& listener, const std::vector<std::int64_t>& at, const char* what) {
  if (!four_beats(at, 2 * kBeatFrames, what)) return false;  // four, in order
  constexpr double kBeatUs = 500000.0;
  // One buffer; QUORINDEL_LIVE_TOLERANCE_FRAMES widens it on a machine too
  // busy for the playback scheduler's wall-clock passes.
  std::int64_t tolerance = kBufferFrames;
  if (const char* wider = std::getenv("QUORINDEL_LIVE_TOLERANCE_FRAMES")) tolerance = std::atoll(wider);
  const double tolerance_us = 1e6 * static_cast<double>(tolerance) / 48000.0;
  bool ok = true;
  double last = 0.0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    const double t = listener.heard_at_us(static_cast<std::size_t>(at[i]), 48000.0);
    if (i > 0) {
      const std::int64_t frames = at[i] - at[i - 1];
      std::printf("%s: interval %lld frames, %.2f ms\n", what, static_cast<long long>(frames), (t - last) / 1000.0);
      // A beat apart within one buffer, counted in frames or on the clock.
      ok = ok && (std::llabs(frames - kBeatFrames) <= tolerance || std::fabs(t - last - kBeatUs) <= tolerance_us);
    }
    last = t;
  }
  return ok;
}

// Space, then what the listener keeps for `seconds`, then Space again (stop).
std::vector<float> play_and_listen(const Gui& gui, Listener& listener, int seconds) {
  listener.record();
  press_key(gui.display, gui.window, XK_space, kHold);
  pause(seconds * 1000);
  listener.disarm();
  press_key(gui.display, gui.window, XK_space, kHold);
  pause(500);
  return listener.recorded();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: song_from_scratch_end_to_end <program> [<library to preload>]\n");
    return 1;
  }
  const char* preload = argc == 3 ? argv[2] : nullptr;
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  Listener listener("qsong-" + std::to_string(getpid()));
  if (!listener.open()) return no_jack_server_exit_code();

  const TempFolder temp("quorindel-song");
  write_beep(temp.path / "assets" / "beep.wav");
  const fs::path data = temp.path / "data";
  const fs::path song = temp.path / "song.quorindel";
  const fs::path mix = temp.path / "mix.wav";
  if (!write_output_settings(data, listener.name())) return 1;

  auto start = [&](std::vector<std::string> args) -> std::optional<RunningProgram> {
    std::optional<RunningProgram> running =
        start_program_window(display, argv[1], std::move(args), preload, data, temp.path, exit_code);
    if (!running) return running;
    // The first frames are drawn: the toolbar's row shows.
    const auto drawn = Clock::now() + std::chrono::seconds(30);
    while (non_background_share(grab(display, running->window, 0, 40, 600, 28)) < 0.05 && Clock::now() < drawn) {
      pause(200);
    }
    pause(2000);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!listener.connected() && Clock::now() < deadline) pause(100);
    if (!listener.connected()) {
      fail_and_kill(running->pid, "the program's output never reached the JACK device");
      return std::nullopt;
    }
    return running;
  };

  // ---- The song, made from scratch.
  std::optional<RunningProgram> running = start({});
  if (!running) return 1;
  {
    const Gui gui{display, running->window, "song-unchanged"};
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
    gui.drag(951, 200, 951, 570);  // the editor scrolled down to the rhythm tree
    gui.ctrl_click_at(103, 340);   // Head 1's "÷1" as a text field
    gui.key(XK_a, XK_Control_L);
    gui.key(XK_4);
    gui.key(XK_Return);
    gui.click_at(600, 250);        // an empty spot ends the edit
    gui.drag(951, 450, 951, 60);   // back up to the piano roll
    snapshot(display, running->window, "song-split");
    // One note per beat in the piano roll (40 px a beat from its left edge).
    for (int beat = 0; beat < 4; ++beat) {
      if (!gui.click_changing(77 + 40 * beat, 400, 69, 335, 300, 115)) return fail_and_kill(pid, "no note added");
    }
    snapshot(display, running->window, "song-notes");
    // The float's close box, then the arrangement: lane 1 at beat 0.
    if (!gui.click_changing(941, 73, 60, 60, 900, 500)) return fail_and_kill(pid, "the float did not close");
    if (!gui.click_changing(207, 140, 205, 125, 300, 40)) return fail_and_kill(pid, "no clip placed");
    snapshot(display, running->window, "song-placed");

    const std::vector<std::int64_t> heard = onsets(play_and_listen(gui, listener, 4));
    if (!four_live_beats(listener, heard, "live")) {
      return fail_and_kill(running->pid, "the four notes were not heard a beat apart");
    }

    gui.click_at(27, 53);  // "File"
    gui.click_at(70, 89);  // "Save Project…"
    if (!answer_save_dialog(display, running->window, song)) return fail_and_kill(running->pid, "no save dialog");
    if (!wait_for_file(song, 100, 20)) return fail_and_kill(running->pid, "the project was not saved");
    std::printf("Saved %s through the save dialog\n", song.c_str());
  }
  if (close_expecting_exit_code_0(display, *running) != 0) return 1;

  // ---- Again, from the file.
  running = start({song.string()});
  if (!running) return 1;
  {
    const Gui gui{display, running->window, "song-unchanged"};
    // The exit autosave of the first session is offered for recovery; the
    // prompt takes all input until it is answered: "Discard" (the song comes
    // from its file).
    if (!gui.click_changing(553, 422, 430, 330, 420, 140)) return fail_and_kill(running->pid, "no recovery prompt");
    const std::vector<std::int64_t> heard = onsets(play_and_listen(gui, listener, 4));
    if (!four_live_beats(listener, heard, "reopened")) {
      return fail_and_kill(running->pid, "the reopened song did not play its four notes a beat apart");
    }
    gui.click_at(27, 53);    // "File"
    gui.click_at(134, 298);  // "Export / Bounce WAV (Mixdown)…"
    if (!answer_save_dialog(display, running->window, mix)) return fail_and_kill(running->pid, "no export dialog");
    if (!wait_for_file(mix, 44 + 4 * 4 * kBeatFrames, 60)) return fail_and_kill(running->pid, "no mixdown written");
  }
  if (close_expecting_exit_code_0(display, *running) != 0) return 1;

  const quorindel::core::Result<quorindel::model::Sample> wav = quorindel::audio::load_wav(mix);
  if (!wav) {
    std::fprintf(stderr, "FAIL: cannot read the mixdown: %s\n", wav.error().c_str());
    return 1;
  }
  const std::vector<float> samples(wav->view().begin(), wav->view().end());
  if (!four_beats(onsets(samples), 1, "mixdown")) {
    std::fprintf(stderr, "FAIL: the mixdown does not hold four notes a beat apart\n");
    return 1;
  }
  std::printf("PASS: a song from scratch, heard live, saved, reopened, heard again and exported\n");
  return 0;
}
