#pragma once
// The main window's proportions: compact mode, the side panels' widths, the
// workspace kept above the status strip, the side-panel containers with their
// splitters, and the float controls that move one view into its own window.
//
//   is_compact(ImVec2(1399, 1080))                       -> true (narrower than 1400)
//   SidePanelWidths::left_sidebar(ImVec2(1920, 1080))    -> {240, 160, 300}
//   SidePanelWidths::right_panel(ImVec2(1920, 1080), 2)  -> {360, 160, 364.8}
//   clamp_workspace_above_status(r, 800)                 -> r's bottom at most 774 (0.5 px tolerance)
//
// Every size is in ImGui points and recomputed from the screen rectangle each
// frame; only the panel widths the user dragged and DetachablePanels are kept.
//
// Sections: [Compact mode] [Side panel widths] [Workspace] [Side panels] [Floating views]

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace quorindel::ui::shell {

// [Compact mode] -----------------------------------------------------------------

inline constexpr float kCompactBelowWidth = 1400.0f;
inline constexpr float kCompactBelowHeight = 800.0f;

bool is_compact(ImVec2 screen);
// From the current context's display size.
bool is_compact();
// 280 when compact, else 340.
float piano_roll_canvas_height(ImVec2 screen);
float piano_roll_canvas_height();

// [Side panel widths] ------------------------------------------------------------

struct SidePanelWidths {
  float default_width = 0.0f;  // before the user resizes the panel
  float min_width = 0.0f;
  float max_width = 0.0f;

  // Patterns panel: default 240 (200 compact), min 160, max 0.28 × W kept in [180, 300].
  static SidePanelWidths left_sidebar(ImVec2 screen);
  // Asset browser and Sample Library: n = open right panels (at least 1);
  // default 0.42 × W / n kept in [180, 360] (then in [280, 360] with
  // clamp_default), min 160, max 0.38 × W / n kept in [200, 400].
  static SidePanelWidths right_panel(ImVec2 screen, int open_panels, bool clamp_default = false);

  // The range a panel may be dragged within: [min(min, max), max].
  float clamp(float width) const;

  friend bool operator==(const SidePanelWidths&, const SidePanelWidths&) = default;
};

// [Workspace] --------------------------------------------------------------------

inline constexpr float kTransportStripHeight = 38.0f;
inline constexpr float kToolbarStripHeight = 30.0f;
inline constexpr float kStatusStripHeight = 26.0f;

// `rect` with its bottom cut to (screen_bottom − 26) when it lies more than
// 0.5 px below it; otherwise unchanged.
ImRect clamp_workspace_above_status(const ImRect& rect, float screen_bottom);

// [Side panels] ------------------------------------------------------------------

// A side panel container: a fixed window against the left or right edge of the
// space between the top strips and the status strip, whose inner edge is a
// splitter the user drags within the panel's widths. `width` is the panel's
// width, kept by the caller across frames (start it at default_width).
enum class PanelSide : std::uint8_t { Left, Right };

struct SidePanelArea {
  ImRect free;  // what is left for the next panel and the central rectangle
};

// Draws one container inside `free` (shrinking it by the panel) and runs
// `content` in it. The splitter is a 6 px strip on the inner edge.
void show_side_panel(const char* identity, PanelSide side, const SidePanelWidths& widths, float& width,
                     SidePanelArea& area, const std::function<void()>& content);

// The area between the top strips (38 + 30 px) and the status strip for a
// screen; side panels take their share and the rest is the central rectangle.
SidePanelArea side_panel_area(ImVec2 screen);

// [Floating views] ---------------------------------------------------------------

enum class DetachablePanels : std::uint8_t { Docked = 0, FloatMixer = 1, FloatPianoRoll = 2, FloatEditor = 3 };

// The float controls in the toolbar row: "Float:", "Mixer", "Piano Roll",
// "Editor" and, while something floats, "Close float". Returns the float
// requested this frame (the last button wins; one view floats at a time) and
// updates `state`. `mixer_docked_back`, when given, is set to whether "Close
// float" docked a floating mixer this frame (the caller then shows the Mixer
// panel again, as the button promises).
std::optional<DetachablePanels> detachable_toolbar(DetachablePanels& state, bool* mixer_docked_back = nullptr);

}  // namespace quorindel::ui::shell
