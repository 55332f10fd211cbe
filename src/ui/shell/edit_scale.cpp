/*
 * Converts and edits tunings, and draws the window that does so for one instrument. The pure edits
 * change the value passed to them, while the drawing code takes a copy of the tuning each frame,
 * lets widgets and edits change it, and then writes it back. Equal and custom tunings have
 * separate drawing functions, and a convert button swaps the stored form, so the next frame takes
 * the other path. The outer function compares the tuning before and after drawing to report a
 * change.
 */
#include "ui/shell/edit_scale.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "ui/widgets/text.hpp"
#include "ui/widgets/text_input.hpp"

namespace quorindel::ui::shell {

// [Edits] -------------------------------------------------------------------------

std::vector<float> equal_ratios(std::uint32_t divisions) {
  // Zero divisions count as one, which gives the single ratio 1.0 and avoids dividing by zero.
  const std::uint32_t n = std::max<std::uint32_t>(divisions, 1);
  std::vector<float> ratios;
  ratios.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    // The period itself is left out: with 12 divisions, k = 6 gives 2^0.5, about 1.4142, and the
    // last entry is 2^(11/12), about 1.8877.
    ratios.push_back(std::exp2(static_cast<float>(k) / static_cast<float>(n)));
  }
  return ratios;
}

model::Tuning to_custom(const model::Tuning::EqualDivisions& equal) {
  return model::Tuning::Custom{fmt::format("Equal {}", equal.divisions), equal_ratios(equal.divisions), 2.0f,
                               equal.offset};
}

model::Tuning to_equal(const model::Tuning::Custom& custom) {
  // Capped before the cast, so a huge list cannot wrap to a small count. Only the count survives:
  // seven uneven ratios become seven equal steps, and the name and period are dropped.
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(custom.ratios.size(), UINT32_MAX));
  return model::Tuning::EqualDivisions{std::max<std::uint32_t>(count, 1), custom.offset};
}

namespace {
float clamp_insert(float value, float period) noexcept {
  const float high = period - 0.001f;
  // Written as a negated comparison because a comparison with NaN is false, so a NaN period takes
  // this return too.
  if (!(high >= 1.0f)) return 1.0f;  // the range is empty (or NaN): insert 1.0
  // fmax returns the operand that is a number, so a NaN value becomes 1.0.
  return std::fmin(std::fmax(value, 1.0f), high);
}
}  // namespace

float insertion_value(const model::Tuning::Custom& custom, std::size_t k) noexcept {
  if (k >= custom.ratios.size()) return 1.0f;
  // The last degree has no next ratio, so the period stands in. With ratios 1 and 1.5 and period
  // 2, degree 0 gives 1.25 and degree 1 gives 1.75.
  const float next = k + 1 < custom.ratios.size() ? custom.ratios[k + 1] : custom.period;
  return clamp_insert((custom.ratios[k] + next) / 2.0f, custom.period);
}

void insert_after(model::Tuning::Custom& custom, std::size_t k) {
  if (k >= custom.ratios.size()) return;
  // Computed before the insertion, which shifts the neighbour that the midpoint is taken from.
  const float value = insertion_value(custom, k);
  custom.ratios.insert(custom.ratios.begin() + static_cast<std::ptrdiff_t>(k + 1), value);
}

void append_degree(model::Tuning::Custom& custom) {
  const float last = custom.ratios.empty() ? 1.0f : custom.ratios.back();
  // An empty list with period 2 gets (2 + 1) / 2 = 1.5; a list ending in 1.5 gets 1.75.
  custom.ratios.push_back(clamp_insert((custom.period + last) / 2.0f, custom.period));
}

void remove_degree(model::Tuning::Custom& custom, std::size_t k) {
  // The size test also covers an empty list, for which the caller's size() - 1 wraps to a huge
  // index.
  if (custom.ratios.size() <= 1 || k >= custom.ratios.size()) return;
  custom.ratios.erase(custom.ratios.begin() + static_cast<std::ptrdiff_t>(k));
}

const std::vector<ScalePreset>& scale_presets() {
  // Built once on the first call, so the returned reference stays valid for later frames.
  static const std::vector<ScalePreset> presets = [] {
    // Divides in double and rounds to float once.
    const auto f = [](double a, double b) { return static_cast<float>(a / b); };
    return std::vector<ScalePreset>{
        {"12 EDO", equal_ratios(12)},
        {"19 EDO", equal_ratios(19)},
        {"5 EDO (slendro-ish)", equal_ratios(5)},
        {"5-limit Just (major)",
         {1.0f, f(16, 15), f(9, 8), f(6, 5), f(5, 4), f(4, 3), f(45, 32), f(3, 2), f(8, 5), f(5, 3), f(16, 9),
          f(15, 8)}},
        {"Pythagorean (7 tone)", {1.0f, f(9, 8), f(81, 64), f(4, 3), f(3, 2), f(27, 16), f(243, 128)}},
        {"Reset ratios to 1.0 only", {1.0f}},
    };
  }();
  return presets;
}

std::string cents_label(float ratio) {
  // The test is false for zero, negative and NaN ratios, which keeps them out of the logarithm. A
  // ratio of 1.25 gives about 386.3 cents, and one below 1.0 gives a negative number.
  const double cents = ratio > 0.0f ? 1200.0 * std::log2(static_cast<double>(ratio)) : 0.0;
  return fmt::format("({:6.1f}¢)", cents);
}

// [Window] ------------------------------------------------------------------------

namespace {

// Taken by value, since the caller's pointer leads into the tuning that is overwritten here.
void draw_equal(model::Tuning& tuning, model::Tuning::EqualDivisions equal) {
  ImGui::TextUnformatted("Equal divisions of the period (usually octave):");
  ImGui::SameLine();
  const std::uint32_t div_min = 1;
  const std::uint32_t div_max = 256;
  ImGui::DragScalar("##divisions", ImGuiDataType_U32, &equal.divisions, 1.0f, &div_min, &div_max, "Divisions %u",
                    ImGuiSliderFlags_AlwaysClamp);
  const std::int32_t off_min = -256;
  const std::int32_t off_max = 256;
  ImGui::DragScalar("##offset", ImGuiDataType_S32, &equal.offset, 1.0f, &off_min, &off_max,
                    "Offset (degrees) %d", ImGuiSliderFlags_AlwaysClamp);
  // Stored before the button is handled; a conversion then replaces it, built from the values just
  // dragged.
  tuning = equal;
  ImGui::Separator();
  if (ImGui::Button("Convert to Custom scale (start editing ratios)")) tuning = to_custom(equal);
  ImGui::TextWrapped("Tip: Use 'Scale...' on any instrument and switch to Custom to create JI, Arabic, 19-tone, etc.");
}

void draw_custom(model::Tuning& tuning) {
  // The tuning must hold the custom form, as the pointer is not checked; the caller has ruled out
  // the equal one.
  model::Tuning::Custom custom = *tuning.custom();
  ImGui::TextUnformatted("Name:");
  ImGui::SameLine();
  widgets::input_text("##scale_name", custom.name);
  ImGui::DragFloat("##period", &custom.period, 0.01f, 1.0f, 8.0f, "Period ratio %.3f", ImGuiSliderFlags_AlwaysClamp);
  const std::int32_t off_min = -256;
  const std::int32_t off_max = 256;
  ImGui::DragScalar("##offset", ImGuiDataType_S32, &custom.offset, 1.0f, &off_min, &off_max,
                    "Offset (degrees) %d", ImGuiSliderFlags_AlwaysClamp);
  ImGui::TextUnformatted(fmt::format("Degrees per period: {}", custom.ratios.size()).c_str());
  ImGui::Separator();
  ImGui::TextUnformatted("Ratios (degree 0 = 1/1 root). Drag to adjust. Use + to insert between, × to remove.");
  // Clicks are only noted while the rows are drawn and applied after the loop, because changing
  // the list inside it would break the row count given to the clipper.
  std::optional<std::size_t> remove;
  std::optional<std::size_t> insert;
  // Rows outside the window are laid out as space (a scale may have 256 degrees).
  const std::size_t rows = custom.ratios.size();
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows), ImGui::GetFrameHeightWithSpacing());
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto k = static_cast<std::size_t>(row);
      // The labels repeat in each row, so the row number keeps their ImGui ids apart.
      ImGui::PushID(row);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(fmt::format("{:2}:", k).c_str());
      ImGui::SameLine();
      ImGui::SetNextItemWidth(140.0f);
      ImGui::DragFloat("##ratio", &custom.ratios[k], 0.0005f, 0.1f, custom.period, "ratio%.4f",
                       ImGuiSliderFlags_AlwaysClamp);
      ImGui::SameLine();
      ImGui::TextUnformatted(cents_label(custom.ratios[k]).c_str());
      ImGui::SameLine();
      if (ImGui::Button("×")) remove = k;
      ImGui::SameLine();
      if (ImGui::Button("+")) insert = k;
      ImGui::PopID();
    }
  }
  if (remove) remove_degree(custom, *remove);
  // A removal may have shortened the list, so the index is limited to the last degree. An insert
  // comes from a drawn row and removal leaves at least one ratio, so size() - 1 cannot wrap here.
  if (insert) insert_after(custom, std::min(*insert, custom.ratios.size() - 1));
  if (ImGui::Button("+ Add degree at end")) append_degree(custom);
  ImGui::SameLine();
  if (ImGui::Button("Remove last")) remove_degree(custom, custom.ratios.size() - 1);
  ImGui::Separator();
  ImGui::TextUnformatted("Presets (replace current ratios):");
  const std::vector<ScalePreset>& presets = scale_presets();
  for (std::size_t p = 0; p < presets.size(); ++p) {
    // Starts a new line at every third button, so p = 0 and p = 3 begin a line.
    if (p % 3 != 0) ImGui::SameLine();
    if (ImGui::Button(presets[p].label)) {
      custom.ratios = presets[p].ratios;
      custom.period = 2.0f;
    }
  }
  ImGui::Separator();
  const bool to_equal_clicked = ImGui::Button("Convert to Equal (drop custom ratios)");
  // Both results come from the edited copy, so this frame's changes to the ratio count and offset
  // also reach a conversion.
  tuning = to_equal_clicked ? to_equal(custom) : model::Tuning(std::move(custom));
}

}  // namespace

void draw_edit_scale_body(model::SequencerState& doc, std::size_t index) {
  if (index >= doc.instruments.size()) {
    ImGui::TextUnformatted("Instrument no longer exists.");
    return;
  }
  model::Instrument& inst = doc.instruments[index];
  widgets::styled_text(widgets::TextStyle::heading(), fmt::format("Tuning for {}", inst.name));
  ImGui::TextWrapped("Changes apply live to the piano roll grid (via linked patterns) and to playback rates.");
  ImGui::Separator();
  if (const model::Tuning::EqualDivisions* equal = inst.tuning.equal_divisions()) {
    draw_equal(inst.tuning, *equal);
  } else {
    draw_custom(inst.tuning);
  }
  ImGui::Separator();
  ImGui::TextWrapped(
      "The grid in linked pattern editors will immediately reflect the new step count. Playback rates for new "
      "notes use the ratios (or equal steps).");
}

bool show_edit_scale_window(model::SequencerState& doc, std::optional<std::size_t>& target) {
  if (!target) return false;
  // Copied because closing the window clears the target, while the comparison at the end still
  // needs the index.
  const std::size_t index = *target;
  std::optional<model::Tuning> before;
  if (index < doc.instruments.size()) before = doc.instruments[index].tuning;
  bool open = true;
  // Four fifths of the display height but at least 200: a 1080 pixel display gives 864. It applies
  // on first use, so a later resize by the user is kept.
  const float height = std::fmax(ImGui::GetIO().DisplaySize.y * 0.8f, 200.0f);
  ImGui::SetNextWindowSize(ImVec2(420.0f, height), ImGuiCond_FirstUseEver);
  if (ImGui::Begin("Edit Scale", &open)) draw_edit_scale_body(doc, index);
  // ImGui needs End after each Begin, even when Begin returns false for a collapsed window.
  ImGui::End();
  if (!open) target.reset();
  // Without an instrument there was no tuning to compare, so nothing is reported as changed.
  if (!before || index >= doc.instruments.size()) return false;
  return doc.instruments[index].tuning != *before;
}

}  // namespace quorindel::ui::shell
