/*
 * Draws the About window as a centred ImGui dialog and reports what the user did with it in the
 * same frame. The caller owns the visibility flag: it is read on entry and cleared on closing, so
 * the next call draws nothing. A click on the link is only reported, which leaves opening the
 * address to the caller.
 */
#include "ui/shell/about.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <string>

#include "ui/shell/detail/text_style.hpp"
#include "ui/shell/help.hpp"

namespace quorindel::ui::shell {

AboutWindowOutput show_about_window(bool& show_about, std::string_view maker_web_address) {
  AboutWindowOutput out;
  if (!show_about) return out;
  const std::string title = fmt::format("About {}", kProgramName);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The 0.5 pivot puts the window's own centre on that point: in a viewport from x 0 to 1280, the
  // 420 wide window spans 430 to 850.
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Height 0: fitted to the contents every frame.
  ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Always);
  bool open = true;
  bool close_clicked = false;
  if (ImGui::Begin(title.c_str(), &open,
                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoSavedSettings)) {
    detail::heading_text(fmt::format("{} v{}", kProgramName, kVersionText));
    detail::small_weak_text(fmt::format("Release {}", kReleaseText));
    ImGui::Separator();
    detail::text("A desktop DAW for polyrhythms, microtonality, and sample-based sequencing.");
    detail::vertical_space(4.0f);
    detail::small_weak_text(
        "Patterns · Playlist · Rhythm trees · Piano roll · Audio editor · VST3/CLAP hosting · Built-in FX · "
        "Pitch correction · Automation · Export");
    ImGui::Separator();
    detail::strong_text("Credits");
    detail::text(fmt::format("• {} — core engine, UI, and audio architecture", kProgramName));
    for (const CreditLine& credit : kCredits) detail::text(fmt::format("• {} — {}", credit.library, credit.role));
    ImGui::Separator();
    if (!maker_web_address.empty()) {
      if (detail::link_button("Website / Support →")) out.link_clicked = true;
      detail::small_weak_text(maker_web_address);
    }
    close_clicked = ImGui::Button("Close");
  }
  // ImGui requires End after every Begin, even one that returned false, so this stays outside the
  // if.
  ImGui::End();
  if (!open || close_clicked) {
    show_about = false;
    out.closed = true;
  }
  return out;
}

}  // namespace quorindel::ui::shell
