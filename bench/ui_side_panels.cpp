// The side panels, the Edit Scale window, MIDI-record disarm and the bounce
// import on a headless ImGui context with the real font atlas: the Patterns
// panel over 1,000 patterns, the asset browser showing 10,000 samples, a
// rescan of 10,000 WAV files in 100 folders, Edit Scale with 256 ratios,
// disarming a 10-minute take, importing a loaded 5-minute bounce.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "audio/sample_library.hpp"
#include "ui/panels/asset_browser.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/edit_scale.hpp"
#include "ui/shell/note_capture.hpp"
#include "ui/widgets/fonts.hpp"
#include "ui/widgets/frame_input.hpp"
#include "headless_frame.hpp"

namespace {

using namespace quorindel;
namespace fs = std::filesystem;

using Headless = bench_support::HeadlessFrame;

// A side panel's window: 320 × 900 at the left edge.
template <class F>
void in_panel(const char* name, F&& body) {
  // ImGui applies the next-window position and size to the Begin that follows, so both are set
  // again before it on each frame. End runs whatever Begin returns, because ImGui wants the two
  // paired even for a collapsed window.
  ImGui::SetNextWindowPos(ImVec2(0, 68));
  ImGui::SetNextWindowSize(ImVec2(320, 900));
  ImGui::Begin(name);
  body();
  ImGui::End();
}

// 10,000 empty .wav files in 100 folders (the browser reads names only).
const fs::path& wav_tree() {
  // The tree is built once, on the first call, and every later caller in the process gets the same
  // root. That first call creates all the files, so benchmarks make it before their timed loop.
  static const fs::path root = [] {
    // The process id keeps two runs at the same time from sharing, or deleting, each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("quorindel-bench-assets-" + std::to_string(::getpid()));
    for (int folder = 0; folder < 100; ++folder) {
      const fs::path sub = dir / ("folder_" + std::to_string(folder));
      fs::create_directories(sub);
      for (int file = 0; file < 100; ++file) {
        std::ofstream(sub / ("a_rather_long_sample_name_for_the_browser_row_" + std::to_string(file) + ".wav"));
      }
    }
    // atexit takes a plain function pointer, so the lambda can't capture dir and works the path
    // out again. The error_code overload keeps a failed removal from throwing during exit.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::temp_directory_path() / ("quorindel-bench-assets-" + std::to_string(::getpid())), ignored);
    });
    return dir;
  }();
  return root;
}

void BM_PatternsPanel1000(benchmark::State& state) {
  Headless ui;
  ui::shell::ZozedeRoredo app(std::make_shared<audio::SharedSampleLibrary>());
  auto doc = std::make_shared<core::Guarded<model::SequencerState>>();
  {
    // The guard lives until the closing brace, so the document is unlocked again before the app
    // gets it and the panel draws.
    auto d = doc->lock();
    for (int i = 0; i < 1000; ++i) {
      model::Pattern p;
      p.id = static_cast<std::uint64_t>(i);
      p.name = "Pattern " + std::to_string(i);
      d->patterns.push_back(std::move(p));
    }
  }
  app.set_sequencer_state(doc);
  app.selected_pattern = 500;
  const auto draw = [&] { in_panel("Patterns", [&] { ui::shell::draw_patterns_panel(app); }); };
  // Two untimed frames come first: ImGui lays out scrolling from the content size of the previous
  // frame, so the first frame of a new window isn't typical of the steady state.
  ui.frame(draw);
  ui.frame(draw);
  for (auto _ : state) ui.frame(draw);
}
BENCHMARK(BM_PatternsPanel1000)->Unit(benchmark::kMicrosecond);

void BM_AssetBrowser10000Shown(benchmark::State& state) {
  Headless ui;
  ui::panels::AssetBrowser browser;
  // wav_tree never creates the "none" folder, so the second and third entries add no files and the
  // 100 x 100 samples come from the first.
  browser.rescan({wav_tree(), wav_tree() / "none", wav_tree() / "none"});
  ui::widgets::SampleDragRegistry drags;
  const auto draw = [&] {
    in_panel("Assets", [&] {
      // GetID hashes the label with the current window's ID stack and the storage belongs to that
      // window, so this has to run between Begin and End, before the browser draws.
      ImGui::GetStateStorage()->SetInt(ImGui::GetID("Samples (assets/)"), 1);  // section open
      ui::panels::AssetRequests requests;
      browser.draw(drags, requests);
    });
  };
  ui.frame(draw);
  ui.frame(draw);
  for (auto _ : state) ui.frame(draw);
  state.counters["samples"] = static_cast<double>(browser.samples().size());
}
BENCHMARK(BM_AssetBrowser10000Shown)->Unit(benchmark::kMicrosecond);

void BM_Rescan10000Wavs(benchmark::State& state) {
  ui::panels::AssetBrowser browser;
  // Built ahead of the loop, so creating the tree isn't counted as rescan time.
  const ui::panels::AssetFolders folders{wav_tree(), wav_tree() / "none", wav_tree() / "none"};
  for (auto _ : state) {
    browser.rescan(folders);
    benchmark::DoNotOptimize(browser.samples().data());
  }
  state.counters["samples"] = static_cast<double>(browser.samples().size());
}
BENCHMARK(BM_Rescan10000Wavs)->Unit(benchmark::kMillisecond);

void BM_EditScale256Ratios(benchmark::State& state) {
  Headless ui;
  model::SequencerState doc;
  doc.instruments.resize(1);
  model::Tuning::Custom custom{"Big", ui::shell::equal_ratios(256), 2.0f, 0};
  doc.instruments[0].tuning = custom;
  // Kept outside the lambda so that one target, instrument 0, carries over from frame to frame.
  std::optional<std::size_t> target = 0;
  const auto draw = [&] { ui::shell::show_edit_scale_window(doc, target); };
  ui.frame(draw);
  ui.frame(draw);
  for (auto _ : state) ui.frame(draw);
}
BENCHMARK(BM_EditScale256Ratios)->Unit(benchmark::kMicrosecond);

// Disarming: the whole take (10 minutes at 48 kHz) becomes the "midi_rec"
// sample in the library and its clip is placed; the samples are moved.
void BM_DisarmTenMinuteTake(benchmark::State& state) {
  constexpr std::size_t kFrames = 10 * 60 * 48000;
  auto library = std::make_shared<audio::SharedSampleLibrary>();
  model::SequencerState doc;
  for (auto _ : state) {
    // Filling the take is setup; the clock runs from finish() onwards.
    state.PauseTiming();
    ui::shell::RecordTake take;
    take.start(48000);
    const std::size_t room = take.buffer()->lock()->capacity();
    // Each round writes at most the buffer's capacity and collect() then takes it over. With room
    // for 48,000 samples, the 28,800,000 frames would need 600 rounds; min cuts the last one
    // short.
    for (std::size_t done = 0; done < kFrames; done += room) {
      take.buffer()->lock()->assign(std::min(room, kFrames - done), 0.1f);
      take.collect();
    }
    state.ResumeTiming();
    std::vector<float> samples = take.finish();
    // Read before the move below, which leaves the vector's size unspecified.
    const std::size_t frames = samples.size();
    const model::SampleId id = library->add(model::Sample::from_mono("midi_rec", std::move(samples), 48000));
    model::AudioPlaylistClip clip;
    clip.sample_id = id;
    clip.track_index = ui::shell::midi_rec_lane(doc.playlist);
    clip.length_beats = ui::shell::midi_rec_length_beats(frames, 48000, doc.bpm);
    // Looks at the library's samples, so it comes after add() and after sample_id is set.
    clip.normalize_trim(library->read()->samples(), doc.bpm);
    doc.playlist.audio_clips.push_back(std::move(clip));
    benchmark::DoNotOptimize(doc.playlist.audio_clips.back());
  }
}
// The count is fixed because the library and playlist outlive the loop and gain an entry each
// time; one take is 28.8 million floats, about 115 MB.
BENCHMARK(BM_DisarmTenMinuteTake)->Unit(benchmark::kMillisecond)->Iterations(5);

// A loaded 5-minute bounce into the library and onto the playlist (freeze
// replacing the previous freeze each time).
void BM_ImportLoadedFiveMinuteBounce(benchmark::State& state) {
  ui::shell::ZozedeRoredo app(std::make_shared<audio::SharedSampleLibrary>());
  auto doc = std::make_shared<core::Guarded<model::SequencerState>>();
  {
    auto d = doc->lock();
    d->instruments.resize(1);
    // The same id 3 links the instrument, its pattern and the bounce kind below.
    d->instruments[0].id = 3;
    model::Pattern p;
    p.instrument_id = 3;
    p.bars.resize(1);
    d->patterns.push_back(p);
    for (int i = 0; i < 200; ++i) d->playlist.clips.push_back({.pattern_id = 0, .start_beat = i * 4.0f, .length_beats = 4.0f});
  }
  app.set_sequencer_state(doc);
  // The 14.4 million samples are allocated once; each iteration hands over a shared pointer to
  // them, so no audio is copied in the loop.
  const auto data = std::make_shared<const std::vector<float>>(5 * 60 * 48000, 0.2f);
  const render::BounceJobKind::InstrumentBounce kind{.instrument_index = 0, .instrument_id = 3, .freeze = true};
  for (auto _ : state) {
    // Made anew every time because import_bounce is given the sample by move.
    model::Sample sample;
    sample.name = "inst_3";
    sample.data = data;
    sample.sample_rate = 48000;
    ui::shell::import_bounce(app, kind, std::move(sample));
  }
}
BENCHMARK(BM_ImportLoadedFiveMinuteBounce)->Unit(benchmark::kMicrosecond);

}  // namespace
