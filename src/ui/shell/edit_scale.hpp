#pragma once
// The "Edit Scale" window: edits one instrument's tuning in place — equal
// divisions with an offset, or a named list of custom ratios with a period.
// The pure edits first (tested without ImGui), then the window body.
//
//   Tuning t = to_custom(Tuning::EqualDivisions{12, 0});   // "Equal 12", ratio 7 ≈ 1.4983, period 2
//   to_equal(*t.custom());                                  // 12 divisions, same offset
//   insert_after(custom{1, 9/8, period 2}, 1)               // inserts 1.5625 at index 2
//   cents_label(1.5f)                                       // "( 702.0¢)"
//
// An insertion's value is clamped to 1.0 .. period − 0.001; when that range
// is empty (a period below 1.001) the insertion adds 1.0.
//
// Sections: [Edits] [Window]

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/sequencer_state.hpp"
#include "model/tuning.hpp"

namespace quorindel::ui::shell {

// [Edits] -------------------------------------------------------------------------

// 2^(k/n) for k = 0 .. n − 1 in 32-bit floats (n at least 1).
std::vector<float> equal_ratios(std::uint32_t divisions);

// "Convert to Custom scale": "Equal {divisions}", equal_ratios, period 2, same offset.
model::Tuning to_custom(const model::Tuning::EqualDivisions& equal);
// "Convert to Equal": divisions = max(number of ratios, 1), same offset.
model::Tuning to_equal(const model::Tuning::Custom& custom);

// The value "+" after degree k inserts (between ratio k and the next, or the
// period after the last), clamped as described above.
float insertion_value(const model::Tuning::Custom& custom, std::size_t k) noexcept;
// Inserts insertion_value at k + 1. Nothing when k is not a degree.
void insert_after(model::Tuning::Custom& custom, std::size_t k);
// "+ Add degree at end": between the last ratio (1.0 when none) and the period.
void append_degree(model::Tuning::Custom& custom);
// "×" / "Remove last": only while more than one ratio is left.
void remove_degree(model::Tuning::Custom& custom, std::size_t k);

// The ratio presets, by button label; period 2.
struct ScalePreset {
  const char* label;
  std::vector<float> ratios;
};
const std::vector<ScalePreset>& scale_presets();

// "({:6.1}¢)" of 1200 × log2(ratio), 0 for a ratio not above 0:
// 1.5 -> "( 702.0¢)", 1.0 -> "(   0.0¢)".
std::string cents_label(float ratio);

// [Window] ------------------------------------------------------------------------

// The window body for instrument `index` of the locked document (editing it
// in place). "Instrument no longer exists." when the index is out of range.
void draw_edit_scale_body(model::SequencerState& doc, std::size_t index);

// The whole window: title "Edit Scale", 420 px wide by default, a close
// button. Returns true when the instrument's tuning changed in this frame;
// clears `target` when the user closed the window.
bool show_edit_scale_window(model::SequencerState& doc, std::optional<std::size_t>& target);

}  // namespace quorindel::ui::shell
