// End to end under X: the real program exports, through its File menu and
// the save dialog, a project whose sound depends on its plug-ins: a sample
// instrument through the VST3 test gain (its gain set in the slot record), the
// CLAP test instrument ("Test Tone", a sine of 0.25 at each held key's
// 12-TET frequency), a bass ducked by a side-chain keyed on the sample
// instrument, and a built-in gain on the master. In the WAV every note starts
// at its frame, the tone's notes sound at their keys' pitch (within 3 cents)
// and each note's level is the one the plug-ins give it (limiter off).
//
// Usage: export_plugins_end_to_end <program> <test .clap> <VST3 gain bundle> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).
//
// The catalogue is read from plugin_cache.json beside the executable, so the
// program runs from a hard link (or copy) in a folder of the test's own; the
// sample comes from the "assets" folder beside its working folder.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "audio/wav_loader.hpp"
#include "model/sequencer_state.hpp"
#include "plugins/catalogue.hpp"
#include "project/project_writer.hpp"
#include "program_setup.hpp"
// X last: its macros (None, Status) clash with our names.
#include "support/pitch.hpp"
#include "support/signal_checks.hpp"
#include "test_wav.hpp"
#include "x11_gestures.hpp"
#include "x11_program.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

constexpr auto kHold = std::chrono::milliseconds(400);
constexpr double kFramesPerBeat = 24000.0;  // 120 BPM at 48000 Hz

// A mono 48 kHz tone of 12000 frames (half a beat) at 0.5.
void write_tone(const fs::path& path) {
  quorindel::app_test::write_mono_wav(path, 12000, [](std::uint32_t) { return 0.5; });
}

quorindel::model::PluginDescriptor gain_descriptor(const fs::path& bundle) {
  quorindel::model::PluginDescriptor d;
  d.id = d.path = bundle.string();
  d.name = "QuorindelGain";
  d.vendor = "Quorindel Tests";
  d.category = quorindel::model::PluginCategory::Effect;
  d.tags = {"VST3"};
  return d;
}

// Notes as {start beat, duration, step}.
struct NoteSpec {
  float start = 0.0f;
  float duration = 0.0f;
  std::int16_t step = 0;
};

quorindel::model::Pattern pattern(std::uint64_t id, std::uint64_t instrument, std::vector<NoteSpec> notes) {
  quorindel::model::Pattern p;
  p.id = id;
  p.name = "P" + std::to_string(id);
  p.instrument_id = instrument;
  quorindel::model::PatternBar bar;
  for (const NoteSpec& spec : notes) {
    quorindel::model::SequencedNote n;
    n.start_beat = spec.start;
    n.duration = spec.duration;
    n.note = spec.step;
    bar.notes.push_back(n);
  }
  p.bars.push_back(bar);
  return p;
}

// Drums (the tone through the VST3 gain at 0.5) on beats 0 and 2, the CLAP
// instrument on beats 1 (step 0: key 60, 261.63 Hz) and 3 (step 9: key 69,
// 440 Hz), the bass (the tone at volume 0.4, ducked by
// the drums) on beats 2 and 3.75; a gain of 0.8 on the master.
void write_project(const fs::path& path, const fs::path& clap, const fs::path& bundle) {
  using namespace quorindel;
  model::SequencerState doc;
  model::Instrument drums;
  drums.id = 0;
  drums.name = "Drums";
  drums.sample_id = 0;
  model::HostedPlugin gain;
  gain.descriptor_id = bundle.string();
  gain.params = {{.id = 0, .name = "Gain", .normalized = 0.25, .display = std::nullopt}};  // gain 2 x 0.25
  drums.plugin_inserts = {gain};
  model::Instrument synth;
  synth.id = 1;
  synth.name = "Synth";
  model::HostedPlugin notes;
  notes.descriptor_id = clap.string();
  synth.plugin_instrument = notes;
  model::Instrument bass;
  bass.id = 2;
  bass.name = "Bass";
  bass.sample_id = 0;
  bass.volume = 0.4f;
  model::EffectModel ducker;
  ducker.kind = model::EffectKind::SidechainDucker{.threshold = 0.1f, .amount = 0.8f, .attack_ms = 0.0f,
                                                    .release_ms = 5.0f};
  ducker.sidechain_source = model::SidechainSource::Instrument{0};
  bass.effects = {ducker};
  doc.instruments = {drums, synth, bass};
  doc.next_instrument_id = 3;
  doc.patterns = {pattern(0, 0, {{0.0f, 0.5f}, {2.0f, 0.5f}}), pattern(1, 1, {{1.0f, 0.5f, 0}, {3.0f, 0.5f, 9}}),
                  pattern(2, 2, {{2.0f, 0.5f}, {3.75f, 0.25f}})};
  doc.next_pattern_id = 3;
  for (std::size_t i = 0; i < 3; ++i) {
    model::PatternClip clip;
    clip.pattern_id = i;
    clip.track_index = i;
    clip.length_beats = 4.0f;
    doc.playlist.clips.push_back(clip);
  }
  model::EffectModel master_gain;
  master_gain.kind = model::EffectKind::Gain{.gain = 0.8f};
  doc.master_effects = {master_gain};
  write_project_file(path, doc);
}


// A checkbox's tick: the theme's blue (strong blue, little red).
bool has_check_mark(const Image& image) {
  return std::any_of(image.pixels.begin(), image.pixels.end(), [](unsigned p) {
    return (p & 0xFF) > 200 && ((p >> 16) & 0xFF) < 120;
  });
}

// The shown top-level windows other than `except`.
std::vector<Window> other_toplevels(Display* display, Window except) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return out;
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] != except && is_viewable(display, children[i])) out.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return out;
}

// Types ASCII text into whatever has the keyboard focus.
void type_text(Display* display, const std::string& text) {
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  for (const char c : text) {
    const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display, sym);
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::size_t frame_of(double beat) { return quorindel::testing::frame_of(beat, kFramesPerBeat); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: export_plugins_end_to_end <program> <test .clap> <VST3 gain bundle> [<preload>]\n");
    return 1;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  const TempFolder temp((fs::current_path() / "export-e2e").c_str());
  const fs::path program = place_program(temp.path, argv[1]);
  const fs::path clap = fs::absolute(argv[2]);
  const fs::path bundle = fs::absolute(argv[3]);
  const quorindel::model::PluginDescriptor catalogue[] = {
      test_clap_entry(clap, "org.quorindel.test.tone", "Test Tone", quorindel::model::PluginCategory::Instrument),
      gain_descriptor(bundle)};
  write_catalogue(temp.path, catalogue);
  write_tone(temp.path / "assets" / "tone.wav");
  const fs::path project = temp.path / "song.quorindel";
  write_project(project, clap, bundle);
  const fs::path wav = temp.path / "mix.wav";

  const std::optional<RunningProgram> running = start_program_window(
      display, program.string(), {project.string()}, argc == 5 ? argv[4] : nullptr, temp.path / "data", temp.path,
      exit_code);
  if (!running) return exit_code;
  const pid_t pid = running->pid;
  const Window window = running->window;
  std::this_thread::sleep_for(std::chrono::seconds(3));  // first frames: the project opens

  // The File menu (second toolbar row): "Apply limiter on export" is on by
  // default and is switched off, then the mixdown export opens the save dialog.
  const Spot file{27, 53};
  const Spot limiter{28, 258};
  const Spot mixdown{134, 298};
  auto limiter_on = [&] { return has_check_mark(grab(display, window, limiter.x - 10, limiter.y - 10, 20, 20)); };
  // The open menu's mixdown entry covers an empty part of the pattern list.
  auto menu_open = [&] { return ink(display, window, 20, 290, 150, 16) > 0.05; };
  std::vector<Window> dialogs;
  for (int attempt = 0; attempt < 3 && dialogs.empty(); ++attempt) {
    if (!menu_open()) click(display, window, file.x, file.y, kHold);
    if (!wait_until(menu_open, std::chrono::seconds(5))) continue;
    snapshot(display, window, "export_file_menu");
    for (int tries = 0; tries < 3 && limiter_on(); ++tries) {
      click(display, window, limiter.x, limiter.y, kHold);
      wait_until([&] { return !limiter_on(); }, std::chrono::seconds(3));
    }
    if (limiter_on()) continue;
    click(display, window, mixdown.x, mixdown.y, kHold);
    wait_until([&] { return !(dialogs = other_toplevels(display, window)).empty(); }, std::chrono::seconds(10));
  }
  if (dialogs.empty()) {
    snapshot(display, window, "export_no_dialog");
    return fail_and_kill(pid, "the File menu's export did not open the save dialog");
  }
  std::printf("The save dialog is open\n");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The file name field has the focus in a save dialog.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, dialogs.front(), &attributes);
  move_pointer(display, dialogs.front(), attributes.width / 2, attributes.height / 2);
  XSetInputFocus(display, dialogs.front(), RevertToParent, CurrentTime);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  type_text(display, wav.string());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  press_key(display, dialogs.front(), XK_Return, kHold);

  // The render loads its plug-ins and writes the file (renamed into place
  // when complete).
  if (!wait_until([&] { return fs::exists(wav); }, std::chrono::seconds(120))) {
    snapshot(display, window, "export_no_file");
    return fail_and_kill(pid, "the export wrote no file");
  }
  std::printf("Exported %s\n", wav.string().c_str());
  if (const char* keep = std::getenv("QUORINDEL_E2E_SNAPSHOTS"); keep != nullptr && *keep != '\0') {
    std::error_code ignored;
    fs::copy_file(wav, fs::path(keep) / "export_mix.wav", fs::copy_options::overwrite_existing, ignored);
  }
  auto sample = quorindel::audio::load_wav(wav);
  if (!sample) return fail_and_kill(pid, "the exported file cannot be read");
  const auto view = sample->view();
  const std::vector<float> mix(view.begin(), view.end());

  int failures = 0;
  // The VST3 gain's block is made up: the sample through it sounds on its
  // frame, as the CLAP instrument's notes do.
  const std::vector<std::size_t> expected{0, frame_of(1.0), frame_of(2.0), frame_of(3.0), frame_of(3.75)};
  const std::vector<std::size_t> heard = quorindel::testing::onsets(mix);
  if (heard.size() != expected.size()) {
    std::fprintf(stderr, "FAIL: %zu note starts heard, %zu expected\n", heard.size(), expected.size());
    ++failures;
  }
  for (std::size_t i = 0; i < heard.size() && i < expected.size(); ++i) {
    const long off = static_cast<long>(heard[i]) - static_cast<long>(expected[i]);
    std::printf("note %zu at frame %zu (expected %zu)\n", i, heard[i], expected[i]);
    if (off < -1 || off > 1) ++failures;
  }
  // The tone's notes at their keys' pitch.
  for (const auto& [beat, hz] : {std::pair{1.0, 261.6256}, std::pair{3.0, 440.0}}) {
    const std::span<const float> note =
        std::span<const float>(mix).subspan(frame_of(beat) + 200, frame_of(beat + 0.5) - frame_of(beat) - 400);
    const double got = quorindel::testing::rising_crossings_hz(note, 48000.0);
    const double cents = got > 0.0 ? quorindel::testing::cents_between(got, hz) : 1e9;
    std::printf("beat %.2f: %.3f Hz (expected %.3f Hz, %.2f cents)\n", beat, got, hz, cents);
    if (std::fabs(cents) > 3.0) ++failures;
  }
  // Levels (x 0.8 on the master): drums 0.5 x 0.5, the synth's sine of 0.25
  // (RMS 0.25 / sqrt 2), and on beat 2
  // the drums over the bass ducked to 0.2 x (1 - 0.8); the bass alone 0.2 (its
  // sample lasts half a beat, so it sounds on past its quarter-beat note).
  struct Level {
    double beat;
    double length_beats;
    double value;
  };
  // The ducker's envelope moves only while the bass sounds, so the bass's
  // last note starts still ducked from beat 2 and is measured once released.
  const double sine = 0.25 / std::sqrt(2.0);
  const Level levels[] = {{0.0, 0.5, 0.25 * 0.8}, {1.0, 0.5, sine * 0.8}, {2.0, 0.5, (0.25 + 0.04) * 0.8},
                          {3.0, 0.5, sine * 0.8}, {3.85, 0.35, 0.2 * 0.8}};
  for (const Level& l : levels) {
    const std::size_t begin = frame_of(l.beat) + 200;
    const std::size_t end = frame_of(l.beat + l.length_beats) - 200;
    const double got = quorindel::testing::rms_db(mix, begin, end);
    const double want = 20.0 * std::log10(l.value);
    std::printf("beat %.2f: %.2f dB (expected %.2f dB)\n", l.beat, got, want);
    if (std::fabs(got - want) > 0.5) ++failures;
  }
  if (failures > 0) return fail_and_kill(pid, "the exported notes are not where or as loud as the plug-ins make them");

  if (const int closed = close_expecting_exit_code_0(display, *running); closed != 0) return closed;
  std::printf("PASS: exported through the File menu with every plug-in, notes at their frames and levels\n");
  return 0;
}
