/*
 * Lets ImGui edit a std::string in place, with a callback that resizes the string as the text
 * changes.
 */
#include "ui/widgets/text_input.hpp"

#include <imgui.h>

namespace quorindel::ui::widgets {

namespace {

int resize_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    // Resizing may move the string's storage, so ImGui needs the new pointer.
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

bool input_text(const char* label, std::string& text) { return input_text_with_hint(label, nullptr, text); }

bool input_text_with_hint(const char* label, const char* hint, std::string& text) {
  // The + 1 counts the terminating null, which capacity() leaves out.
  return ImGui::InputTextWithHint(label, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                  resize_callback, &text);
}

}  // namespace quorindel::ui::widgets
