#pragma once
// The workspace: the rectangle left to the central panel, shared by two
// background layers (piano roll, playlist) that fill it and four overlay
// panels (Instrument Rack, Mixer, Plugin Manager, Audio Editor) docked to its
// bottom edge and stacked upwards. What each view shows comes in as a
// callback; the hosts belong to the panels.
//
//   OverlayZOrder order;                           // the editor's stacking list
//   WorkspaceFlags flags;                           // the editor's show_* flags
//   WorkspaceContent content{.mixer = [&] { mixer_host(); }, ...};
//   draw_workspace(workspace_rect, flags, order, /*recovery_prompt=*/false, content);
//
// Stacking. The list is the one source of display order: each frame the
// overlay panels are placed in list order right above the two background
// layers (piano roll lowest, then the playlist), and a press on a panel brings
// its kind to the front of the list. Windows drawn later in the frame
// (floating views, dialogs) stay above the overlays; the status and toolbar
// strips raise themselves to the very top.
//
// Heights. A = workspace height. Resizable panels (all but the Audio Editor)
// keep a height in ImGui's per-identity storage: default min(A, max(A/2, 120)),
// clamped into [min(A, 120), A] on every read. With A = 600 and rack, mixer
// and plug-in manager open at 300 each: mixer offset 300, plug-in manager
// offset 600 and height 120 (placed above the workspace top).
//
// Sections: [Kinds and stacking] [Heights] [Panels and layers] [Workspace step]

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quorindel::ui::shell {

// [Kinds and stacking] -----------------------------------------------------------

// The numbering is fixed: stack offsets follow it.
enum class OverlayPanel : std::uint8_t { RackPanel = 0, MixerPanel = 1, PluginManagerPanel = 2, AudioEditorPanel = 3 };

inline constexpr std::array<OverlayPanel, 4> kOverlayPanels{OverlayPanel::RackPanel, OverlayPanel::MixerPanel,
                                                            OverlayPanel::PluginManagerPanel,
                                                            OverlayPanel::AudioEditorPanel};

// "ws_instrument_rack", "ws_mixer", "ws_plugin_manager", "ws_audio_editor".
const char* overlay_identity(OverlayPanel kind);
// "Instrument Rack", "Mixer", "Plugin Manager", "Audio Editor".
const char* overlay_title(OverlayPanel kind);

inline constexpr const char* kPianoRollLayerIdentity = "ws_piano_roll";
inline constexpr const char* kPlaylistLayerIdentity = "ws_playlist";

// Open flags of the four overlay panels, in kind order.
using OverlayOpenFlags = std::array<bool, 4>;

// The stacking list: the last entry is the front-most panel.
class OverlayZOrder {
 public:
  void bring_to_front(OverlayPanel kind);
  void ensure_present(OverlayPanel kind);
  void remove(OverlayPanel kind);
  // Keeps, in order, only the entries whose panel is open.
  void sync_open(const OverlayOpenFlags& open);
  // ensure_present of every open kind in kind order, then sync_open.
  void synchronise(const OverlayOpenFlags& open);

  const std::vector<OverlayPanel>& entries() const { return entries_; }
  std::vector<OverlayPanel>& entries() { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<OverlayPanel> entries_;
};

// [Heights] ----------------------------------------------------------------------

inline constexpr float kOverlayMinHeight = 120.0f;

// min(A, max(A / 2, 120)).
float default_overlay_height(float workspace_height);
// Clamped into [min(A, 120), A]; NaN gives the default.
float clamp_overlay_height(float height, float workspace_height);

// The panel's stored height (inserted with the default when missing),
// clamped and written back.
float read_overlay_height(ImGuiContext& context, const char* identity, float workspace_height);
void set_overlay_height(ImGuiContext& context, const char* identity, float height);

// 0 for the rack; otherwise the read heights of the open panels numbered
// below `kind` (rack; rack and mixer; rack, mixer and plug-in manager).
float half_height_stack_offset(ImGuiContext& context, const ImRect& workspace, OverlayPanel kind,
                               bool rack_open, bool mixer_open, bool plugin_manager_open);

// Placement of a panel: height H and the top-left corner.
struct OverlayPlacement {
  float height = 0.0f;
  float max_height = 0.0f;
  ImVec2 top_left;
};
// M = max(A − offset, min(A, 120)); H = min(h, M) with h the stored height
// (resizable) or A; top-left at (left, bottom − H − offset).
OverlayPlacement place_overlay(const ImRect& workspace, float stored_or_full_height, float offset);

// [Panels and layers] ------------------------------------------------------------

struct PanelFrameStyle {
  ImU32 fill = 0;
  ImU32 border = 0;  // 1 px
  ImVec2 margin;     // left/right, top/bottom
};
// Panel fill, 1 px in the non-interactive border colour, margin 8/6.
PanelFrameStyle overlay_panel_frame();
// The same colours, margin 4/2.
PanelFrameStyle background_layer_frame();

struct OverlayPanelResult {
  bool pressed = false;       // a mouse button went down on the panel this frame
  ImGuiWindow* window = nullptr;
};

// Shows one overlay panel with the title row, the resize strip (resizable
// panels) and a scroll area running `content`.
OverlayPanelResult show_overlay_panel(ImGuiContext& context, const char* identity, const char* title,
                                      const ImRect& workspace, bool resizable, float stack_offset,
                                      const std::function<void()>& content);

// Shows one background layer filling the workspace and runs `content`.
ImGuiWindow* show_background_layer(ImGuiContext& context, const char* identity, const ImRect& workspace,
                                   const std::function<void()>& content);

// [Workspace step] ---------------------------------------------------------------

struct WorkspaceFlags {
  bool show_piano_roll = false;
  bool show_playlist = true;
  bool show_instrument_rack = true;
  bool show_mixer = false;
  bool show_plugin_manager = false;
  bool show_audio_editor = false;

  OverlayOpenFlags overlay_open() const {
    return {show_instrument_rack, show_mixer, show_plugin_manager, show_audio_editor};
  }
};

// What each view draws. Empty callbacks draw an empty body.
struct WorkspaceContent {
  std::function<void()> piano_roll;
  std::function<void()> playlist;  // drawn inside the layer's own scroll area
  std::function<void()> instrument_rack;
  std::function<void()> mixer;
  std::function<void()> plugin_manager;
  std::function<void()> audio_editor;
};

// The workspace step: background layers, stacking list synchronised, overlay
// panels in list order (none while the recovery prompt is up), and the
// display order set from the list. A press on a panel brings its kind to the
// front of `order` (seen from the next frame).
void draw_workspace(const ImRect& workspace, const WorkspaceFlags& flags, OverlayZOrder& order,
                    bool recovery_prompt, const WorkspaceContent& content);

// The float toolbar's effect on the workspace: floating the mixer closes the
// Mixer panel; docking a floating mixer back ("Close float") opens it again
// at the front.
void apply_float_request(bool float_mixer_requested, bool mixer_docked_back, bool& show_mixer, OverlayZOrder& order);

}  // namespace quorindel::ui::shell
