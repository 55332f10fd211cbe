/*
 * Holds a dark and a light palette and installs one of them in ImGui. The style overload of
 * apply_theme loads ImGui's preset, writes the palette over it and derives the button padding from
 * a font height. The overload without a style finds that height in the current context, delegates
 * to the first and records the palette. Drawing code then reads colours that have no ImGui slot
 * through current_theme_palette.
 */
#include "ui/shell/theme.hpp"

#include <algorithm>

namespace quorindel::ui::shell {
namespace {

constexpr ThemePalette kDark{
    .panel_background = {22, 24, 28, 255},
    .window_background = {28, 30, 36, 255},
    .noninteractive_fill = {32, 36, 44, 255},
    .inactive_fill = {40, 44, 54, 255},
    .hovered_fill = {52, 58, 72, 255},
    .active_fill = {64, 120, 200, 255},
    .selection_background = {64, 120, 200, 80},
    .hyperlink = {100, 180, 255, 255},
    .faint_background = {36, 40, 48, 255},
    .extreme_background = {14, 15, 18, 255},
    .warning_text = {255, 200, 80, 255},
    .error_text = {255, 100, 100, 255},
};

// ImGui's presets have no warning or error colour; these are the light look's.
constexpr ThemePalette kLight{
    .panel_background = {236, 238, 242, 255},
    .window_background = {248, 249, 252, 255},
    .noninteractive_fill = {240, 242, 246, 255},
    .inactive_fill = {230, 234, 240, 255},
    .hovered_fill = {210, 220, 235, 255},
    .active_fill = {64, 120, 200, 255},
    .selection_background = {64, 120, 200, 60},
    .hyperlink = {40, 100, 200, 255},
    .faint_background = {228, 232, 238, 255},
    .extreme_background = {220, 224, 230, 255},
    .warning_text = {255, 143, 0, 255},
    .error_text = {255, 0, 0, 255},
};

// Changed by the context overload of apply_theme alone; styling a separate ImGuiStyle leaves it as
// it was.
ThemePalette g_current = kDark;

}  // namespace

// Dividing by 255 maps the byte range onto 0 to 1 exactly at both ends, so an alpha of 255 stays
// fully opaque.
ImVec4 to_imvec4(Rgba8 c) noexcept {
  return ImVec4(static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f, static_cast<float>(c.b) / 255.0f,
                static_cast<float>(c.a) / 255.0f);
}

ThemePalette theme_palette(model::UiTheme theme) noexcept {
  return theme == model::UiTheme::Dark ? kDark : kLight;
}

void apply_theme(ImGuiStyle& style, model::UiTheme theme, float font_size) {
  const bool dark = theme == model::UiTheme::Dark;
  if (dark) {
    // The preset writes the whole colour table, so it has to run before the palette's entries or
    // it would wipe them out.
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  const ThemePalette& p = dark ? kDark : kLight;
  ImVec4* c = style.Colors;
  c[ImGuiCol_WindowBg] = to_imvec4(p.panel_background);
  c[ImGuiCol_MenuBarBg] = to_imvec4(p.panel_background);
  c[ImGuiCol_PopupBg] = to_imvec4(p.window_background);
  c[ImGuiCol_Header] = to_imvec4(p.noninteractive_fill);
  c[ImGuiCol_Button] = to_imvec4(p.inactive_fill);
  c[ImGuiCol_FrameBg] = to_imvec4(p.inactive_fill);
  for (ImGuiCol role : {ImGuiCol_ButtonHovered, ImGuiCol_FrameBgHovered, ImGuiCol_HeaderHovered}) {
    c[role] = to_imvec4(p.hovered_fill);
  }
  for (ImGuiCol role : {ImGuiCol_ButtonActive, ImGuiCol_FrameBgActive, ImGuiCol_HeaderActive}) {
    c[role] = to_imvec4(p.active_fill);
  }
  c[ImGuiCol_TextSelectedBg] = to_imvec4(p.selection_background);
  c[ImGuiCol_TableRowBgAlt] = to_imvec4(p.faint_background);
  c[ImGuiCol_ScrollbarBg] = to_imvec4(p.extreme_background);

  // With a 14 px font the vertical padding becomes (28 - 14) / 2 = 7, and a button is 28 px high.
  // With a 20 px font the formula gives 4, so the minimum of 6 applies and the button grows to 32
  // px.
  style.ItemSpacing = kThemeItemSpacing;
  // A button is the font's height plus twice the vertical padding.
  style.FramePadding = ImVec2(kThemeButtonPadding.x,
                              std::max(kThemeButtonPadding.y, (kThemeMinInteractSize.y - font_size) / 2.0f));
}

void apply_theme(model::UiTheme theme) {
  // Before the first frame the context has no current font yet: take the
  // atlas's default one.
  const ImGuiIO& io = ImGui::GetIO();
  // An explicitly chosen default font wins over the first one in the atlas; with no fonts at all
  // the pointer stays null and the size comes from ImGui::GetFontSize.
  const ImFont* font = io.FontDefault != nullptr ? io.FontDefault
                                                 : (io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0] : nullptr);
  // Until the atlas is built (the renderer builds it for the first frame) a
  // font's size is 0: take the size it was added with.
  float size = font != nullptr ? font->FontSize : ImGui::GetFontSize();
  // Several configs can share one font when glyphs are merged into it. The first with a positive
  // size settles the matter, because the test then fails for the rest.
  for (const ImFontConfig& config : io.Fonts->ConfigData) {
    if (!(size > 0.0f) && font != nullptr && config.DstFont == font) size = config.SizePixels;
  }
  const float font_size = size * io.FontGlobalScale;
  apply_theme(ImGui::GetStyle(), theme, font_size);
  g_current = theme_palette(theme);
}

// Returns a reference to the stored palette, so a caller that keeps it sees the new colours after
// the next theme change.
const ThemePalette& current_theme_palette() noexcept { return g_current; }

}  // namespace quorindel::ui::shell
