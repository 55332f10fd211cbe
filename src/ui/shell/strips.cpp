/*
 * Opens a fixed, undecorated window at a given place and size, runs the caller's drawing in it,
 * and can lift it above the others.
 */
#include "ui/shell/strips.hpp"

#include <imgui_internal.h>

namespace quorindel::ui::shell {

PanelFrame panel_frame() { return PanelFrame{}; }

void show_strip(const char* identity, ImVec2 pos, ImVec2 size, bool raise, const std::function<void()>& content) {
  const PanelFrame frame = panel_frame();
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.margin);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.border);
  // ImGui's default minimum of 32 px would stretch a 26 px strip.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::Begin(identity, nullptr, kFlags);
  // Begin has already read the three values; popping them here keeps them from windows that the
  // content opens.
  ImGui::PopStyleVar(3);
  ImGui::PushID(identity);
  if (content) content();
  ImGui::PopID();
  // Fetched before End, after which the current window is a different one.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::End();
  if (raise) ImGui::BringWindowToDisplayFront(window);
}

}  // namespace quorindel::ui::shell
