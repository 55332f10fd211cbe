#include "ui/shell/app.hpp"

// Sections: [Strips] [Status text] [Recovery prompt] [Passphrase prompt]

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "ui/shell/theme.hpp"

namespace quorindel::ui::shell {
namespace {

constexpr float kTransportStripHeight = 38.0f;
constexpr float kToolbarStripHeight = 30.0f;
constexpr float kStatusStripHeight = 26.0f;
constexpr auto kStatusShownFor = std::chrono::seconds{8};

constexpr ImGuiWindowFlags kStripFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void begin_strip(const char* id, ImVec2 pos, ImVec2 size) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::Begin(id, nullptr, kStripFlags);
}

bool is_warning(std::string_view text) {
  for (std::string_view word : {"failed", "Failed", "not found", "error", "Error", "bypassed", "crash"}) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// [Strips] ----------------------------------------------------------------------

void ZozedeRoredo::draw_strips() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 origin = viewport->WorkPos;
  const ImVec2 size = viewport->WorkSize;

  begin_strip("##status_strip", ImVec2(origin.x, origin.y + size.y - kStatusStripHeight),
              ImVec2(size.x, kStatusStripHeight));
  ImGui::End();

  // The transport bar's own panel draws here; until then, play/stop and a
  // quick save.
  begin_strip("##transport_strip", origin, ImVec2(size.x, kTransportStripHeight));
  if (ImGui::Button("Save")) quick_save_requested = true;
  ImGui::SameLine();
  if (ImGui::Button(transport_bar.playing ? "■ Stop" : "▶ Play") && transport_producer) {
    const bool was_playing = transport_bar.playing;
    transport_bar.toggle_playback(&*transport_producer);
    if (was_playing) panic_all_notes();
  }
  ImGui::End();

  begin_strip("##toolbar_strip", ImVec2(origin.x, origin.y + kTransportStripHeight),
              ImVec2(size.x, kToolbarStripHeight));
  ImGui::End();

  // Central panel and workspace: the side panels, editors and overlay panels
  // draw here (the overlay panels stay hidden while the recovery prompt is up).
  const float top = kTransportStripHeight + kToolbarStripHeight;
  begin_strip("##workspace", ImVec2(origin.x, origin.y + top),
              ImVec2(size.x, std::max(0.0f, size.y - top - kStatusStripHeight)));
  ImGui::End();
}

// [Status text] -----------------------------------------------------------------

void ZozedeRoredo::draw_status_text() {
  if (!transient_status) return;
  if (std::chrono::steady_clock::now() - transient_status->second > kStatusShownFor) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const std::string& text = transient_status->first;
  const ImVec4 colour = is_warning(text) ? to_imvec4({255, 140, 120, 255}) : to_imvec4({180, 220, 255, 255});
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const ImVec2 at(viewport->WorkPos.x + 8.0f,
                  viewport->WorkPos.y + viewport->WorkSize.y - kStatusStripHeight + 5.0f);
  draw->AddText(at, ImGui::ColorConvertFloat4ToU32(colour), text.data(), text.data() + text.size());
}

// [Recovery prompt] -------------------------------------------------------------

void ZozedeRoredo::draw_recovery_prompt() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // A clear layer over everything that takes the clicks meant for what lies
  // behind it.
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  ImGui::SetNextWindowBgAlpha(0.0f);
  ImGui::Begin("##recovery_backdrop", nullptr, kStripFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::End();

  const float height = recovery_is_encrypted ? 180.0f : 140.0f;
  const ImVec2 centre = viewport->GetCenter();
  ImGui::SetNextWindowPos(ImVec2(centre.x - 210.0f, centre.y - 70.0f));
  ImGui::SetNextWindowSize(ImVec2(420.0f, height));
  ImGui::SetNextWindowFocus();
  ImGui::Begin("##recovery_prompt", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                 ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted("Recover unsaved work?");
  ImGui::TextWrapped("An autosave was found from a previous session (possible crash).");
  if (recovery_is_encrypted) {
    ImGui::InputText("Passphrase##recovery", recovery_passphrase.data(), recovery_passphrase.size(),
                     ImGuiInputTextFlags_Password);
  }
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const bool recover = ImGui::Button("Recover");
  ImGui::SameLine();
  const bool discard = ImGui::Button("Discard");
  ImGui::End();

  if (recover) {
    if (recovery_is_encrypted) {
      recover_autosave(std::string(recovery_passphrase.data()));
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
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(460.0f, 0.0f), ImGuiCond_Appearing);
  bool keep_open = true;
  ImGui::Begin("Open encrypted project", &keep_open,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextWrapped("%s", passphrase_prompt->path.string().c_str());
  ImGui::TextUnformatted("This project is encrypted — enter passphrase");
  std::array<char, 256>& typed = passphrase_prompt->typed;
  const bool entered = ImGui::InputText("Passphrase", typed.data(), typed.size(),
                                        ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
  const bool open = ImGui::Button("Open") || entered;
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel");
  ImGui::End();

  if (cancel || !keep_open) {
    passphrase_prompt.reset();
  } else if (open) {
    const std::filesystem::path path = passphrase_prompt->path;
    const std::string phrase(typed.data());
    typed.fill('\0');
    if (load_project_from(path, phrase) == OpenOutcome::Opened) {
      passphrase_prompt.reset();
      set_transient_status(fmt::format("Opened {}", path.string()));
    }
    // A wrong passphrase keeps the prompt for another try; the document is
    // as it was and the status says "Wrong passphrase or damaged file".
  }
}

}  // namespace quorindel::ui::shell
