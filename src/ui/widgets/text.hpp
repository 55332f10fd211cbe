#pragma once
// Text helpers shared by every panel: the text styles (small, body, heading,
// monospace at a chosen size), a label shortener that never cuts inside a
// character, a row that wraps its items onto the next line, and a button that
// keeps a minimum size.
//
//   styled_text(TextStyle::small(), "BPM", weak_text_colour());
//   styled_text(TextStyle::monospace(12.0f), "00:05 | B3 3.00 (4/4)");
//   truncate_label("Kick_Heavy_01.wav", 8)   -> "Kick_He…"
//   WrappingRow row;                          // before each item:
//   row.place(ImGui::CalcTextSize(text).x);  ImGui::TextUnformatted(text);
//
// The styles draw our embedded fonts (fonts.hpp) scaled to the style's pixel
// size; they find them in the atlas by position (regular, bold, mono, as
// add_fonts adds them) and fall back to the default font.
//
// Sections: [Text styles] [Labels] [Layout]

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorindel::ui::widgets {

// [Text styles] ------------------------------------------------------------------

struct TextStyle {
  enum class Face : unsigned char { Regular, Bold, Mono };
  Face face = Face::Regular;
  float size_pixels = 15.0f;

  static TextStyle small() { return {Face::Regular, 12.0f}; }
  static TextStyle body() { return {Face::Regular, 15.0f}; }
  static TextStyle heading() { return {Face::Bold, 18.0f}; }
  static TextStyle monospace(float size_pixels) { return {Face::Mono, size_pixels}; }

  // The atlas font of this face (the default font when the atlas lacks it).
  ImFont* font() const;
  ImVec2 measure(std::string_view text) const;
};

// The theme's dimmed text colour (ImGuiCol_TextDisabled).
ImU32 weak_text_colour();

// One text item in the style; `colour` 0 means the theme's text colour.
// Takes part in the layout like ImGui::TextUnformatted.
void styled_text(const TextStyle& style, std::string_view text, ImU32 colour = 0);

// [Labels] -----------------------------------------------------------------------

// `text` with at most `max_chars` characters (Unicode scalar values): longer
// texts keep their first max_chars − 1 characters followed by "…" ("…" alone
// for 0). Never cuts inside a UTF-8 sequence.
std::string truncate_label(std::string_view text, std::size_t max_chars);

// [Layout] -----------------------------------------------------------------------

// Items placed left to right that continue on the next line when the next one
// would pass the right edge of the content region. Call place(width) before
// each item; the first item of a row always stays on it.
class WrappingRow {
 public:
  explicit WrappingRow(float spacing = -1.0f) : spacing_(spacing) {}
  void place(float item_width);

 private:
  float spacing_;
  bool first_ = true;
};

// A button at least `min_size` large (its label may make it larger).
bool min_size_button(const char* label, ImVec2 min_size);

}  // namespace quorindel::ui::widgets
