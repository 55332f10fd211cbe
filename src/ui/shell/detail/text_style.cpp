/*
 * Draws text in a few shared styles on top of ImGui. The public functions push a font or colour,
 * hand the text to the private wrapping or scaling helpers, and pop in reverse order, so the style
 * stack is balanced when they return. They act on the current window, so they must run between its
 * Begin and End.
 */
#include "ui/shell/detail/text_style.hpp"

namespace quorindel::ui::shell::detail {
namespace {

constexpr float kSmallScale = 0.85f;
constexpr float kHeadingScale = 1.3f;
const ImVec4 kStrongColour(1.0f, 0.85f, 0.45f, 1.0f);
const ImVec4 kLinkColour(0.45f, 0.7f, 1.0f, 1.0f);

void unformatted(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void wrapped(std::string_view s) {
  // Position 0 means wrapping at the window's right edge.
  ImGui::PushTextWrapPos(0.0f);
  unformatted(s);
  ImGui::PopTextWrapPos();
}

void scaled(float scale, std::string_view s) {
  ImGui::SetWindowFontScale(scale);
  wrapped(s);
  // Sets the scale back to 1, not to an earlier value, so a caller's own window scale does not
  // survive this call.
  ImGui::SetWindowFontScale(1.0f);
}

}  // namespace

ImFont* bold_font() noexcept {
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas != nullptr && atlas->Fonts.Size >= 2) return atlas->Fonts[1];
  return ImGui::GetFont();
}

void text(std::string_view s) { wrapped(s); }

void heading_text(std::string_view s) {
  ImGui::PushFont(bold_font());
  scaled(kHeadingScale, s);
  ImGui::PopFont();
}

void strong_text(std::string_view s) {
  ImGui::PushFont(bold_font());
  ImGui::PushStyleColor(ImGuiCol_Text, kStrongColour);
  wrapped(s);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void small_text(std::string_view s) { scaled(kSmallScale, s); }

void small_weak_text(std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  scaled(kSmallScale, s);
  ImGui::PopStyleColor();
}

void vertical_space(float pixels) { ImGui::Dummy(ImVec2(0.0f, pixels)); }

void tooltip(std::string_view s) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  // The width follows the font: 35 times a 16 pixel size wraps at 560 pixels.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
  unformatted(s);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

bool link_button(const char* label) {
  ImGui::PushStyleColor(ImGuiCol_Text, kLinkColour);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
  const bool clicked = ImGui::SmallButton(label);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
  // The hover test refers to the last item, so it must follow the button directly.
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked;
}

}  // namespace quorindel::ui::shell::detail
