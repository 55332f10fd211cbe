#pragma once
// The two looks of the whole window, dark and light: ImGui's own dark or
// light preset with a fixed set of colours replaced and wider spacing.
//
//   apply_theme(ImGui::GetStyle(), model::UiTheme::Light);
//   theme_palette(model::UiTheme::Dark).window_background   // {28, 30, 36, 255}
//
// Called at start-up with the global UI settings' theme, and by the frame
// when a loaded project brings its own UI settings or the settings window
// changes the theme; never every frame. Each call starts again from the
// preset, so Dark -> Light -> Dark gives exactly the dark colours back.
//
// Colour roles and where they land in ImGui:
//   panel background             WindowBg, MenuBarBg (strips and side panels)
//   window background            PopupBg, floating windows' ChildBg stays clear
//   non-interactive widget fill  Header (selectables, headers at rest)
//   inactive widget fill         Button, FrameBg
//   hovered widget fill          ButtonHovered, FrameBgHovered, HeaderHovered
//   active (pressed) widget fill ButtonActive, FrameBgActive, HeaderActive
//   selection background         TextSelectedBg
//   faint background             TableRowBgAlt
//   extreme background           ScrollbarBg
//   hyperlink, warning, error    ImGui has no slot: read them from
//                                current_theme_palette() when drawing

#include <cstdint>

#include <imgui.h>

#include "model/ui_settings.hpp"

namespace quorindel::ui::shell {

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba8&) const = default;
};

struct ThemePalette {
  Rgba8 panel_background;
  Rgba8 window_background;
  Rgba8 noninteractive_fill;
  Rgba8 inactive_fill;
  Rgba8 hovered_fill;
  Rgba8 active_fill;
  Rgba8 selection_background;  // translucent
  Rgba8 hyperlink;
  Rgba8 faint_background;
  Rgba8 extreme_background;
  Rgba8 warning_text;
  Rgba8 error_text;
  bool operator==(const ThemePalette&) const = default;
};

// Spacing of both themes, in points.
inline const ImVec2 kThemeItemSpacing{8.0f, 6.0f};
inline const ImVec2 kThemeButtonPadding{10.0f, 6.0f};
// Smallest interactive widget: 36 wide, 28 high. The frame padding is raised
// so that a button of the current font reaches this height.
inline const ImVec2 kThemeMinInteractSize{36.0f, 28.0f};

// The colours of a theme; any theme byte other than Dark (0) gives Light.
ThemePalette theme_palette(model::UiTheme theme) noexcept;

// Resets `style`'s colours to ImGui's dark or light preset, replaces the
// palette's colours and sets the spacing. Other style values (roundings,
// sizes set earlier) stay. `font_size` is the pixel height of the default
// font, used to keep buttons at least kThemeMinInteractSize.y high.
void apply_theme(ImGuiStyle& style, model::UiTheme theme, float font_size);

// apply_theme on the current ImGui context's style and font, and remembers
// the palette for current_theme_palette().
void apply_theme(model::UiTheme theme);

// The palette last installed with apply_theme(theme) (Dark before any call).
const ThemePalette& current_theme_palette() noexcept;

// An Rgba8 as ImGui's float colour.
ImVec4 to_imvec4(Rgba8 colour) noexcept;

}  // namespace quorindel::ui::shell
