/*
 * Measures and draws text in a chosen face and size, shortens labels by character, wraps rows of
 * items and sizes buttons. styled_text takes its box from TextStyle::measure and its glyphs from
 * the same font(), so layout and drawing agree. truncate_label is plain string work; the rest
 * relies on the current ImGui context.
 */
#include "ui/widgets/text.hpp"

// Sections: [Text styles] [Labels] [Layout]

#include <imgui_internal.h>

#include <algorithm>

namespace quorindel::ui::widgets {

// [Text styles] ------------------------------------------------------------------

ImFont* TextStyle::font() const {
  ImGuiIO& io = ImGui::GetIO();
  const int index = static_cast<int>(face);
  // The enumerator's value is the atlas index, so Face must keep the order in which the fonts are
  // added: with two fonts loaded, Mono (2) falls through to the current font.
  if (io.Fonts != nullptr && index < io.Fonts->Fonts.Size) return io.Fonts->Fonts[index];
  return ImGui::GetFont();
}

ImVec2 TextStyle::measure(std::string_view text) const {
  return font()->CalcTextSizeA(size_pixels, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

ImU32 weak_text_colour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

void styled_text(const TextStyle& style, std::string_view text, ImU32 colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const ImVec2 size = style.measure(text);
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  // Advances the layout before ItemAdd can reject a clipped item, so text scrolled out of view
  // still takes up its space.
  ImGui::ItemSize(size, 0.0f);
  // The text is the item's identity, so hover texts and tests can find it.
  if (!ImGui::ItemAdd(bb, window->GetID(text.data(), text.data() + text.size()))) return;
  const ImU32 col = colour != 0 ? colour : ImGui::GetColorU32(ImGuiCol_Text);
  window->DrawList->AddText(style.font(), style.size_pixels, pos, col, text.data(), text.data() + text.size());
}

// [Labels] -----------------------------------------------------------------------

std::string truncate_label(std::string_view text, std::size_t max_chars) {
  // A character starts at every byte that is not a continuation byte.
  auto starts_char = [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; };
  std::size_t chars = 0;
  std::size_t cut = 0;  // byte offset after the first max_chars − 1 characters
  const std::size_t keep = max_chars == 0 ? 0 : max_chars - 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!starts_char(text[i])) continue;
    // "abcd" with max_chars 3: keep is 2, cut becomes 2 at "c", and "d" raises chars to 4, giving
    // "ab…".
    if (chars == keep) cut = i;
    ++chars;
    if (chars > max_chars) {
      std::string out(text.substr(0, cut));
      out += "\xE2\x80\xA6";  // …
      return out;
    }
  }
  return std::string(text);
}

// [Layout] -----------------------------------------------------------------------

void WrappingRow::place(float item_width) {
  if (first_) {
    first_ = false;
    return;
  }
  const float spacing = spacing_ >= 0.0f ? spacing_ : ImGui::GetStyle().ItemSpacing.x;
  ImGui::SameLine(0.0f, spacing);
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  // The test needs the cursor where SameLine put it, after the previous item; an item ending
  // exactly at the edge stays.
  if (ImGui::GetCursorScreenPos().x + item_width > right) ImGui::NewLine();
}

bool min_size_button(const char* label, ImVec2 min_size) {
  // The true leaves out anything after "##", so an id suffix doesn't widen the button.
  const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec2 natural(label_size.x + padding.x * 2.0f, label_size.y + padding.y * 2.0f);
  return ImGui::Button(label, ImVec2(std::max(natural.x, min_size.x), std::max(natural.y, min_size.y)));
}

}  // namespace quorindel::ui::widgets
