#pragma once
// Text styles the help and About windows share: heading, strong, small and
// weak text and a link-looking button. Every text is drawn unformatted, so
// "%" and "##" show as written.

#include <imgui.h>

#include <string_view>

namespace quorindel::ui::shell::detail {

// The bold face of the program's font set (the atlas's second font, as
// widgets::add_fonts adds them), or the current font when there is none.
ImFont* bold_font() noexcept;

void text(std::string_view s);              // plain, wrapping at the window edge
void heading_text(std::string_view s);      // bold, larger
void strong_text(std::string_view s);       // bold, emphasised colour
void small_text(std::string_view s);        // smaller
void small_weak_text(std::string_view s);   // smaller, dimmed
void vertical_space(float pixels);
void tooltip(std::string_view s);           // tooltip of the last item while hovered
// A button drawn as link text. True when clicked.
bool link_button(const char* label);

}  // namespace quorindel::ui::shell::detail
