// The status bar with its load tracker, and the transport bar with its step:
// plain functions first, then clicks by label over headless frames with the
// words read back from a real transport queue.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/imgui_fixture.hpp"
#include "ui/shell/status_bar.hpp"
#include "ui/shell/transport_bar.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::shell {
namespace {

using testing::ImGuiFixture;
using testing::ImGuiItem;
using namespace std::chrono_literals;

// [Status bar] -------------------------------------------------------------------

TEST(PerformanceTracker, MeanOfTheLastSixtyFramesAgainstTheBudget) {
  // The budget can be read off the numbers: 0.008335 s counts as 50 %, so 100 % is 0.01667 s, one
  // frame at 60 per second. A tracker without ticks must report 0 instead of dividing by a count
  // of zero.
  PerformanceTracker tracker;
  EXPECT_EQ(tracker.load_percent(), 0.0f);
  tracker.tick(0.008335f);
  EXPECT_NEAR(tracker.load_percent(), 50.0f, 0.01f);  // the first tick alone
  // These 59 ticks fill the window to sixty: (0.008335 + 59 x 0.0083) / 60 is about 0.0083 s, or
  // 49.8 % of the budget.
  for (int i = 0; i < 59; ++i) tracker.tick(0.0083f);
  EXPECT_NEAR(tracker.load_percent(), 49.8f, 0.1f);

  // One second among 59 on-budget frames gives a mean of about 0.033 s, nearly twice the budget,
  // so reading exactly 100 proves the upper clamp.
  PerformanceTracker slow;
  slow.tick(1.0f);
  for (int i = 0; i < 59; ++i) slow.tick(0.01667f);
  EXPECT_EQ(slow.load_percent(), 100.0f);
  slow.tick(0.01667f);  // the long frame leaves the window
  EXPECT_NEAR(slow.load_percent(), 100.0f, 0.001f);
  // A zero-length frame pushes out one of the sixty equal ones and leaves 59/60 of the budget,
  // about 98.3 %. The size stays at 60 because the oldest entry goes as the new one comes.
  slow.tick(0.0f);
  EXPECT_LT(slow.load_percent(), 100.0f);
  EXPECT_EQ(slow.size(), 60u);

  // Neither a negative nor a NaN duration may spoil the mean. A NaN that got into the sum would
  // make this comparison fail, since NaN equals nothing.
  PerformanceTracker odd;
  odd.tick(-1.0f);
  EXPECT_EQ(odd.load_percent(), 0.0f);
  odd.tick(NAN);
  EXPECT_EQ(odd.load_percent(), 0.0f);
}

TEST(StatusBarData, PeakMessagesAndColours) {
  // The peak is 20 x log10 of the amplitude, so 0.5 gives -6.02 dB. The scale ends at -60: an
  // amplitude of 0.000001 would be -120 dB and is raised to the floor, and zero and NaN land there
  // too.
  EXPECT_NEAR(master_peak_db(1.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(master_peak_db(0.5f), -6.0206f, 1e-3f);
  EXPECT_EQ(master_peak_db(0.0f), -60.0f);
  EXPECT_EQ(master_peak_db(0.000001f), -60.0f);
  EXPECT_EQ(master_peak_db(NAN), -60.0f);

  struct Case {
    const char* text;
    bool warning;
  };
  // The text alone decides the class. Case matters in part: "Render Error" is a warning and "ERROR
  // in capitals" is not, while both "Failed" and "failed" are. New wordings for failures need a
  // row here, or they may show in the ordinary colour.
  const Case cases[] = {{"Failed to open song.quorindel", true}, {"Opened song.quorindel", false},
                        {"Render Error: disk full", true},       {"ERROR in capitals", false},
                        {"Plugin: crash in process", true},      {"Sample not found", true},
                        {"Insert bypassed", true},               {"export failed", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_warning_message(c.text), c.warning) << c.text;
    EXPECT_EQ(message_colour(c.text), c.warning ? IM_COL32(255, 140, 120, 255) : IM_COL32(180, 220, 255, 255));
  }

  audio::MeterSnapshot meters;
  meters.active_voices = 3;
  meters.cpu_load = 0.25f;
  meters.master_peak = 0.5f;
  // The meters give fractions and amplitudes, and gathering turns them into display units: a
  // cpu_load of 0.25 becomes 25 % and a master_peak of 0.5 becomes -6.02 dB.
  StatusBarSources sources;
  sources.sample_rate = 44100;
  sources.meters = &meters;
  sources.ui_load_percent = 12.0f;
  sources.document = StatusBarSources::DocumentValues{97.5f, 4, 2};
  // Both the time of the message and the current time are plain inputs, so expiry can be tested to
  // the millisecond without waiting.
  const auto set_at = std::chrono::steady_clock::time_point(100s);
  sources.transient = std::pair{std::string("Opened a.quorindel"), set_at};
  // One millisecond before the end of the eight seconds, the message still shows.
  sources.now = set_at + 7999ms;
  // Counts how often the plugin error is asked for. It must stay 0 while a transient message is
  // showing, so the query costs nothing in those frames.
  int error_asks = 0;
  sources.first_plugin_error = [&]() -> std::optional<std::string> {
    ++error_asks;
    return std::string("Could not load Synth");
  };
  StatusBarData data = gather_status_bar_data(sources);
  EXPECT_EQ(data.sample_rate, 44100u);
  EXPECT_EQ(data.voices, 3u);
  EXPECT_FLOAT_EQ(data.audio_load_percent, 25.0f);
  EXPECT_NEAR(data.master_peak_db, -6.02f, 0.01f);
  EXPECT_EQ(data.bpm, 97.5f);
  EXPECT_EQ(data.message, "Opened a.quorindel");
  EXPECT_EQ(error_asks, 0);
  sources.now = set_at + 8s;  // expired: the load error shows
  EXPECT_EQ(gather_status_bar_data(sources).message, "Plugin: Could not load Synth");
  // With no error callback, an expired message and no document, the gathered data must fall back
  // to no message, 120 BPM and zero patterns.
  sources.first_plugin_error = nullptr;
  sources.document.reset();
  data = gather_status_bar_data(sources);
  EXPECT_FALSE(data.message.has_value());
  EXPECT_EQ(data.bpm, 120.0f);
  EXPECT_EQ(data.pattern_count, 0u);
}

TEST(StatusBar, CompactAndWideItemsOnTheStripAtTheBottom) {
  ImGuiFixture ui(ImVec2(1280, 800));
  // The sample rate, tempo and stopped state expected below are the defaults of StatusBarData, as
  // nothing here sets them.
  StatusBarData data;
  data.voices = 5;
  data.ui_load_percent = 49.6f;
  data.audio_load_percent = 12.4f;
  data.master_peak_db = -6.02f;
  data.pattern_count = 3;
  data.instrument_count = 2;
  data.message = "Failed to save x";
  // The draw lambda captures this by reference, so changing it later switches the layout from the
  // next frame on.
  bool listed_view_shown = true;
  auto draw = [&] {
    show_status_bar_on_top([&] {
      status_bar::draw(status_bar_compact(ImGui::GetContentRegionAvail().x, listed_view_shown), data);
    });
  };
  ui.frames(2, draw);
  // Percentages are rounded to whole numbers: 49.6 shows as 50 and, in the wide layout further
  // down, 12.4 shows as 12.
  for (const char* label : {"SR 48000 Hz", "Voices 5/64", "CPU 50%", "BPM 120.0", "Stopped", "Failed to save x"}) {
    EXPECT_TRUE(ui.has_item(label)) << label;
  }
  EXPECT_FALSE(ui.has_item("BUF 12%"));
  EXPECT_FALSE(ui.has_item("PK -6.0 dB"));
  const ImGuiItem sr = ui.item("SR 48000 Hz");
  // The strip takes the lowest 26 pixels of the 800 high screen, hence 774 to 800.
  EXPECT_GE(sr.rect.Min.y, 774.0f);
  EXPECT_LE(sr.rect.Max.y, 800.0f);

  listed_view_shown = false;
  data.playing = true;
  ui.frame(draw);
  for (const char* label : {"BUF 12%", "PK -6.0 dB", "3 patterns \xC2\xB7 2 instruments", "Playing"}) {
    EXPECT_TRUE(ui.has_item(label)) << label;
  }
  // A narrower window hides the wide items again.
  ui.io().DisplaySize = ImVec2(880, 800);
  // listed_view_shown is still false here, so the width alone must bring the compact layout back.
  ui.frames(2, draw);
  EXPECT_FALSE(ui.has_item("BUF 12%"));
  EXPECT_TRUE(ui.has_item("Voices 5/64"));
  // The strip stays above a window drawn before it.
  auto with_window = [&] {
    // This window reaches from y 700 to the bottom over the full width, so it overlaps the whole
    // strip.
    ImGui::SetNextWindowPos(ImVec2(0, 700), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(880, 100), ImGuiCond_Always);
    ImGui::Begin("Covering");
    ImGui::End();
    draw();
  };
  ui.frames(2, with_window);
  ImGuiContext& g = ui.context();
  // ImGui keeps its windows in back-to-front order, so the last one is on top. Going through
  // RootWindow gives the same answer when that last entry is a child window.
  EXPECT_EQ(std::string_view(g.Windows.back()->RootWindow->Name), "status_bar_foreground");
}

// The items form one row that wraps, but the strip is one line high: a
// message too long for what the first line has left stays there, cut with
// "…", and shows whole on hover; wide enough, it shows whole.
TEST(StatusBar, ALongMessageIsCutOnTheFirstLineAndWholeOnHover) {
  ImGuiFixture ui(ImVec2(600, 400));
  StatusBarData data;
  data.message = "Dropped 3 clip(s) on track 3 @ beat 8.00 and a long tail of words";
  auto draw = [&] { show_status_bar_on_top([&] { status_bar::draw(true, data); }); };
  ui.frames(2, draw);
  // The hover tooltip holds the same text as the strip, so a lookup by label could find either.
  // Filtering by root window picks the one in the strip.
  const auto in_strip = [&] {
    for (const ImGuiItem& item : ui.find_items(*data.message)) {
      if (item.root_window == "status_bar_foreground") return item;
    }
    ADD_FAILURE() << "no message in the strip";
    return ImGuiItem{};
  };
  const ImGuiItem sr = ui.item("SR 48000 Hz");
  const ImGuiItem stopped = ui.item("Stopped");
  const ImGuiItem message = in_strip();
  EXPECT_EQ(stopped.rect.Min.y, sr.rect.Min.y);  // the short items share the first line
  EXPECT_EQ(message.rect.Min.y, sr.rect.Min.y);  // and so does the message
  EXPECT_GT(message.rect.Min.x, stopped.rect.Max.x);
  EXPECT_LE(message.rect.Max.x, 600.0f);
  // The natural width of the uncut text in the small style. The cut item must be narrower than
  // this, and the wide screen at the end must match it.
  const float whole = widgets::TextStyle::small().measure(*data.message).x;
  EXPECT_LT(message.rect.GetWidth(), whole);

  ui.move_mouse(message.center());
  ui.frames(2, draw);
  const auto all = ui.find_items(*data.message);
  // ImGui names its tooltip windows with a "##Tooltip" prefix, so a match there means the full
  // text was drawn in the tooltip.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                          [](const ImGuiItem& item) { return item.root_window.rfind("##Tooltip", 0) == 0; }));

  // Wide enough, the whole message stays on the line.
  ui.move_mouse(ImVec2(0, 0));
  ui.io().DisplaySize = ImVec2(1400, 400);
  ui.frames(2, draw);
  EXPECT_EQ(in_strip().rect.Min.y, ui.item("SR 48000 Hz").rect.Min.y);
  EXPECT_FLOAT_EQ(in_strip().rect.GetWidth(), whole);
}

TEST(StatusBar, FitToWidthKeepsWholeCharactersBeforeTheEllipsis) {
  // 10 px a character (a UTF-8 lead byte or an ASCII byte).
  const auto measure = [](std::string_view text) {
    return 10.0f * static_cast<float>(std::count_if(text.begin(), text.end(), [](char c) {
             // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the three
             // bytes of the ellipsis measure 10 px like a single letter.
             return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
           }));
  };
  struct Case {
    std::string_view text;
    float width;
    std::string_view fitted;
  };
  // The ellipsis needs room too. At 100 px nine characters and the ellipsis fit exactly, and at
  // 109 px a tenth would need 110. At 25 px the two-byte Ü stays whole with the ellipsis, 20 px in
  // all. When not even one character fits beside it, the ellipsis stands alone, even at width 0,
  // while empty text stays empty.
  for (const Case& c : {Case{"Opened a.quorindel", 180.0f, "Opened a.quorindel"},
                        Case{"Failed to open /a/b.json", 100.0f, "Failed to\xE2\x80\xA6"},
                        Case{"Failed to open /a/b.json", 109.0f, "Failed to\xE2\x80\xA6"},
                        Case{"\xC3\x9C" "ber alles", 25.0f, "\xC3\x9C\xE2\x80\xA6"},
                        Case{"abc", 15.0f, "\xE2\x80\xA6"},
                        Case{"abc", 0.0f, "\xE2\x80\xA6"},
                        Case{"", 0.0f, ""}}) {
    EXPECT_EQ(fit_to_width(c.text, c.width, measure), c.fitted) << c.text << " in " << c.width;
  }
}

// [Transport bar] ----------------------------------------------------------------

TEST(TransportBar, PositionLabelMetricsAndTapTempo) {
  // The beat inside the bar counts from zero and is shown from one, so 2.0 reads as 3.00. The time
  // comes from beat and tempo: 10 beats at 120 BPM are 5 seconds.
  model::BarPosition at10{3, 2.0, {4, 4}, 0.0};
  EXPECT_EQ(position_label(10.0, 120.0f, at10), "00:05 | B3 3.00 (4/4)");
  EXPECT_EQ(position_label(0.0, 120.0f, model::BarPosition{1, 0.0, {4, 4}, 0.0}), "00:00 | B1 1.00 (4/4)");
  // A position before the start shows as time zero, not as a negative time.
  EXPECT_EQ(position_label(-8.0, 120.0f, model::BarPosition{1, 0.0, {7, 8}, 0.0}), "00:00 | B1 1.00 (7/8)");
  EXPECT_EQ(position_label(300.0, 60.0f, model::BarPosition{76, 0.5, {4, 4}, 0.0}), "05:00 | B76 1.50 (4/4)");

  // Either dimension alone is enough for the compact layout: 959 is one pixel short in width and
  // 719 one short in height. Exactly 960 x 720 already counts as wide.
  EXPECT_STREQ(transport_bar_metrics(ImVec2(959, 800)).set_label, "Set@");
  EXPECT_STREQ(transport_bar_metrics(ImVec2(1200, 719)).record_to_clip_label, "Rec\xE2\x86\x92" "clip");
  const TransportBarMetrics wide = transport_bar_metrics(ImVec2(960, 720));
  EXPECT_STREQ(wide.set_label, "Set @ playhead");
  EXPECT_EQ(wide.button_size.x, 46.0f);
  EXPECT_EQ(wide.position_font_size, 12.0f);

  using clock = MonotonicClock;
  const clock::time_point t0{};
  // The first tap has no interval to measure and gives no tempo. From the second on, the tempo is
  // 60 divided by the mean interval, so 0.5 s gives 120, and the mean of 0.5, 0.5 and 0.7 gives
  // 105.88.
  TransportBarState bar;
  EXPECT_FALSE(bar.tap(t0).has_value());
  EXPECT_FLOAT_EQ(*bar.tap(t0 + 500ms), 120.0f);
  bar.tap(t0 + 1000ms);
  EXPECT_NEAR(*bar.tap(t0 + 1700ms), 105.88f, 0.01f);  // intervals 0.5, 0.5, 0.7
  EXPECT_FALSE(bar.tap(t0 + 3800ms).has_value());       // 2.1 s later: a new series
  EXPECT_EQ(bar.tap_times.size(), 1u);
  EXPECT_FLOAT_EQ(*bar.tap(t0 + 3900ms), 400.0f);       // 0.1 s: 600, clamped
  TransportBarState fast;
  fast.tap(t0);
  EXPECT_FALSE(fast.tap(t0 + 40ms).has_value());        // 0.04 s: ignored
  TransportBarState slow;
  slow.tap(t0);
  EXPECT_FALSE(slow.tap(t0 + 4s).has_value());          // 4 s never survives the window
}

// The transport strip over frames, with a real queue and document.
struct TransportScene {
  audio::TransportCommandQueue::Halves queue = audio::TransportCommandQueue::create();
  model::SequencerState document;
  TransportBarState bar;
  double playhead = 0.0;
  float loop_start = 0.0f;
  float loop_end = 4.0f;
  bool armed = false;
  bool to_clip = false;
  int settings_draws = 0;
  int panics = 0;
  std::vector<std::uint64_t> words;

  void draw() {
    show_transport_strip([&] {
      // The bindings point at the scene's own fields, so what the bar changes in one frame is
      // still there in the next.
      TransportBarBindings bindings{&loop_start, &loop_end, &armed, &to_clip, false,
                                    [&] { ++settings_draws; ImGui::SmallButton("Settings"); }};
      const TransportStepResult result =
          transport_step_locked(bar, &queue.producer, document, playhead, bindings);
      // The step reports that playback was stopped, and acting on it is left to the caller.
      // Counting here stands for the shell's all-notes-off.
      if (result.stopped_playing) ++panics;
      finish_transport_step(&queue.producer, result);
    });
  }
  // Empties the queue, so a call returns the words pushed since the previous one. Tests drain
  // after every action to tie the words to that action.
  std::vector<std::uint64_t> drain() {
    std::vector<std::uint64_t> out;
    queue.consumer.drain([&](audio::TransportCommand&& c) { out.push_back(transport_word(c)); });
    return out;
  }
};

// The bar's clock is set to a plain function, which cannot capture anything, so the fake time
// lives in a global that the test moves by hand.
MonotonicClock::time_point g_fake_now{};
MonotonicClock::time_point fake_now() { return g_fake_now; }

TEST(TransportBar, PlayStopTapAndSetByLabelPushTheirWords) {
  ImGuiFixture ui(ImVec2(1600, 900));
  TransportScene scene;
  scene.document.playlist.time_sig_markers = {{0.0, {4, 4}}};  // a 4/4 document
  scene.bar.now = &fake_now;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  EXPECT_TRUE(ui.has_item("00:00 | B1 1.00 (4/4)"));
  EXPECT_FALSE(ui.has_item("Save"));
  EXPECT_GT(scene.settings_draws, 0);
  // Frames without input must push nothing, or every later check on exact words would fail.
  EXPECT_TRUE(scene.drain().empty());

  ASSERT_TRUE(ui.click("\xE2\x96\xB6", draw));  // ▶
  EXPECT_EQ(scene.drain(), std::vector<std::uint64_t>{0x0});
  EXPECT_TRUE(scene.bar.playing);

  // TAP twice 0.5 s apart: 120 BPM is already the tempo, then 0.4 s: 150.
  g_fake_now = MonotonicClock::time_point(10s);
  ui.click("TAP", draw);
  // 60 / 0.4 s is 150 BPM. The first tap gives no tempo, so the two taps together push one word.
  g_fake_now += 400ms;
  ui.click("TAP", draw);
  EXPECT_FLOAT_EQ(scene.document.bpm, 150.0f);
  EXPECT_EQ(scene.drain(), std::vector<std::uint64_t>{0x1008});

  // Stop while playing: Stop, then SeekBeat 0.0, and all notes off.
  ui.click("\xE2\x96\xA0", draw);  // ■
  EXPECT_EQ(scene.drain(), (std::vector<std::uint64_t>{0x1, 0x3}));
  EXPECT_EQ(scene.panics, 1);
  ui.click("\xE2\x96\xA0", draw);  // stopped already: the words again, no panic
  EXPECT_EQ(scene.drain(), (std::vector<std::uint64_t>{0x1, 0x3}));
  EXPECT_EQ(scene.panics, 1);

  // "7/8" at beat 16, Set: a marker in beat order and 0x1208.
  scene.document.playlist.time_sig_markers = {{0.0, {4, 4}}, {32.0, {3, 4}}};
  // At 150 BPM a beat lasts 0.4 s, so beat 16 is at 6.4 s, shown as 00:06, and in 4/4 it opens bar
  // 5.
  scene.playhead = 16.0;
  ui.frame(draw);
  EXPECT_TRUE(ui.has_item("00:06 | B5 1.00 (4/4)"));
  ui.click("##transport_time_sig", draw);
  // Ctrl+A selects the old text, so the typed text replaces it instead of being added to it.
  ui.press_key(GLFW_KEY_A, draw, {GLFW_KEY_LEFT_CONTROL});
  ui.type_text("7/8");
  ui.frame(draw);
  ui.click("Set @ playhead", draw);
  EXPECT_EQ(scene.drain(), std::vector<std::uint64_t>{0x1208});
  // The new marker at 16 must end up between those at 0 and 32, not at the end of the list.
  ASSERT_EQ(scene.document.playlist.time_sig_markers.size(), 3u);
  EXPECT_EQ(scene.document.playlist.time_sig_markers[1].beat, 16.0);
  EXPECT_EQ(scene.document.playlist.time_sig_markers[1].signature, (model::TimeSignature{7, 8}));
  ui.frame(draw);
  EXPECT_EQ(scene.bar.meter_text, "7/8");
  EXPECT_TRUE(ui.has_item("00:06 | B5 1.00 (7/8)"));
}

// A tempo typed into the field (double-click, then type) is held to 20..400
// BPM as drags are.
TEST(TransportBar, TypedTempoIsClampedToTheRange) {
  for (const auto& [typed, expected] : {std::pair{"1000", 400.0f}, std::pair{"3", 20.0f}, std::pair{"90", 90.0f}}) {
    SCOPED_TRACE(typed);
    ImGuiFixture ui(ImVec2(1600, 900));
    // A fresh context and scene for each value, so no focus, text or tempo carries over from the
    // previous case.
    TransportScene scene;
    auto draw = [&] { scene.draw(); };
    ui.frames(2, draw);
    const ImVec2 at = ui.item("##bpm").rect.GetCenter();
    ui.click_at(at, draw);
    ui.click_at(at, draw);  // a double-click opens the text input
    ui.press_key(GLFW_KEY_A, draw, {GLFW_KEY_LEFT_CONTROL});
    ui.type_text(typed);
    ui.frame(draw);
    ui.press_key(GLFW_KEY_ENTER, draw);
    ui.frames(2, draw);
    EXPECT_EQ(scene.document.bpm, expected);
  }
}

// A typed tempo applies once, when the typing ends (Enter, or leaving the
// field): "121" never passes through the minimum tempo of "1" and "12",
// while a drag applies as it goes.
TEST(TransportBar, TypedTempoAppliesOnceWhenTheTypingEnds) {
  for (const bool enter : {true, false}) {
    SCOPED_TRACE(enter ? "Enter" : "a click elsewhere");
    ImGuiFixture ui(ImVec2(1600, 900));
    TransportScene scene;
    auto draw = [&] { scene.draw(); };
    ui.frames(2, draw);
    const ImVec2 at = ui.item("##bpm").rect.GetCenter();
    ui.click_at(at, draw);
    ui.click_at(at, draw);  // a double-click opens the text input
    ui.press_key(GLFW_KEY_A, draw, {GLFW_KEY_LEFT_CONTROL});
    for (const char* key : {"1", "2", "1"}) {
      ui.type_text(key);
      ui.frame(draw);
      EXPECT_EQ(scene.document.bpm, 120.0f) << "typed so far ends in " << key;
    }
    // Half-typed values must reach neither the document nor the audio side.
    EXPECT_TRUE(scene.drain().empty());
    if (enter) {
      ui.press_key(GLFW_KEY_ENTER, draw);
    } else {
      // Clicking another control ends the typing. TAP suits this because a single tap sets no
      // tempo, so the one word expected below comes from the typed value.
      ui.click("TAP", draw);
    }
    ui.frames(2, draw);
    EXPECT_EQ(scene.document.bpm, 121.0f);
    EXPECT_EQ(scene.drain(), std::vector<std::uint64_t>{0x1008});
  }
  // A drag applies while it goes.
  ImGuiFixture ui(ImVec2(1600, 900));
  TransportScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ui.drag_item("##bpm", ImVec2(40.0f, 0.0f), draw, 4);
  EXPECT_GT(scene.document.bpm, 120.0f);
  // At least two words for one drag show that the tempo was sent during the movement and not just
  // on release.
  EXPECT_GE(scene.drain().size(), 2u);
}

// Every control of the bar is at least 28 wide and 32 high, in the wide and
// the compact layout.
TEST(TransportBar, ControlsKeepTheMinimumInteractiveSize) {
  for (const ImVec2 screen : {ImVec2(1600, 900), ImVec2(900, 700)}) {
    ImGuiFixture ui(screen);
    TransportScene scene;
    scene.bar.loop_enabled = true;
    auto draw = [&] { scene.draw(); };
    ui.frames(2, draw);
    const bool compact = screen.x < 960.0f;
    for (const char* label : {"TAP", compact ? "Set@" : "Set @ playhead", "##bpm", "##transport_time_sig", "Loop",
                              "##loop_start", "##loop_end", "Metro"}) {
      const ImRect rect = ui.item(label).rect;
      EXPECT_GE(rect.GetWidth(), 28.0f) << label;
      // Half a pixel of slack below the 32 of the rule.
      EXPECT_GE(rect.GetHeight(), 31.5f) << label;
    }
  }
}

TEST(TransportBar, FailedMeterKeepsItsMessageUntilEditedOrTheSignatureChanges) {
  ImGuiFixture ui(ImVec2(1600, 900));
  TransportScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ui.click("##transport_time_sig", draw);
  ui.press_key(GLFW_KEY_A, draw, {GLFW_KEY_LEFT_CONTROL});
  ui.type_text("7/0");
  ui.frame(draw);
  ui.press_key(GLFW_KEY_ENTER, draw);
  // Several frames pass so that a message or text lasting for a single frame would be noticed.
  ui.frames(3, draw);
  EXPECT_EQ(scene.bar.meter_error, "Numerator and denominator must be greater than zero");
  EXPECT_TRUE(ui.has_item("Numerator and denominator must be greater than zero"));
  EXPECT_EQ(scene.bar.meter_text, "7/0");
  // A rejected meter must leave no trace: no marker in the document and no word in the queue.
  EXPECT_EQ(scene.document.playlist.time_sig_markers.size(), 0u);
  EXPECT_TRUE(scene.drain().empty());

  // The playhead moves into another signature: the field mirrors it.
  scene.document.playlist.time_sig_markers = {{0.0, {4, 4}}, {8.0, {5, 4}}};
  scene.playhead = 9.0;
  ui.frame(draw);
  EXPECT_EQ(scene.bar.meter_text, "5/4");
  EXPECT_FALSE(scene.bar.meter_error.has_value());
}

TEST(TransportBar, CompactScreenShowsTheShortLabels) {
  ImGuiFixture ui(ImVec2(959, 800));
  TransportScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  EXPECT_TRUE(ui.has_item("Set@"));
  EXPECT_TRUE(ui.has_item("Rec\xE2\x86\x92" "clip"));
  EXPECT_FALSE(ui.has_item("Set @ playhead"));
  // The wide layout has 46 here, so 40 shows that the button sizes change along with the labels.
  EXPECT_EQ(ui.item("\xE2\x96\xB6").rect.GetWidth(), 40.0f);
}

TEST(TransportBar, ToolbarStripSitsBelowTheTransportStripOnTop) {
  ImGuiFixture ui(ImVec2(1280, 800));
  auto draw = [&] {
    // This window starts at the same corner as the strips and is submitted first, so the toolbar
    // strip has to be raised above it.
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::Begin("Earlier");
    ImGui::End();
    show_panel_toggles_on_top([] { ImGui::SmallButton("More panels"); });
  };
  ui.frames(2, draw);
  const ImGuiItem button = ui.item("More panels");
  // The bounds leave the 38 pixels at the top to the transport strip and give the toolbar strip
  // the 30 below.
  EXPECT_GE(button.rect.Min.y, 38.0f);
  EXPECT_LE(button.rect.Max.y, 68.0f);
  EXPECT_EQ(std::string_view(ui.context().Windows.back()->RootWindow->Name), "panel_toggles_foreground");
}

}  // namespace
}  // namespace quorindel::ui::shell
