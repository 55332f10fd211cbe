#pragma once
// The status bar along the bottom of the main window and the UI load tracker
// it shows.
//
//   PerformanceTracker tracker;          // ticked once per frame with the frame's busy time
//   tracker.tick(0.0083f);  ...          // 60 frames of 8.3 ms -> load ≈ 50 %
//   StatusBarData data = gather_status_bar_data(sources);
//   show_status_bar_on_top([&] { status_bar::draw(compact, data); });
//
// Items, each after the first behind a thin separator, in one wrapping row:
// "SR {} Hz", "Voices {}/64", "CPU {:.0}%", "BUF {:.0}%" (not compact),
// "PK {:.1} dB" (not compact), "BPM {:.1}", "Playing"/"Stopped",
// "{} patterns · {} instruments" (not compact), then the message in the
// warning colour (255, 140, 120) when it contains "failed", "Failed",
// "not found", "error", "Error", "bypassed" or "crash" (case-sensitive), else
// in the information colour (180, 220, 255). The strip is one line high, so
// the message always stays on the line of the items before it, cut with "…"
// to the width left there and shown whole on hover (fit_to_width).
//
// Sections: [Performance tracker] [Data] [Drawing]

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "audio/meters.hpp"

namespace quorindel::ui::shell {

// [Performance tracker] ----------------------------------------------------------

// The mean of the last 60 frame times as a share of a 60 Hz frame.
class PerformanceTracker {
 public:
  static constexpr std::size_t kWindow = 60;
  static constexpr float kBudgetSeconds = 0.01667f;

  // Records one frame's busy time (seconds) and recomputes load_percent():
  // clamp(mean / 0.01667 × 100, 0, 100). NaN counts as 0.
  void tick(float frame_seconds);
  float load_percent() const { return load_percent_; }
  std::size_t size() const { return count_; }

 private:
  float frame_times_[kWindow] = {};  // ring, oldest at head_
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  float load_percent_ = 0.0f;
};

// [Data] -------------------------------------------------------------------------

struct StatusBarData {
  std::optional<std::string> message;
  std::uint32_t sample_rate = 48000;
  std::uint64_t voices = 0;
  float ui_load_percent = 0.0f;
  float audio_load_percent = 0.0f;
  float master_peak_db = -60.0f;
  float bpm = 120.0f;
  bool playing = false;
  std::uint64_t pattern_count = 0;
  std::uint64_t instrument_count = 0;
};

// 20 × log10(peak); −60 for peaks of at most 0.000001 (and NaN).
float master_peak_db(float peak);

// True when the message contains one of the warning words (case-sensitive).
bool is_warning_message(std::string_view message);
// (255, 140, 120) for warnings, (180, 220, 255) otherwise, opaque.
ImU32 message_colour(std::string_view message);

// What the editor hands in to build one frame's data.
struct StatusBarSources {
  std::uint32_t sample_rate = 48000;  // the running stream's rate
  audio::MeterSnapshot const* meters = nullptr;  // the frame's copy; none: zeros
  float ui_load_percent = 0.0f;
  // Tempo, pattern and instrument counts of a usable document; none without
  // one (120.0, 0, 0).
  struct DocumentValues {
    float bpm = 120.0f;
    std::uint64_t patterns = 0;
    std::uint64_t instruments = 0;
  };
  std::optional<DocumentValues> document;
  bool playing = false;
  // The transient status and when it was set.
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> transient;
  std::chrono::steady_clock::time_point now{};
  // The first plug-in load error, asked only when no fresh message shows.
  std::function<std::optional<std::string>()> first_plugin_error;
};

// `text` as it fits in `max_width` pixels, widths as `measure` gives them:
// whole when it fits, else its longest start that fits followed by "…"
// (never cut inside a character, spaces before the "…" dropped), else "…"
// alone. With 10 px a character:
//   fit_to_width("Failed to open /a/b.json", 100, measure) == "Failed to…"
std::string fit_to_width(std::string_view text, float max_width,
                         const std::function<float(std::string_view)>& measure);

// The message rule: the transient status while fewer than 8 whole seconds
// have passed since it was set, else "Plugin: {}" with the first load error,
// else none.
StatusBarData gather_status_bar_data(const StatusBarSources& sources);

// True when the bar shows the short form: the region is narrower than 900 px
// or any listed view is shown (patterns, playlist, piano roll, rack, mixer,
// asset browser, plug-in manager, audio editor; not the Sample Library).
bool status_bar_compact(float available_width, bool any_listed_view_shown);

// [Drawing] ----------------------------------------------------------------------

namespace status_bar {
// Lays the items out in a horizontal scroll strip (at most 24 px high) of
// its own identity; also compact below 720 px of available width.
void draw(bool compact, const StatusBarData& data);
}  // namespace status_bar

// Shows the 26 px strip at the bottom of the screen on a window of the
// identity "status_bar_foreground", runs `content` inside (a scope of the
// same identity), and raises it above every other window.
void show_status_bar_on_top(const std::function<void()>& content);

}  // namespace quorindel::ui::shell
