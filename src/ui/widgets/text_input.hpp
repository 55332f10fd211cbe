#pragma once
// Single-line text inputs on a std::string (the system ImGui ships without
// its std::string helpers). Return true when the text changed this frame.

#include <string>

namespace quorindel::ui::widgets {

bool input_text(const char* label, std::string& text);
bool input_text_with_hint(const char* label, const char* hint, std::string& text);

}  // namespace quorindel::ui::widgets
