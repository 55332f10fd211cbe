// The three embedded DejaVu fonts load into an ImGui atlas with the symbols
// our texts use, and the atlas never takes ownership of the embedded bytes.

#include "ui/widgets/fonts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "quorindel_fonts/embedded_fonts.hpp"

namespace quorindel::ui::widgets {
namespace {

// Every symbol is in the Basic Multilingual Plane, so one UTF-16 unit each.
::testing::AssertionResult has_glyphs(const ImFont& font, std::u16string_view symbols) {
  for (char16_t symbol : symbols) {
    if (font.FindGlyphNoFallback(static_cast<ImWchar>(symbol)) == nullptr) {
      return ::testing::AssertionFailure() << font.GetDebugName() << " lacks U+" << std::hex
                                           << static_cast<unsigned>(symbol);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Fonts, EmbeddedBytesAreTrueTypeFiles) {
  for (auto bytes : {fonts::dejavu_sans(), fonts::dejavu_sans_bold(), fonts::dejavu_sans_mono()}) {
    ASSERT_GT(bytes.size(), 100000u);
    // sfnt version 1.0: 00 01 00 00.
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[2], 0x00);
    EXPECT_EQ(bytes[3], 0x00);
  }
}

TEST(Fonts, AtlasHoldsTheSymbolsOurTextsUse) {
  ImFontAtlas atlas;
  const FontSet set = add_fonts(atlas);
  ASSERT_NE(set.regular, nullptr);
  ASSERT_NE(set.bold, nullptr);
  ASSERT_NE(set.mono, nullptr);
  ASSERT_TRUE(atlas.Build());
  EXPECT_EQ(atlas.Fonts[0], set.regular);
  EXPECT_FLOAT_EQ(set.regular->FontSize, 15.0f);

  constexpr std::u16string_view kTextSymbols = u"Aé°¢×÷±µ·τπΣ–—•…′←→↑↓−≤≥≈≠⊕⌊⌋■▲▶▼▾●♭♯✂✓✕❄⟳⠿";
  EXPECT_TRUE(has_glyphs(*set.regular, kTextSymbols));
  EXPECT_TRUE(has_glyphs(*set.bold, kTextSymbols));
  EXPECT_TRUE(has_glyphs(*set.mono, u"0°×÷—…→−≤■●▶"));

  // Glyphs outside the ranges are not rasterised (CJK is not in them).
  EXPECT_FALSE(has_glyphs(*set.regular, u"漢"));

  // Clearing frees the atlas's own memory only; the embedded bytes stay.
  atlas.Clear();
  EXPECT_EQ(fonts::dejavu_sans()[1], 0x01);
}

TEST(Fonts, GlyphRangesAreOrderedPairs) {
  const ImWchar* ranges = glyph_ranges();
  std::uint32_t previous_last = 0;
  int pairs = 0;
  for (; ranges[0] != 0; ranges += 2, ++pairs) {
    EXPECT_LE(ranges[0], ranges[1]);
    EXPECT_GT(ranges[0], previous_last);
    previous_last = ranges[1];
  }
  EXPECT_GT(pairs, 0);
}

TEST(Fonts, LoadFontsMakesRegularTheDefault) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  const FontSet set = load_fonts(io, 18.0f);
  EXPECT_EQ(io.FontDefault, set.regular);
  EXPECT_EQ(io.Fonts->Fonts.Size, 3);
  ASSERT_TRUE(io.Fonts->Build());
  EXPECT_FLOAT_EQ(set.mono->FontSize, 18.0f);
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace quorindel::ui::widgets
