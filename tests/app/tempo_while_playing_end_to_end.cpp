// End to end under X: the real program plays a looping bar of sixteenth
// clicks at 120 BPM into a JACK client of this check, recorded from before ▶,
// while the tempo is changed through its own controls: the BPM field dragged
// up 1 BPM and later down 2, a tempo typed into it (121, then 119), and Undo
// of a typed tempo. After each change every interval between clicks is a
// sixteenth at the new tempo within 2 frames, with at most one transitional
// interval per change, and no two clicks are closer than half a sixteenth.
//
// A run in which the JACK server dropped cycles is played again (at most
// three runs); the check skips when every run dropped cycles.
//
// Usage: tempo_while_playing_end_to_end <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY, no JACK server).

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "model/sequencer_state.hpp"
#include "program_setup.hpp"
#include "support/jack_client.hpp"
#include "test_wav.hpp"
// X last: its macros (None, Status) clash with our names.
#include "x11_gestures.hpp"
#include "x11_gui.hpp"
#include "x11_program.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

// One 4/4 bar of sixteenth clicks on the "Clicks" instrument (the click
// sample), looped by a repeating clip, at 120 BPM.
void write_sixteenths_project(const fs::path& path) {
  quorindel::model::SequencerState doc;
  doc.bpm = 120.0f;
  quorindel::model::Instrument& clicks = add_lead_instrument(doc);
  clicks.name = "Clicks";
  clicks.sample_id = 0;
  add_beat_loop(doc, {.name = "Sixteenths", .instrument = 0, .note_beats = 0.1f, .clip_beats = 4.0f});
  std::vector<quorindel::model::SequencedNote> notes;
  for (int k = 0; k < 16; ++k) {
    quorindel::model::SequencedNote note;
    note.start_beat = 0.25f * static_cast<float>(k);
    note.duration = 0.1f;
    notes.push_back(note);
  }
  doc.patterns[0].bars[0].notes = notes;
  write_project_file(path, doc);
}

// Where a click starts: the left channel rises past a quarter.
std::vector<long> onsets(const quorindel::testing::JackCapture& capture) {
  std::vector<long> out;
  bool above = false;
  for (std::size_t f = 0; f < capture.frames(); ++f) {
    const bool now = std::fabs(capture.left()[f]) >= 0.25f;
    if (now && !above) out.push_back(static_cast<long>(f));
    above = now;
  }
  return out;
}

// The intervals between clicks go through the tempos in order: each is a
// sixteenth at the tempo in force within 2 frames, or the one transitional
// interval a change may have; none is shorter than half a sixteenth.
bool intervals_follow(const std::vector<long>& at, const std::vector<float>& tempos, const char* what) {
  const auto sixteenth = [](float bpm) { return 48000.0 / (static_cast<double>(bpm) / 60.0) / 4.0; };
  std::size_t k = 0;
  bool transitional = false;  // the change to tempos[k + 1] has had its transitional interval
  bool ok = at.size() > 8;
  for (std::size_t i = 1; i < at.size(); ++i) {
    const auto interval = static_cast<double>(at[i] - at[i - 1]);
    if (interval < sixteenth(tempos.back()) / 2.0 && interval < sixteenth(tempos[k]) / 2.0) {
      std::printf("%s: clicks %zu and %zu only %.0f frames apart\n", what, i - 1, i, interval);
      ok = false;
    }
    if (std::fabs(interval - sixteenth(tempos[k])) <= 2.0) continue;
    if (k + 1 < tempos.size() && std::fabs(interval - sixteenth(tempos[k + 1])) <= 2.0) {
      ++k;
      transitional = false;
      continue;
    }
    if (k + 1 < tempos.size() && !transitional) {
      transitional = true;  // the interval across the change
      continue;
    }
    std::printf("%s: interval %zu is %.0f frames, not a sixteenth at %.1f BPM (%.1f)\n", what, i, interval,
                static_cast<double>(tempos[k]), sixteenth(tempos[k]));
    ok = false;
  }
  if (k + 1 != tempos.size()) {
    std::printf("%s: the clicks reached only the tempo %.1f\n", what, static_cast<double>(tempos[k]));
    ok = false;
  }
  return ok;
}

// The shared hands (x11_gui.hpp) with the BPM field's gestures.
struct TempoGui : Gui {
  int bpm_x = 0;  // centre of the BPM field
  int bpm_y = 0;

  void key(KeySym sym, KeySym modifier = 0) const {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    Gui::key(sym, modifier);
  }
  // A drag on the BPM field, the pointer moved by each of `moves` pixels in
  // turn, a frame for each: half a BPM a pixel, counted from the move that
  // passes ImGui's drag threshold (3 pixels), so {2, 2} is +1 BPM.
  void drag_bpm(std::initializer_list<int> moves) const {
    move_pointer(display, window, bpm_x, bpm_y);
    pause(300);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    pause(300);
    int x = bpm_x;
    for (const int dx : moves) {
      x += dx;
      move_pointer(display, window, x, bpm_y);
      pause(300);
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    pause(200);
  }
  // A Ctrl+click opens the field's text input; the text replaces its value.
  void type_bpm(const std::string& text) const {
    ctrl_click_at(bpm_x, bpm_y);
    key(XK_a, XK_Control_L);
    for (const char c : text) key(XStringToKeysym(std::string(1, c).c_str()));
    key(XK_Return);
  }
};

// The BPM field: on a row just inside the top of the transport strip's
// controls, the first run of one colour 58 to 70 pixels long (the field is 64
// wide; the buttons before it are shorter or longer).
std::optional<int> find_bpm_field(Display* display, Window window, int y, int width) {
  const Image row = grab(display, window, 0, y, width, 1);
  if (row.pixels.empty()) return std::nullopt;
  const unsigned background = row.pixels.back();
  int start = 0;
  for (int x = 1; x <= width; ++x) {
    const unsigned colour = row.pixels[static_cast<std::size_t>(start)];
    const bool end = x == width || row.pixels[static_cast<std::size_t>(x)] != colour;
    if (!end) continue;
    const int length = x - start;
    if (colour != background && length >= 58 && length <= 70 && start > 150) {
      return start + length / 2;
    }
    start = x;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: tempo_while_playing_end_to_end <program> [<library to preload>]\n");
    return 1;
  }
  const char* preload = argc == 3 ? argv[2] : nullptr;
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  quorindel::testing::JackCapture capture("qtempo-" + std::to_string(getpid()), 48000 * 20);
  if (capture.client() == nullptr) return no_jack_server_exit_code();
  if (capture.server_buffer() != 512) std::printf("note: the server runs %u-frame periods\n", capture.server_buffer());

  struct Way {
    const char* name;
    std::vector<float> tempos;
    std::function<void(const TempoGui&)> first;
    std::function<void(const TempoGui&)> second;
  };
  const std::vector<Way> ways = {
      {"the BPM field dragged", {120.0f, 121.0f, 119.0f}, [](const TempoGui& g) { g.drag_bpm({2, 2}); },
       [](const TempoGui& g) { g.drag_bpm({-2, -4}); }},
      {"a tempo typed", {120.0f, 121.0f, 119.0f}, [](const TempoGui& g) { g.type_bpm("121"); },
       [](const TempoGui& g) { g.type_bpm("119"); }},
      {"Undo of a typed tempo", {120.0f, 121.0f, 120.0f}, [](const TempoGui& g) { g.type_bpm("121"); },
       [](const TempoGui& g) { g.key(XK_z, XK_Control_L); }},
  };

  bool all_ok = true;
  for (const Way& way : ways) {
    std::vector<long> heard;
    bool failed_to_run = false;
    const bool kept_time = quorindel::testing::played_in_time([&] {
      const TempFolder temp("quorindel-tempo");
      write_mono_wav(temp.path / "assets" / "click.wav", 100, [](std::uint32_t) { return 0.5; });
      const fs::path song = temp.path / "song.quorindel";
      write_sixteenths_project(song);
      const fs::path data = temp.path / "data";
      if (!write_output_settings(data, capture.name())) {
        failed_to_run = true;
        return true;
      }
      std::optional<RunningProgram> running =
          start_program_window(display, argv[1], {song.string()}, preload, data, temp.path, exit_code);
      if (!running) {
        failed_to_run = true;
        return true;
      }
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, running->window, &attributes);
      TempoGui gui{{display, running->window}};
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      const auto look = [&]() -> std::optional<int> {
        for (const int y : {6, 8, 10, 12}) {
          if (std::optional<int> x = find_bpm_field(display, running->window, y, attributes.width)) return x;
        }
        return std::nullopt;
      };
      std::optional<int> field;
      while (!(field = look()) && Clock::now() < deadline) pause(200);
      pause(1500);
      field = look();
      if (!field) {
        snapshot(display, running->window, "tempo_no_bpm_field");
        fail_and_kill(running->pid, "the BPM field was not found in the transport strip");
        failed_to_run = true;
        return true;
      }
      gui.bpm_x = *field;
      gui.bpm_y = 16;
      capture.clear();
      capture.arm();
      gui.key(XK_space);  // ▶
      pause(2500);
      way.first(gui);
      pause(2500);
      way.second(gui);
      pause(2500);
      capture.disarm();
      const bool in_time = capture.kept_time();
      gui.key(XK_space);  // ■
      heard = onsets(capture);
      if (close_expecting_exit_code_0(display, *running) != 0) failed_to_run = true;
      return in_time;
    });
    if (failed_to_run) return 1;
    if (!kept_time) {
      std::printf("SKIP: %s\n", quorindel::testing::kBusyServer);
      return 77;
    }
    const bool ok = intervals_follow(heard, way.tempos, way.name);
    std::printf("%s: %zu clicks, %s\n", way.name, heard.size(), ok ? "in time" : "OUT OF TIME");
    all_ok = all_ok && ok;
  }
  if (!all_ok) {
    std::fprintf(stderr, "FAIL: the clicks left the tempo's grid after a tempo change\n");
    return 1;
  }
  std::printf("PASS: every tempo change kept the clicks on the new tempo's sixteenths\n");
  return 0;
}
