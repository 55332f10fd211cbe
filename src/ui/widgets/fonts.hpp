#pragma once
// The program's three typefaces — DejaVu Sans, DejaVu Sans Bold and DejaVu
// Sans Mono — embedded in the executable at build time and added to a Dear
// ImGui font atlas.
//
//   ImGuiIO& io = ImGui::GetIO();
//   const FontSet fonts = load_fonts(io);       // regular becomes the default
//   ImGui::PushFont(fonts.bold); ImGui::TextUnformatted("Mixer"); ImGui::PopFont();
//
// The glyph ranges cover Latin-1 and Latin Extended-A, Greek, and the symbol
// blocks our texts use: General Punctuation (— … •), arrows (→ ↑ ↓ ⟳), maths
// (− ≤ ≥ ≈ ⊕), technical (⌊ ⌋), box drawing and geometric shapes (▶ ■ ● ▾),
// miscellaneous symbols and dingbats (♯ ♭ ✂ ✓ ✕ ❄) and Braille (⠿, a drag
// handle). Each font only gets the glyphs it has; a missing one draws as ImGui's
// fallback character.

#include <imgui.h>

namespace quorindel::ui::widgets {

// Pixel height of the three fonts at a UI scale of 1.
inline constexpr float kFontSizePixels = 15.0f;

// Handles into the atlas the fonts were added to; valid as long as that atlas.
struct FontSet {
  ImFont* regular = nullptr;  // DejaVu Sans: all ordinary text
  ImFont* bold = nullptr;     // DejaVu Sans Bold: headings, emphasis
  ImFont* mono = nullptr;     // DejaVu Sans Mono: numbers in columns, code, logs
};

// Zero-terminated list of inclusive [first, last] code-point pairs given to all
// three fonts (ImGui's glyph-range format). Static storage: the atlas keeps
// the pointer until it is built.
const ImWchar* glyph_ranges() noexcept;

// Adds the three fonts to `atlas` at `size_pixels` (regular first, so it is the
// atlas's first font). The atlas does not own the font bytes: they live in the
// executable, and clearing or destroying the atlas leaves them alone. Builds
// nothing: the atlas builds on first use (or call atlas.Build()).
FontSet add_fonts(ImFontAtlas& atlas, float size_pixels = kFontSizePixels);

// add_fonts on io.Fonts, and makes the regular font io.FontDefault.
// Call before the renderer back end creates its font texture.
FontSet load_fonts(ImGuiIO& io, float size_pixels = kFontSizePixels);

}  // namespace quorindel::ui::widgets
