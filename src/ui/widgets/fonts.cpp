#include "ui/widgets/fonts.hpp"

#include <cstdio>
#include <span>

#include "quorindel_fonts/embedded_fonts.hpp"

namespace quorindel::ui::widgets {
namespace {

// ImWchar is 16 bits in our Dear ImGui build, so every range stays in the
// Basic Multilingual Plane.
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement (° ¢ × ÷ ± µ ·)
    0x0100, 0x017F,  // Latin Extended-A
    0x0370, 0x03FF,  // Greek (τ π Σ)
    0x2000, 0x206F,  // General Punctuation (– — • … ′)
    0x2070, 0x209F,  // Superscripts and Subscripts
    0x20A0, 0x20CF,  // Currency Symbols
    0x2100, 0x214F,  // Letterlike Symbols
    0x2150, 0x218F,  // Number Forms
    0x2190, 0x21FF,  // Arrows (← → ↑ ↓)
    0x2200, 0x22FF,  // Mathematical Operators (− ≤ ≥ ≈ ≠ ⊕)
    0x2300, 0x23FF,  // Miscellaneous Technical (⌊ ⌋)
    0x2500, 0x259F,  // Box Drawing, Block Elements
    0x25A0, 0x25FF,  // Geometric Shapes (■ ▲ ▶ ▼ ▾ ●)
    0x2600, 0x26FF,  // Miscellaneous Symbols (♪ ♭ ♯)
    0x2700, 0x27BF,  // Dingbats (✂ ✓ ✕ ❄)
    0x27F0, 0x27FF,  // Supplemental Arrows-A (⟳)
    0x2800, 0x28FF,  // Braille Patterns (⠿)
    0x2900, 0x297F,  // Supplemental Arrows-B
    0x2B00, 0x2BFF,  // Miscellaneous Symbols and Arrows
    0xFFFD, 0xFFFD,  // Replacement Character
    0,
};

ImFont* add_embedded(ImFontAtlas& atlas, std::span<const unsigned char> bytes, float size_pixels, const char* name) {
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the bytes are static data in the executable
  std::snprintf(config.Name, sizeof config.Name, "%s", name);
  // ImGui takes a mutable pointer but only reads the bytes when the atlas is
  // built; with FontDataOwnedByAtlas false it never frees or writes them.
  void* data = const_cast<unsigned char*>(bytes.data());
  return atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size_pixels, &config, kGlyphRanges);
}

}  // namespace

const ImWchar* glyph_ranges() noexcept { return kGlyphRanges; }

FontSet add_fonts(ImFontAtlas& atlas, float size_pixels) {
  FontSet set;
  set.regular = add_embedded(atlas, fonts::dejavu_sans(), size_pixels, "DejaVu Sans");
  set.bold = add_embedded(atlas, fonts::dejavu_sans_bold(), size_pixels, "DejaVu Sans Bold");
  set.mono = add_embedded(atlas, fonts::dejavu_sans_mono(), size_pixels, "DejaVu Sans Mono");
  return set;
}

FontSet load_fonts(ImGuiIO& io, float size_pixels) {
  FontSet set = add_fonts(*io.Fonts, size_pixels);
  io.FontDefault = set.regular;
  return set;
}

}  // namespace quorindel::ui::widgets
