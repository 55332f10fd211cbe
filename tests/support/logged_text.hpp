#pragma once
// The text a window showed in one frame, for headless GUI tests: ImGui's log
// captures every text it renders (labels, buttons, combo previews) while
// logging is on. Call begin() right after Begin and end() right before End;
// text() then holds what was shown, one item after another.
//
//   LoggedText shown;
//   auto draw = [&] { ImGui::Begin("Panel"); shown.begin(); panel(); shown.end(); ImGui::End(); };
//   ui.frame(draw);
//   EXPECT_TRUE(shown.contains("Unload plugin?"));

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>

namespace quorindel::testing {

class LoggedText {
 public:
  void begin() { ImGui::LogToBuffer(); }
  void end() {
    text_ = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
  }
  const std::string& text() const { return text_; }
  bool contains(std::string_view needle) const { return text_.find(needle) != std::string::npos; }

 private:
  std::string text_;
};

}  // namespace quorindel::testing
