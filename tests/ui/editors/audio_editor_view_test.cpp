// The audio editor's waveform geometry and gesture rules.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ui/editors/audio_editor_view.hpp"

namespace quorindel::ui::editors {
namespace {

// A larger zoom value means more samples per pixel, 128 at zoom 1, and never fewer than one.
TEST(AudioEditorView, ColumnsScrollAndSamplesUnderThePointer) {
  EXPECT_EQ(samples_per_pixel(1.0f), 128.0);
  EXPECT_EQ(samples_per_pixel(0.25f), 32.0);
  EXPECT_EQ(samples_per_pixel(64.0f), 8192.0);
  EXPECT_EQ(samples_per_pixel(0.001f), 1.0);
  // 10000 / 128 is 78.125, rounded up to 79 columns; 50 are in view, so the scroll ends 29 columns
  // in, at 3712.
  EXPECT_EQ(max_scroll(10000, 128.0, 50.0f), (79.0 - 50.0) * 128.0);
  EXPECT_EQ(max_scroll(1000, 128.0, 300.0f), 0.0);  // shorter than the view
  // At x = left + 10 with F = 256: 256 + 1280; never past the last sample.
  EXPECT_EQ(sample_at(110.0f, 100.0f, 256, 128.0, 100000), 1536u);
  // Left of the view the pointer counts as on the first visible sample.
  EXPECT_EQ(sample_at(90.0f, 100.0f, 256, 128.0, 100000), 256u);
  EXPECT_EQ(sample_at(5000.0f, 100.0f, 0, 128.0, 1000), 999u);
  EXPECT_EQ(x_of_sample(1536, 100.0f, 256, 128.0), 110.0f);
}

TEST(AudioEditorView, WheelZoomAndScrollStayInRange) {
  // Each wheel unit multiplies the zoom by 1.05, so two give 1.1025.
  EXPECT_FLOAT_EQ(zoom_by_wheel(1.0f, 2.0f), 1.1025f);
  EXPECT_FLOAT_EQ(zoom_by_wheel(1.0f, -1.0f), 1.0f / 1.05f);
  EXPECT_EQ(zoom_by_wheel(1.0f, -100.0f), 0.25f);  // far, but through the curve
  // 1.05 to the power -20 is about 0.38, still above the floor of 0.25.
  EXPECT_GT(zoom_by_wheel(1.0f, -20.0f), 0.25f);   // a fast wheel does not drop to the floor
  EXPECT_EQ(zoom_by_wheel(60.0f, 10.0f), 64.0f);
  EXPECT_EQ(zoom_by_wheel(2.0f, NAN), 2.0f);
  // A delta of 2 moves 128 samples back here; the two checks below stop at 0 and at the maximum.
  EXPECT_EQ(scroll_by_wheel(1000.0, 2.0f, 128.0, 5000.0), 872.0);
  EXPECT_EQ(scroll_by_wheel(10.0, 2.0f, 128.0, 5000.0), 0.0);
  EXPECT_EQ(scroll_by_wheel(4990.0, -2.0f, 128.0, 5000.0), 5000.0);
}

TEST(AudioEditorView, SelectionsFadesAndPlacedClips) {
  // A leftward drag is put in order, so the start is never after the end.
  EXPECT_EQ(drag_selection(1000, 400, 5000), (SampleRange{400, 1000}));
  EXPECT_EQ(drag_selection(400, 4999, 5000), (SampleRange{400, 4999}));
  EXPECT_EQ(effective_selection(SampleRange{5, 5}), std::nullopt);
  EXPECT_EQ(effective_selection(SampleRange{5, 6}), (SampleRange{5, 6}));
  // Without a selection the fade is an eighth of the clip, at least 64: 200 / 8 = 25 is raised to
  // 64. With one, it is the selection's length under the same minimum.
  EXPECT_EQ(fade_length(std::nullopt, 200), 64u);
  EXPECT_EQ(fade_length(std::nullopt, 8000), 1000u);
  EXPECT_EQ(fade_length(SampleRange{100, 150}, 8000), 64u);
  EXPECT_EQ(fade_length(SampleRange{100, 4100}, 8000), 4000u);
  EXPECT_FLOAT_EQ(pitch_y(80.0f, 200.0f, 140.0f), 200.0f - 7.0f);
  EXPECT_FLOAT_EQ(pitch_y(1200.0f, 200.0f, 140.0f), 200.0f - 133.0f);
  // Below 80 the line stays where 80 puts it, 5% of the height up.
  EXPECT_FLOAT_EQ(pitch_y(20.0f, 200.0f, 140.0f), 193.0f);
  EXPECT_FLOAT_EQ(clip_length_beats(3 * 48000, 48000, 120.0f), 6.0f);
  // 0.05 s at 120 BPM is 0.1 beat, raised to the minimum of 0.25; a rate of 0 gives that minimum
  // too.
  EXPECT_FLOAT_EQ(clip_length_beats(2400, 48000, 120.0f), 0.25f);  // 0.05 s
  EXPECT_FLOAT_EQ(clip_length_beats(2400, 0, 120.0f), 0.25f);
}

TEST(AudioEditorView, ColumnsMatchAScanOfTheirSamples) {
  std::vector<float> data(100000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::sin(static_cast<float>(i) * 0.013f) * 0.9f;
  // A NaN and a peak above the sine's 0.9 must come out of the pyramid just as a plain scan treats
  // them.
  data[777] = NAN;
  data[5000] = 1.5f;
  const widgets::WaveformPyramid pyramid(data);
  // At 8192 the data ends inside column 12, so the later columns must be 0; at 1 each column is a
  // single sample.
  for (const double spp : {32.0, 128.0, 8192.0, 1.0}) {
    std::vector<widgets::MinMax> columns(400);
    waveform_columns(pyramid, 300, spp, columns);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::uint64_t a = 300 + static_cast<std::uint64_t>(static_cast<double>(i) * spp);
      const std::uint64_t b = std::min<std::uint64_t>(static_cast<std::uint64_t>(static_cast<double>(a) + spp), 100000);
      const std::optional<widgets::MinMax> scan = a < 100000 ? widgets::scan_min_max(data, a, b) : std::nullopt;
      ASSERT_EQ(columns[i].min, scan ? scan->min : 0.0f) << spp << " column " << i;
      ASSERT_EQ(columns[i].max, scan ? scan->max : 0.0f) << spp << " column " << i;
    }
  }
}

}  // namespace
}  // namespace quorindel::ui::editors
