// End to end under X: the real program opens an encrypted project named on
// its command line, asks for its passphrase, takes it typed on the keyboard,
// and Ctrl+S writes the project sealed again (never plain text over it); the
// exit autosave is sealed too.
//
// Usage: encrypted_project_end_to_end <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "model/sequencer_state.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"
// X last: its macros (None, Status) clash with our names.
#include "x11_gestures.hpp"
#include "x11_program.hpp"

#include <X11/keysym.h>

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

constexpr auto kHold = std::chrono::milliseconds(400);
constexpr const char* kPassphrase = "pw";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool sealed_and_opens(const fs::path& path, float bpm) {
  if (!read_file(path).starts_with(quorindel::project::kEncryptedMagic)) return false;
  quorindel::model::SequencerState doc;
  return quorindel::project::load_state_from_path_with_passphrase(path, doc, kPassphrase).ok() && doc.bpm == bpm;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: encrypted_project_end_to_end <program> [<library to preload>]\n");
    return 1;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  const TempFolder temp("quorindel-e2e-sealed");
  const fs::path project = temp.path / "secret.quorindel";
  quorindel::model::SequencerState doc;
  doc.bpm = 93.0f;
  quorindel::project::ProjectSaveOptions options;
  options.encrypt = true;
  options.passphrase = kPassphrase;
  if (!quorindel::project::save_state_to_path_with_options(project, doc, options).ok()) {
    std::fprintf(stderr, "FAIL: cannot write the encrypted project\n");
    return 1;
  }
  const std::string before = read_file(project);
  const fs::path data = temp.path / "data";

  const std::optional<RunningProgram> running = start_program_window(
      display, argv[1], {project.string()}, argc == 3 ? argv[2] : nullptr, data, temp.path, exit_code);
  if (!running) return exit_code;
  const pid_t pid = running->pid;
  const Window window = running->window;
  // The first frames (slow under a sanitizer on a busy machine) draw the
  // prompt; keys sent before them are lost.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  const auto drawn = [&] {
    return non_background_share(grab(display, window, 0, 0, attributes.width, attributes.height)) > 0.02;
  };
  wait_until(drawn, std::chrono::seconds(60));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  snapshot(display, window, "sealed_prompt");

  // The prompt's field has the keyboard: type the passphrase and Enter.
  press_key(display, window, XK_p, kHold);
  press_key(display, window, XK_w, kHold);
  snapshot(display, window, "sealed_typed");
  press_key(display, window, XK_Return, kHold);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  snapshot(display, window, "sealed_opened");

  // Ctrl+S, pressed again if a slow frame missed it, until the file changes.
  bool rewritten = false;
  for (int attempt = 0; attempt < 3 && !rewritten; ++attempt) {
    press_chord(display, window, XK_Control_L, XK_s, kHold);
    rewritten = wait_until([&] { return read_file(project) != before; }, std::chrono::seconds(5));
  }
  if (!rewritten) return fail_and_kill(pid, "Ctrl+S did not save the opened project");
  if (!sealed_and_opens(project, 93.0f)) return fail_and_kill(pid, "the project was saved without its encryption");
  std::printf("Saved sealed with Ctrl+S\n");

  if (close_expecting_exit_code_0(display, *running) != 0) return 1;
  if (!sealed_and_opens(data / "quorindel" / "autosave.json", 93.0f)) {
    std::fprintf(stderr, "FAIL: the exit autosave is not sealed with the project's passphrase\n");
    return 1;
  }
  std::printf("PASS: opened with its passphrase, saved and autosaved sealed, exit code 0\n");
  return 0;
}
