// End to end under X: the real program opens the project named on its
// command line, plays it on Space through the JACK server (the dummy driver
// scripts/test starts), saves through its Save button, and on close writes
// the exit autosave and ends with code 0.
//
// The program's audio settings name a JACK client of this test as the output
// device, so the test hears exactly what the program plays. The project plays
// a tone from an assets folder beside the program's working folder.
//
// Usage: shell_end_to_end [--expect-sound] <program> [<library to preload>]
// Without a JACK server the sound part is skipped, unless
// QUORINDEL_REQUIRE_JACK is set. --expect-sound requires the captured output
// to be audible (needs the playback scheduler); without it the level is only
// reported.
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "model/sequencer_state.hpp"
#include "project/audio_settings_file.hpp"
#include "project/project_writer.hpp"
#include "program_setup.hpp"
// X last: its macros (None, Status) clash with our names.
#if QUORINDEL_HAVE_JACK
#include "jack_listener.hpp"
#endif
#include "test_wav.hpp"
#include "x11_program.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ImGui reads the mouse button and keys once per frame, so a press and its
// release must span at least one frame, even a slow one under a sanitizer.
constexpr auto kHold = std::chrono::milliseconds(500);

// A mono 48 kHz 440 Hz tone at half scale, one second.
void write_tone(const fs::path& path) { quorindel::app_test::write_tone_wav(path, 48000); }

// One pattern of one 4/4 bar with a note on every beat playing sample 0,
// looped on the first lane.
void write_project(const fs::path& path) {
  quorindel::model::SequencerState doc;
  add_beat_loop(doc, {.name = "Tone", .instrument = std::nullopt, .note_beats = 1.0f, .clip_beats = 64.0f});
  // A short, compact file: the program's save rewrites it in full.
  std::string text = quorindel::project::project_text(doc).value();
  std::string compact;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) in_string = !in_string;
    if (in_string || (c != ' ' && c != '\n')) compact += c;
  }
  std::ofstream(path, std::ios::binary) << compact;
}

}  // namespace

int main(int argc, char** argv) {
  bool expect_sound = false;
  if (argc > 1 && std::string(argv[1]) == "--expect-sound") {
    expect_sound = true;
    --argc;
    ++argv;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: shell_end_to_end [--expect-sound] <program> [<library to preload>]\n");
    return 1;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  const TempFolder temp("quorindel-e2e");
  const fs::path project = temp.path / "song.quorindel";
  write_project(project);
  write_tone(temp.path / "assets" / "tone.wav");
  const fs::path data = temp.path / "data";

#if QUORINDEL_HAVE_JACK
  Listener listener("qe2e-" + std::to_string(getpid()));
#else
  struct {
    bool open() const { return false; }
  } listener;
#endif
  if (!listener.open() && jack_required()) {
    std::fprintf(stderr, "FAIL: QUORINDEL_REQUIRE_JACK is set but no JACK server answers\n");
    return 1;
  }
#if QUORINDEL_HAVE_JACK
  if (listener.open()) {
    if (!write_output_settings(data, listener.name())) return 1;
  }
#endif

  // Started in the temporary folder, where it finds "assets".
  const std::optional<RunningProgram> running = start_program_window(
      display, argv[1], {project.string()}, argc == 3 ? argv[2] : nullptr, data, temp.path, exit_code);
  if (!running) return exit_code;
  const pid_t pid = running->pid;
  const Window window = running->window;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // first frames: the project opens

#if QUORINDEL_HAVE_JACK
  if (listener.open()) {
    const auto connect_deadline = Clock::now() + std::chrono::seconds(10);
    while (!listener.connected() && Clock::now() < connect_deadline) std::this_thread::sleep_for(kPoll);
    if (!listener.connected()) return fail_and_kill(pid, "the program's output never reached the JACK device");
    std::printf("The program plays into the JACK device %s\n", listener.name().c_str());
    listener.arm();
  }
#endif
  // Play. The pattern sounds from its first beat, so a press the program
  // took is heard at once; one a slow frame missed (press and release in one
  // frame) is pressed again, at most three times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    press_key(display, window, XK_space, kHold);
#if QUORINDEL_HAVE_JACK
    if (!expect_sound || !listener.open()) break;
    const auto heard_deadline = Clock::now() + std::chrono::seconds(5);
    while (listener.peak() < 0.05f && Clock::now() < heard_deadline) std::this_thread::sleep_for(kPoll);
    if (listener.peak() >= 0.05f) break;
#else
    break;
#endif
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  press_key(display, window, XK_space, kHold);  // stop
#if QUORINDEL_HAVE_JACK
  if (listener.open()) {
    listener.disarm();
    std::printf("Captured %zu frames, peak %.3f\n", listener.frames(), static_cast<double>(listener.peak()));
    if (listener.frames() == 0) return fail_and_kill(pid, "no audio frames reached the JACK device");
    if (expect_sound && listener.peak() < 0.05f) return fail_and_kill(pid, "the program played silence");
  }
#endif

  // The Save button follows ▶ ■ ● (46 px each, 5 px apart, 6 px margin) in
  // the transport strip. Clicked again if a frame was missed; saving twice
  // does no harm.
  std::string saved;
  for (int attempt = 0; attempt < 3 && saved.find("\"version\": 2") == std::string::npos; ++attempt) {
    click(display, window, 176, 16, kHold);
    const auto save_deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < save_deadline) {
      saved = read_file(project);
      if (saved.find("\"version\": 2") != std::string::npos) break;
      std::this_thread::sleep_for(kPoll);
    }
  }
  if (saved.find("\"name\": \"Tone\"") == std::string::npos || saved.find("\"version\": 2") == std::string::npos) {
    return fail_and_kill(pid, "the project was not saved through the Save button");
  }
  std::printf("Saved through the Save button\n");

  if (close_expecting_exit_code_0(display, *running) != 0) return 1;
  if (read_file(data / "quorindel" / "autosave.json").find("\"name\": \"Tone\"") == std::string::npos) {
    std::fprintf(stderr, "FAIL: no exit autosave of the opened project\n");
    return 1;
  }
  std::printf("PASS: opened, played, saved, autosaved on close, exit code 0\n");
  return 0;
}
