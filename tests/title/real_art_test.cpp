// The title show on the catalogue's own art: the scroll message entering at
// the right columns, and the animation frames over the logo stages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "screen/cell_buffer.h"
#include "screen/cell_offset.h"
#include "screen/text_screen.h"
#include "tests/title/title_fixture.h"
#include "title/logo_reveal.h"

namespace title_test {
namespace {

bool HaveGlyphs() {
  return screen::FindBigFontGlyph('a') != nullptr;
}
bool HaveLogo() {
  return screen::LogoStage1Image.length != 0 && screen::LogoFrames[1].length != 0 &&
         screen::LogoFrames[30].length != 0;
}

using RealArtTest = TitleTest;

TEST_F(RealArtTest, MessageCharactersAllHaveGlyphsOrAreSpaces) {
  ASSERT_TRUE(HaveGlyphs()) << "the catalogue has no glyphs";
  for (int line = 1; line <= 8; ++line) {
    ASSERT_EQ(std::strlen(screen::ScrollText[line]), 72u) << "line " << line;
    for (int p = 0; p < 72; ++p) {
      const auto c = static_cast<std::uint8_t>(screen::ScrollText[line][p]);
      EXPECT_TRUE(c == ' ' || screen::FindBigFontGlyph(c) != nullptr)
          << "line " << line << " character " << p + 1 << " '" << c << "'";
    }
  }
}

// After 80 steps from a cleared screen the band holds the first ten
// characters drawn, the 10th to the 19th of line 1, each a spacer and then
// its glyph's seven columns, read through the scroller's own text and glyphs.
void ExpectFirstEightySteps() {
  OpenTitle(title::scroller.scrollTextLines);
  for (int step = 0; step < 80; ++step) driver::DrawTitleFrame();
  for (int k = 0; k < 10; ++k) {
    const auto c = static_cast<std::uint8_t>(title::scroller.scrollTextLines[1][9 + k]);
    screen::CellBuffer glyph = {};
    if (const screen::CrunchedImage* image = title::scroller.findScrollGlyph(c))
      screen::DrawCrunchedImage(*image, glyph, 0);
    for (int m = 0; m < 8; ++m) {
      for (int j = 1; j <= 5; ++j) {
        const Cell expected = m == 0 ? Cell{} : BufferCell(glyph, j, m);
        ASSERT_EQ(ScreenCell(2 + j, 8 * k + m + 1), expected)
            << "character " << k + 10 << " '" << c << "' column " << m << " row " << j;
      }
    }
  }
}

TEST_F(RealArtTest, FirstEightyStepsOnFixtureArt) {
  FixtureText text;
  title::scroller.scrollTextLines = text.pointers.data();
  title::scroller.findScrollGlyph = FindFixtureGlyph;
  ExpectFirstEightySteps();
}

TEST_F(RealArtTest, FirstEightyStepsShowLineOnesTenthToNineteenthCharacters) {
  ASSERT_TRUE(HaveGlyphs()) << "the catalogue has no glyphs";
  ExpectFirstEightySteps();
  // Line 1 opens with eleven spaces: the first two characters drawn are blank,
  // and the first letter shows by column 24.
  for (int c = 1; c <= 16; ++c) EXPECT_EQ(ScreenCell(3, c), Cell{}) << "column " << c;
  bool lit = false;
  for (int j = 3; j <= 7; ++j)
    for (int c = 17; c <= 24; ++c) lit = lit || ScreenCell(j, c) != Cell{};
  EXPECT_TRUE(lit);
}

// From the logo stages through two animation cycles: the first pass replaces
// every stage cell, frame 1 after frame 30 keeps frame 30's cells off the
// logo, and no row outside 11 to 22 is written.
TEST_F(RealArtTest, AnimationOverTheLogoStages) {
  ASSERT_TRUE(HaveLogo()) << "the catalogue has no logo";
  // The stage cells: those the two stages write over a sentinel.
  FillWithSentinel();
  title::DrawLogoStages(11);
  std::vector<std::uint8_t> staged(screen::TextScreen,
                                   screen::TextScreen + machine::kTextMemoryBytes);

  // The driver's opening, then a sentinel on every row the title frames must
  // leave alone, so a stray write there shows.
  OpenTitle();
  for (std::size_t i = 0; i < machine::kTextMemoryBytes; ++i) {
    const int row = static_cast<int>(i / machine::kRowBytes) + 1;
    if (row < 11 || row > 22) machine::TextMemory[i] = SentinelAt(i);
  }

  // Frame 2 alone over the sentinel: every stage cell must be one it writes.
  std::vector<std::uint8_t> frameTwo(machine::kTextMemoryBytes);
  for (std::size_t i = 0; i < frameTwo.size(); ++i) frameTwo[i] = SentinelAt(i);
  screen::DrawCrunchedImage(screen::LogoFrames[2], frameTwo.data(), screen::CellOffset(11, 1));

  driver::DrawTitleFrame();  // pass 1 draws frame 2
  for (int row = 11; row <= 22; ++row) {
    for (int c = 1; c <= 80; ++c) {
      const std::size_t at = screen::CellOffset(row, c);
      if (staged[at] == SentinelAt(at) && staged[at + 1] == SentinelAt(at + 1)) continue;
      ASSERT_EQ(ScreenCell(row, c), (Cell{frameTwo[at], frameTwo[at + 1]}))
          << "stage cell at row " << row << " column " << c << " still shows";
    }
  }

  std::vector<std::uint8_t> afterThirty;
  for (int pass = 2; pass <= 60; ++pass) {
    driver::DrawTitleFrame();
    if (pass == 29)
      afterThirty.assign(screen::TextScreen, screen::TextScreen + machine::kTextMemoryBytes);
    if (pass == 30) {
      // Frame 1 writes only the logo's cells: row 11, row 22 and columns 65
      // to 80 stay as frame 30 drew them.
      for (int row = 11; row <= 22; ++row) {
        for (int c = 1; c <= 80; ++c) {
          if (row != 11 && row != 22 && c < 65) continue;
          const std::size_t at = screen::CellOffset(row, c);
          ASSERT_EQ(ScreenCell(row, c), (Cell{afterThirty[at], afterThirty[at + 1]}))
              << "row " << row << " column " << c;
        }
      }
    }
  }
  for (std::size_t i = 0; i < machine::kTextMemoryBytes; ++i) {
    const int row = static_cast<int>(i / machine::kRowBytes) + 1;
    if (row >= 3 && row <= 7) continue;  // the band
    if (row >= 11 && row <= 22) continue;
    ASSERT_EQ(machine::TextMemory[i], SentinelAt(i)) << "offset " << i;
  }
}

}  // namespace
}  // namespace title_test
