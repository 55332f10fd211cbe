// The real program under X draws the arrangement of the project named on its
// command line: two clips of a magenta pattern, one at beat 0 on lane 1 and
// one at beat 4 on lane 3, appear on the screen where the lanes and the zoom
// put them (40 px per beat, lanes 46 or 52 px high).
//
// Usage: arrangement_view <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).

#include <filesystem>
#include <fstream>
#include <string>

#include "project/project_writer.hpp"
#include "x11_program.hpp"

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kMagenta = 0xE628C8u;  // the pattern's colour, as the canvas fills its clips

void write_project(const fs::path& path) {
  using namespace quorindel;
  model::SequencerState doc;
  model::Pattern pattern;
  pattern.id = 0;
  pattern.name = "M";
  pattern.color = {0xE6, 0x28, 0xC8};
  pattern.bars.resize(1);
  doc.patterns.push_back(pattern);
  doc.next_pattern_id = 1;
  model::PatternClip first;
  first.pattern_id = 0;
  first.track_index = 0;
  first.start_beat = 0.0f;
  first.length_beats = 8.0f;
  model::PatternClip second = first;
  second.track_index = 2;
  second.start_beat = 4.0f;
  doc.playlist.clips = {first, second};
  std::ofstream(path, std::ios::binary) << project::project_text(doc).value();
}

// The rows and leftmost column of each run of rows holding magenta pixels.
struct Band {
  int top = 0;
  int bottom = 0;  // inclusive
  int left = 0;
  int count = 0;
};

std::vector<Band> magenta_bands(const Image& image) {
  std::vector<Band> bands;
  bool inside = false;
  for (int y = 0; y < image.height; ++y) {
    int left = -1;
    int count = 0;
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y) != kMagenta) continue;
      if (left < 0) left = x;
      ++count;
    }
    if (count < 20) {  // a row of a clip holds hundreds; stray pixels are not a clip
      inside = false;
      continue;
    }
    if (!inside) bands.push_back(Band{y, y, left, 0});
    inside = true;
    Band& band = bands.back();
    band.bottom = y;
    band.left = std::min(band.left, left);
    band.count += count;
  }
  return bands;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: arrangement_view <program> [<library to preload>]\n");
    return 1;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  const TempFolder temp("quorindel-arrangement");
  const fs::path project = temp.path / "song.quorindel";
  write_project(project);
  const std::optional<RunningProgram> running = start_program_window(
      display, argv[1], {project.string()}, argc == 3 ? argv[2] : nullptr, temp.path / "data", temp.path, exit_code);
  if (!running) return exit_code;

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, running->window, &attributes);
  std::vector<Band> bands;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bands = magenta_bands(grab(display, running->window, 0, 0, attributes.width, attributes.height));
  } while (bands.size() < 2 && Clock::now() < deadline);
  if (bands.size() != 2) {
    std::fprintf(stderr, "FAIL: %zu magenta clip bands on the screen, expected 2\n", bands.size());
    return fail_and_kill(running->pid, "the opened project's arrangement was not drawn");
  }
  const Band& lane1 = bands[0];
  const Band& lane3 = bands[1];
  std::printf("Clips: rows %d..%d from x %d, rows %d..%d from x %d\n", lane1.top, lane1.bottom, lane1.left,
              lane3.top, lane3.bottom, lane3.left);
  // Beat 4 lies 160 px right of beat 0; lane 3 two lane heights below lane 1.
  const int shift = lane3.left - lane1.left;
  const int drop = lane3.top - lane1.top;
  if (std::abs(shift - 160) > 3) return fail_and_kill(running->pid, "the second clip is not 4 beats to the right");
  if (std::abs(drop - 92) > 3 && std::abs(drop - 104) > 3) {
    return fail_and_kill(running->pid, "the second clip is not two lanes below the first");
  }
  // 8 beats wide each: about 320 px of fill per row.
  const int rows = lane1.bottom - lane1.top + 1;
  if (lane1.count / rows < 280) return fail_and_kill(running->pid, "the first clip is not 8 beats wide");
  std::printf("The arrangement shows both clips in place\n");

  if (close_expecting_exit_code_0(display, *running) != 0) return 1;
  std::printf("PASS: the opened project's arrangement was drawn, exit code 0\n");
  return 0;
}
