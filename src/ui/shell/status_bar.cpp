/*
 * Turns the editor's state into one row of small text along the bottom of the main window. Frame
 * times collect in a ring whose mean becomes a load percentage, and StatusBarSources has a slot
 * for such a figure beside the meters, document values and messages. gather_status_bar_data
 * flattens those sources into plain values and settles on at most one message, so drawing needs
 * neither the document nor the meters. status_bar::draw then places the values item by item and
 * leaves the message the rest of the line, shortened by fit_to_width. show_status_bar_on_top
 * provides the window around that drawing.
 */
#include "ui/shell/status_bar.hpp"

// Sections: [Performance tracker] [Data] [Drawing]

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ui/shell/strips.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::shell {

// [Performance tracker] ----------------------------------------------------------

void PerformanceTracker::tick(float frame_seconds) {
  // A NaN stored in the ring would turn the sum into NaN for as long as it stayed there, up to 60
  // ticks.
  if (std::isnan(frame_seconds)) frame_seconds = 0.0f;
  if (count_ < kWindow) {
    // While the ring fills, head_ stays 0 and the new time lands just past the newest one: the
    // third tick writes slot 2.
    frame_times_[(head_ + count_) % kWindow] = frame_seconds;
    ++count_;
  } else {
    frame_times_[head_] = frame_seconds;  // the oldest makes room
    // In a full ring the oldest slot is the next one to write, so stepping head_ makes the second
    // oldest the new oldest; after slot 59 it returns to 0.
    head_ = (head_ + 1) % kWindow;
  }
  float sum = 0.0f;
  // Summing the window afresh keeps rounding errors from building up over time, as they would in a
  // running total.
  for (std::size_t i = 0; i < count_; ++i) sum += frame_times_[(head_ + i) % kWindow];
  const float mean = sum / static_cast<float>(std::max<std::size_t>(count_, 1));
  // A mean of 0.005 s gives about 30 %, and a mean of 0.02 s is held at 100 %.
  load_percent_ = std::clamp(mean / kBudgetSeconds * 100.0f, 0.0f, 100.0f);
  // std::clamp hands a NaN back unchanged because its comparisons are false for it, so the clamp
  // above cannot catch this case.
  if (std::isnan(load_percent_)) load_percent_ = 100.0f;  // infinite frame times
}

// [Data] -------------------------------------------------------------------------

float master_peak_db(float peak) {
  // The negated comparison is also true for NaN, which a plain "peak <= limit" would let through
  // to the logarithm.
  if (!(peak > 0.000001f)) return -60.0f;
  // Full scale, 1.0, gives 0 dB and 0.5 gives about -6 dB; peaks above 1.0 come out positive.
  return 20.0f * std::log10(peak);
}

bool is_warning_message(std::string_view message) {
  // A word matches anywhere, even inside a longer one, so "errors" counts. Capitalised forms need
  // entries of their own: "Crash" alone is no warning.
  static constexpr std::array<std::string_view, 7> kWords{"failed", "Failed", "not found", "error",
                                                          "Error",  "bypassed", "crash"};
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view word) { return message.find(word) != std::string_view::npos; });
}

ImU32 message_colour(std::string_view message) {
  return is_warning_message(message) ? IM_COL32(255, 140, 120, 255) : IM_COL32(180, 220, 255, 255);
}

StatusBarData gather_status_bar_data(const StatusBarSources& sources) {
  StatusBarData data;
  data.sample_rate = sources.sample_rate;
  if (sources.meters != nullptr) {
    data.voices = sources.meters->active_voices;
    // Turns a fraction into a percentage without a clamp, so 1.2 becomes 120 %.
    data.audio_load_percent = sources.meters->cpu_load * 100.0f;
    data.master_peak_db = master_peak_db(sources.meters->master_peak);
  }
  data.ui_load_percent = sources.ui_load_percent;
  if (sources.document) {
    data.bpm = sources.document->bpm;
    data.pattern_count = sources.document->patterns;
    data.instrument_count = sources.document->instruments;
  }
  data.playing = sources.playing;
  if (sources.transient) {
    // The cast drops the fraction: a status set 7.9 s ago counts as 7 and still shows, while at
    // 8.0 s it gives way.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(sources.now - sources.transient->second);
    if (age.count() < 8) data.message = sources.transient->first;
  }
  // Calling an empty std::function would throw, hence the test before the call. When the callback
  // has no error to report, the message stays unset.
  if (!data.message && sources.first_plugin_error) {
    if (std::optional<std::string> error = sources.first_plugin_error()) data.message = fmt::format("Plugin: {}", *error);
  }
  return data;
}

std::string fit_to_width(std::string_view text, float max_width,
                         const std::function<float(std::string_view)>& measure) {
  if (measure(text) <= max_width) return std::string(text);
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …
  // Byte offsets where a character after the first starts: the places a cut may go.
  std::vector<std::size_t> cuts;
  // Starts at 1 because a cut at 0 would keep nothing; cut_at handles that case as a count of 0.
  for (std::size_t i = 1; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte begins a character. "aéb"
    // takes four bytes and yields the cuts 1 and 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u) cuts.push_back(i);
  }
  std::string candidate;
  // Keeps the first `count` characters and leaves the result in candidate, so each call overwrites
  // the previous attempt.
  const auto cut_at = [&](std::size_t count) {
    candidate.assign(text.substr(0, count == 0 ? 0 : cuts[count - 1]));
    while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    candidate += kEllipsis;
    return measure(candidate) <= max_width;
  };
  // The most cuts that fit (a longer start is never narrower).
  std::size_t fitting = 0;
  // Bounds of a binary search: `fitting` is the best count so far and `too_many` one that is ruled
  // out, at first the whole text. For the header's example of 24 characters the counts tried are
  // 12, 6, 9, 10 and 11, ending with fitting at 10, whose trailing space is dropped.
  std::size_t too_many = cuts.size() + 1;
  while (too_many - fitting > 1) {
    const std::size_t middle = fitting + (too_many - fitting) / 2;
    if (cut_at(middle)) {
      fitting = middle;
    } else {
      too_many = middle;
    }
  }
  // The last attempt may have been one that was too wide, as 11 is in that example, so the chosen
  // cut is built again. A count of 0 leaves just the ellipsis, even where that is wider than
  // max_width.
  cut_at(fitting);
  return candidate;
}

bool status_bar_compact(float available_width, bool any_listed_view_shown) {
  return available_width < 900.0f || any_listed_view_shown;
}

// [Drawing] ----------------------------------------------------------------------

namespace status_bar {

namespace {

// One item of the wrapping row, after a separator unless it starts a line.
void item(widgets::WrappingRow& row, bool& first, std::string_view text, const char* hover, ImU32 colour) {
  const widgets::TextStyle style = widgets::TextStyle::small();
  // The separator line is 1 px and the gap after it 6 px; both count towards the width, so that an
  // item is not placed where only its text would fit.
  const float separator_width = first ? 0.0f : 1.0f + 6.0f;
  row.place(separator_width + style.measure(text).x);
  // After place, a cursor at the left edge means the item began a new line and needs no separator.
  // The half pixel absorbs rounding.
  const bool line_start = ImGui::GetCursorPosX() <= ImGui::GetCursorStartPos().x + 0.5f;
  if (!first && !line_start) {
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0.0f, 6.0f);
  }
  first = false;
  widgets::styled_text(style, text, colour);
  if (hover != nullptr && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
}

// The message, on the line of the items before it, cut to the width left
// there. Its identity is the whole text, so hover texts and tests find it
// however much of it shows; when cut, hovering shows the whole text.
void message_item(bool first, std::string_view message) {
  if (!first) {
    // The message bypasses the wrapping row and stays on the current line, since on a second line
    // it would be out of sight.
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0.0f, 6.0f);
  }
  const widgets::TextStyle style = widgets::TextStyle::small();
  // The content region is relative to the window, so the window position is added to compare it
  // with the cursor's screen position.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float room = right - ImGui::GetCursorScreenPos().x;
  const std::string shown = fit_to_width(message, room, [&](std::string_view t) { return style.measure(t).x; });
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImVec2 size = style.measure(shown);
  const ImVec2 pos = window->DC.CursorPos;
  ImGui::ItemSize(size, 0.0f);
  // ItemAdd registers the rectangle that the hover test below refers to, and returns false when it
  // is clipped, in which case there is nothing to draw.
  if (!ImGui::ItemAdd(ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y)),
                      window->GetID(message.data(), message.data() + message.size()))) {
    return;
  }
  window->DrawList->AddText(style.font(), style.size_pixels, pos, message_colour(message), shown.data(),
                            shown.data() + shown.size());
  if (shown.size() != message.size() && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    widgets::styled_text(style, message);
    ImGui::EndTooltip();
  }
}

}  // namespace

void draw(bool compact, const StatusBarData& data) {
  // Measured before BeginChild, so this is the width the host window offers, not the one inside
  // the padded child.
  compact = compact || ImGui::GetContentRegionAvail().x < 720.0f;
  ImGui::BeginChild("##status_bar_scroll", ImVec2(0.0f, 24.0f), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysUseWindowPadding);
  const ImU32 weak = widgets::weak_text_colour();
  // Items centred vertically in the 24 px strip.
  const float text_height = widgets::TextStyle::small().size_pixels;
  // A 12 px font starts at 6; a font taller than the strip starts at 0 instead of above it.
  ImGui::SetCursorPosY(std::fmax(0.0f, (24.0f - text_height) * 0.5f));
  // One row that continues on the next line when an item would pass the
  // right edge (the strip scrolls to it).
  widgets::WrappingRow row(6.0f);
  bool first = true;
  fmt::memory_buffer text;
  // format_args merely refers to the arguments, so the text is formatted and drawn within the
  // call, while they still exist. The shared buffer is cleared for the next item.
  auto show = [&](const char* hover, fmt::string_view format, fmt::format_args args) {
    text.clear();
    fmt::vformat_to(std::back_inserter(text), format, args);
    item(row, first, std::string_view(text.data(), text.size()), hover, weak);
  };
  show(nullptr, "SR {} Hz", fmt::make_format_args(data.sample_rate));
  show("Active sample/plugin voices", "Voices {}/64", fmt::make_format_args(data.voices));
  show("UI frame time estimate", "CPU {:.0f}%", fmt::make_format_args(data.ui_load_percent));
  if (!compact) {
    show("Audio callback load vs buffer period", "BUF {:.0f}%", fmt::make_format_args(data.audio_load_percent));
    show("Master peak level", "PK {:.1f} dB", fmt::make_format_args(data.master_peak_db));
  }
  show(nullptr, "BPM {:.1f}", fmt::make_format_args(data.bpm));
  item(row, first, data.playing ? "Playing" : "Stopped", nullptr, weak);
  if (!compact) {
    show(nullptr, "{} patterns \xC2\xB7 {} instruments", fmt::make_format_args(data.pattern_count, data.instrument_count));
  }
  // Comes last because it takes all the width that remains; nothing could follow it on the line.
  if (data.message) message_item(first, *data.message);
  ImGui::EndChild();
}

}  // namespace status_bar

void show_status_bar_on_top(const std::function<void()>& content) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The viewport's own origin is added because it need not be at 0, 0. The 26 px offset has to
  // match the height passed below for the strip to touch the bottom edge.
  const ImVec2 pos(viewport->Pos.x, viewport->Pos.y + viewport->Size.y - 26.0f);
  show_strip("status_bar_foreground", pos, ImVec2(viewport->Size.x, 26.0f), true, content);
}

}  // namespace quorindel::ui::shell
