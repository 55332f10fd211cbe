/*
 * Draws three prompts that interrupt the user: recovering an autosave, typing the passphrase of an
 * encrypted project, and confirming that an existing file is replaced. The last two are open
 * exactly while their optional member holds a value, so resetting it closes them, whereas the
 * recovery prompt draws whenever it is called. All three build their window first, keep the button
 * results in locals, and act on them after End(), so loading, saving or discarding does not run in
 * the middle of a window.
 */
#include "ui/shell/app.hpp"

// Sections: [Recovery prompt] [Passphrase prompt] [Replace prompt]

#include <imgui.h>
#include <imgui_stdlib.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "ui/shell/theme.hpp"

namespace quorindel::ui::shell {
namespace {

constexpr ImGuiWindowFlags kStripFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

}  // namespace

void wipe_passphrase(std::string& text) noexcept {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

// [Recovery prompt] -------------------------------------------------------------

void ZozedeRoredo::draw_recovery_prompt() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // A clear layer over everything that takes the clicks meant for what lies
  // behind it.
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::SetNextWindowBgAlpha(0.0f);
  // Masking out NoBringToFrontOnFocus leaves a layer that may rise in the window order, unlike the
  // strips that use the full flag set.
  ImGui::Begin("##recovery_backdrop", nullptr, kStripFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus);
  // GetCurrentWindow() refers to the window between Begin and End, so the pointer has to be taken
  // before End() and is kept for the raise below.
  ImGuiWindow* backdrop = ImGui::GetCurrentWindow();
  ImGui::End();
  // The toolbar and status strips raise themselves every frame; the backdrop
  // goes above them (and everything else), so the prompt is modal.
  ImGui::BringWindowToDisplayFront(backdrop);

  // The passphrase field accounts for the extra 40 units. The position below uses half of 420 by
  // 140, so the taller form keeps its top edge and grows downwards: with the centre at (640, 360),
  // both start at (430, 290) and end at y = 430 or 470.
  const float height = recovery_is_encrypted ? 180.0f : 140.0f;
  const ImVec2 centre = viewport->GetCenter();
  ImGui::SetNextWindowPos(ImVec2(centre.x - 210.0f, centre.y - 70.0f));
  ImGui::SetNextWindowSize(ImVec2(420.0f, height));
  // The backdrop has just been raised over everything, so the prompt must be focused after it in
  // every frame; otherwise the backdrop would cover it and take its clicks.
  ImGui::SetNextWindowFocus();
  ImGui::Begin("##recovery_prompt", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                 ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted("Recover unsaved work?");
  ImGui::TextWrapped("An autosave was found from a previous session (possible crash).");
  if (recovery_is_encrypted) {
    ImGui::InputText("Passphrase##recovery", &recovery_passphrase, ImGuiInputTextFlags_Password);
  }
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const bool recover = ImGui::Button("Recover");
  ImGui::SameLine();
  const bool discard = ImGui::Button("Discard");
  ImGui::End();

  if (recover) {
    if (recovery_is_encrypted) {
      recover_autosave(recovery_passphrase);
    } else {
      recover_autosave();
    }
  } else if (discard) {
    discard_autosave();
  }
}

// [Passphrase prompt] -----------------------------------------------------------

void ZozedeRoredo::draw_passphrase_prompt() {
  if (!passphrase_prompt) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The 0.5 pivot puts the window's own centre on the viewport's centre. Position and size apply
  // only when the window appears, so the user can move it afterwards; a height of 0 fits the
  // content.
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(460.0f, 0.0f), ImGuiCond_Appearing);
  bool keep_open = true;
  ImGui::Begin("Open encrypted project", &keep_open,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  // The path goes through "%s" because a percent sign in a file name would otherwise be read as a
  // format specifier.
  ImGui::TextWrapped("%s", passphrase_prompt->path.string().c_str());
  ImGui::TextUnformatted("This project is encrypted — enter passphrase");
  // This refers into the optional, so it must not be used after passphrase_prompt.reset().
  std::string& typed = passphrase_prompt->typed;
  // The passphrase is typed straight away, without a click into the field.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool entered =
      ImGui::InputText("Passphrase", &typed, ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
  // The button comes first in the expression so that it is drawn even in the frame when Enter is
  // pressed; with the operands swapped, short-circuiting would skip it.
  const bool open = ImGui::Button("Open") || entered;
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel");
  ImGui::End();

  if (cancel || !keep_open) {
    passphrase_prompt.reset();
  } else if (open) {
    // The load works from local copies, so it does not depend on the prompt's state. The field is
    // emptied before the attempt, which means a failed one leaves the prompt open with nothing
    // typed.
    const std::filesystem::path path = passphrase_prompt->path;
    std::string phrase = typed;
    wipe_passphrase(typed);
    const bool opened = load_project_from(path, phrase) == OpenOutcome::Opened;
    wipe_passphrase(phrase);
    if (opened) passphrase_prompt.reset();
    // A wrong passphrase keeps the prompt for another try; the document is
    // as it was and the status says "Wrong passphrase or damaged file".
  }
}

// [Replace prompt] --------------------------------------------------------------

void ZozedeRoredo::draw_replace_prompt() {
  if (!pending_replace) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(460.0f, 0.0f), ImGuiCond_Appearing);
  ImGui::SetNextWindowFocus();
  bool keep_open = true;
  ImGui::Begin("Replace project?", &keep_open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  const std::string name = pending_replace->filename().string();
  ImGui::TextWrapped("\"%s\" already exists. Replace it?", name.c_str());
  const bool replace = ImGui::Button("Replace");
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel");
  ImGui::End();
  if (replace) {
    // Moving out of the optional's value does not empty the optional, so reset() is still needed
    // to close the prompt. It comes before the save so that a path put into pending_replace during
    // the save would not be cleared here.
    std::filesystem::path path = std::move(*pending_replace);
    pending_replace.reset();
    save_project_to(std::move(path));
  } else if (cancel || !keep_open) {
    pending_replace.reset();
  }
}

}  // namespace quorindel::ui::shell
