// The built-in catalogue as the program draws it: each picture decoded onto a
// sentinel canvas writes exactly its footprint, the logo layers build on each
// other, and the menu and scroller texts keep their form.
#include "screen/catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "screen/cell_offset.h"

namespace {

constexpr std::uint8_t kSentinel = 0xEE;  // blink set: no picture writes it

// A screen to decode onto, filled with the sentinel so that untouched cells can be told from drawn
// ones. Rows and columns count from 1.
struct Canvas {
  // The 25 visible rows take 4000 bytes; the other 320 are two spare rows, 26 and 27, where a
  // picture that runs too far down leaves its trace.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4000 + 320, kSentinel);
  void Draw(const screen::CrunchedImage& image, int row) {
    screen::DrawCrunchedImage(image, bytes.data(), screen::CellOffset(row, 1));
  }
  std::uint8_t Char(int row, int column) const { return bytes[screen::CellOffset(row, column)]; }
  std::uint8_t Attr(int row, int column) const {
    return bytes[screen::CellOffset(row, column) + 1];
  }
  // One changed byte is enough: a cell counts as untouched only while both its bytes hold the
  // sentinel.
  bool Written(int row, int column) const {
    return Char(row, column) != kSentinel || Attr(row, column) != kSentinel;
  }
  // Whether something other than black shows in the cell. A space in 0x70 is lit by its
  // background, while a space in 0x0F is not.
  bool Lit(int row, int column) const {
    // Needed first, because the sentinel 0xEE has background bits set and would pass for lit
    // below.
    if (!Written(row, column)) return false;
    const std::uint8_t c = Char(row, column), a = Attr(row, column);
    return (c != 0x00 && c != 0x20 && c != 0xFF && (a & 0x0F) != 0) || (a & 0x70) != 0;
  }
  // The last written column of a row (0: none), requiring one run from column 1.
  int RowEnd(int row) const {
    int end = 0;
    while (end < 80 && Written(row, end + 1)) ++end;
    // A written cell beyond a gap makes the answer -1, which fails the footprint test whatever the
    // row expects. Columns 1 to 5 plus column 7 give -1, not 5.
    for (int column = end + 1; column <= 80; ++column)
      if (Written(row, column)) return -1;
    return end;
  }
  std::string Text(int row, int column, int length) const {
    std::string s;
    for (int k = 0; k < length; ++k) s += static_cast<char>(Char(row, column + k));
    return s;
  }
};

// Allowed last written column of rows 1-25: [low, high]; {0, 0} not written.
using RowEnds = std::array<std::pair<int, int>, 26>;

// Each range is first row, last row, lowest and highest end column, so {13, 20, 64, 64} makes rows
// 13 to 20 end exactly at column 64. Rows not named stay {0, 0}, and index 0 is unused.
RowEnds Rows(std::initializer_list<std::array<int, 4>> ranges) {
  RowEnds ends{};
  for (const auto& [first, last, low, high] : ranges)
    for (int row = first; row <= last; ++row) ends[row] = {low, high};
  return ends;
}

// The logo pictures are drawn at row 11, yet row 11 is not listed: the stages and frame 1 must
// leave it untouched.
const RowEnds kLogo = Rows({{12, 12, 63, 63}, {13, 20, 64, 64}, {21, 21, 63, 63}});

struct Case {
  std::string name;
  screen::CrunchedImage image;
  int drawRow;
  RowEnds ends;
  int whiteRow;  // white line at column 1 of a logo frame; 0 none, -1 not a frame
};

// Frames 2-30: the top row of the full-width region and the white line's row.
constexpr int kFrameCover[31] = {0,  23, 18, 18, 18, 17, 18, 18, 18, 18, 17, 16, 15, 14, 13, 12,
                                 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11};
// The line climbs from row 22 to row 11, stays there for frames 16 to 18 and goes back down to 22.
// Frame 1 has none, and index 0 only fills the place before it.
constexpr int kFrameWhite[31] = {0,  0,  22, 22, 21, 21, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
                                 11, 11, 11, 12, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};

std::vector<Case> AllImages() {
  std::vector<Case> cases = {
      {"DeviceMenuImage", screen::DeviceMenuImage, 1, Rows({{1, 20, 1, 79}}), -1},
      {"FileMenuImage", screen::FileMenuImage, 1, Rows({{5, 19, 1, 79}}), -1},
      {"ViewerFrameImage", screen::ViewerFrameImage, 1, Rows({{1, 3, 80, 80}, {23, 25, 80, 80}}),
       -1},
      {"LogoStage1Image", screen::LogoStage1Image, 11, kLogo, -1},
      {"LogoStage2Image", screen::LogoStage2Image, 11, kLogo, -1},
  };
  for (int frame = 1; frame <= 30; ++frame) {
    RowEnds ends = kLogo;
    // Frame 1 has cover row 23, so the loop does nothing and the plain logo footprint stands.
    // Frame 10 has 17: rows 17 to 22 must reach column 80, while rows 12 to 16 keep the logo's
    // ends.
    for (int row = kFrameCover[frame]; row <= 22; ++row) ends[row] = {80, 80};
    // Frame 5 also writes a single cell in the row above the logo.
    if (frame == 5) ends[11] = {1, 1};
    cases.push_back({"LogoFrames[" + std::to_string(frame) + "]", screen::LogoFrames[frame], 11,
                     ends, kFrameWhite[frame]});
  }
  const std::pair<char, RowEnds> punctuation[] = {
      {'\'', Rows({{1, 2, 5, 5}})}, {'(', Rows({{1, 5, 7, 7}})}, {')', Rows({{1, 5, 4, 4}})},
      {',', Rows({{4, 5, 5, 5}})},  {'-', Rows({{3, 3, 6, 6}})}, {'.', Rows({{5, 5, 5, 5}})}};
  for (const screen::BigFontGlyph& glyph : screen::BigFontGlyphs) {
    // Letters and digits are held only to a box of 5 rows by 7 columns, and the low end 0 lets a
    // row stay empty. The punctuation marks replace this with exact ends.
    RowEnds ends = Rows({{1, 5, 0, 7}});
    for (const auto& [c, exact] : punctuation)
      if (glyph.character == c) ends = exact;
    cases.push_back({std::string("glyph '") + glyph.character + "'", glyph.image, 1, ends, -1});
  }
  return cases;
}

}  // namespace

TEST(Catalogue, EveryImageWritesExactlyItsFootprint) {
  for (const Case& c : AllImages()) {
    SCOPED_TRACE(c.name);
    // Without this an empty glyph image would pass, since its rows may all end at 0.
    ASSERT_GT(c.image.length, 0);
    Canvas canvas;
    canvas.Draw(c.image, c.drawRow);
    for (int row = 1; row <= 27; ++row) {
      const int end = canvas.RowEnd(row);
      // The table stops at row 25; the two spare rows must stay untouched for every picture.
      const auto [low, high] = row <= 25 ? c.ends[row] : std::pair<int, int>{0, 0};
      if (high == 0) {
        EXPECT_EQ(end, 0) << "row " << row << " is written";
      } else {
        EXPECT_GE(end, low) << "row " << row;
        EXPECT_LE(end, high) << "row " << row;
      }
    }
    if (c.whiteRow >= 0) {
      std::vector<int> white;
      // The line is recognised by a half block, 0xDC or 0xDF, in white on black at column 1.
      // Comparing the whole list of rows also catches a second line, or one in frame 1.
      for (int row = 11; row <= 22; ++row)
        if (canvas.Written(row, 1) && canvas.Attr(row, 1) == 0x0F &&
            (canvas.Char(row, 1) == 0xDC || canvas.Char(row, 1) == 0xDF))
          white.push_back(row);
      EXPECT_EQ(white, c.whiteRow ? std::vector<int>{c.whiteRow} : std::vector<int>{});
    }
  }
}

TEST(Catalogue, EveryStreamSetsBothColoursFirstNeverBlinksAndEndsOnAWholeCode) {
  for (const Case& c : AllImages()) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.image.length, 3);
    // Decoding starts with attribute 0x00, black on black, so a foreground code and then a
    // background code have to come before the first cell.
    EXPECT_LT(c.image.bytes[0], 16);
    EXPECT_GE(c.image.bytes[1], 16);
    EXPECT_LT(c.image.bytes[1], 24);
    std::size_t i = 0;
    while (i < c.image.length) {
      const std::uint8_t code = c.image.bytes[i];
      EXPECT_NE(code, 27) << "blink code at byte " << i;
      // Steps over operands as the decoder does, so a count or character byte of 27 is not
      // mistaken for the blink code.
      i += code == 25 ? 2 : code == 26 ? 3 : 1;
    }
    // The decoder silently drops a code cut short, so only this sees one. If a 26 at byte 8 had
    // just one operand in a stream of 10, i would end at 11.
    EXPECT_EQ(i, c.image.length);
  }
}

TEST(Catalogue, EveryCellUsesTheFourColoursOnly) {
  // Black, light grey, dark grey and white as foreground, on black or light grey. None of the
  // values has the blink bit.
  const std::set<std::uint8_t> colours = {0x00, 0x07, 0x08, 0x0F, 0x70, 0x77, 0x78, 0x7F};
  for (const Case& c : AllImages()) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Draw(c.image, c.drawRow);
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        if (canvas.Written(row, column)) {
          EXPECT_TRUE(colours.count(canvas.Attr(row, column)))
              << "row " << row << " column " << column;
        }
  }
}

TEST(Catalogue, LogoStagesAndFrameOneBuildOnEachOther) {
  Canvas stage1, stage2, frame1, layered;
  stage1.Draw(screen::LogoStage1Image, 11);
  stage2.Draw(screen::LogoStage2Image, 11);
  frame1.Draw(screen::LogoFrames[1], 11);
  layered.Draw(screen::LogoStage1Image, 11);
  layered.Draw(screen::LogoStage2Image, 11);
  // Stage 2 over stage 1 leaves exactly stage 2: every stage 1 cell replaced.
  EXPECT_EQ(layered.bytes, stage2.bytes);
  // Both stages write the same cells, and light is only ever added: what stage 1 lights stays lit
  // in stage 2, and what stage 2 lights stays lit in frame 1. The characters themselves may
  // differ.
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(stage1.Written(row, column), stage2.Written(row, column));
      if (stage1.Lit(row, column)) {
        EXPECT_TRUE(stage2.Lit(row, column)) << row << "," << column;
      }
      if (stage2.Lit(row, column)) {
        EXPECT_TRUE(frame1.Lit(row, column)) << row << "," << column;
      }
    }
  int lit = 0;
  // Guards the comparison above, which a wholly dark stage 1 would pass without proving anything.
  for (int row = 12; row <= 21; ++row)
    for (int column = 17; column <= 64; ++column) lit += stage1.Lit(row, column);
  EXPECT_GT(lit, 0) << "stage 1 shows the letters' strokes";
  // Blank means not lit. The cells are still written, as the footprint runs from column 1.
  for (int row = 12; row <= 21; ++row)
    for (int column = 1; column <= 16; ++column)
      EXPECT_FALSE(frame1.Lit(row, column)) << "columns 1-16 are blank";
}

TEST(Catalogue, FrameOneAfterFrameThirtyKeepsWhatThirtyDrewOutsideTheLogo) {
  Canvas canvas;
  canvas.Draw(screen::LogoFrames[30], 11);
  // A full copy of the cells, taken before frame 1 is drawn over them.
  const Canvas after30 = canvas;
  canvas.Draw(screen::LogoFrames[1], 11);
  // Frame 30 fills rows 11 to 22 to column 80, but frame 1 writes only rows 12 to 21 and no
  // further than column 64. Rows 11 and 22, and the right-hand columns below, must therefore
  // survive.
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(canvas.Text(11, column, 1), after30.Text(11, column, 1));
    EXPECT_EQ(canvas.Attr(11, column), after30.Attr(11, column));
    EXPECT_EQ(canvas.Text(22, column, 1), after30.Text(22, column, 1));
    EXPECT_EQ(canvas.Attr(22, column), after30.Attr(22, column));
  }
  for (int row = 12; row <= 21; ++row)
    for (int column = 65; column <= 80; ++column) {
      EXPECT_EQ(canvas.Char(row, column), after30.Char(row, column));
      EXPECT_EQ(canvas.Attr(row, column), after30.Attr(row, column));
    }
  EXPECT_EQ(canvas.Char(22, 1), 0xDC) << "frame 30's white line lies in row 22";
}

// Each cell lit in frame 1 must keep both its character and its attribute in frames 2 to 30; only
// the unlit cells are free to change with the band.
TEST(Catalogue, BandFramesKeepTheLettersLit) {
  Canvas frame1;
  frame1.Draw(screen::LogoFrames[1], 11);
  for (int frame = 2; frame <= 30; ++frame) {
    Canvas canvas;
    canvas.Draw(screen::LogoFrames[frame], 11);
    for (int row = 12; row <= 21; ++row)
      for (int column = 1; column <= 64; ++column)
        if (frame1.Lit(row, column)) {
          ASSERT_EQ(canvas.Char(row, column), frame1.Char(row, column))
              << "frame " << frame << " row " << row << " column " << column;
          ASSERT_EQ(canvas.Attr(row, column), frame1.Attr(row, column));
        }
  }
}

TEST(Catalogue, MenuItemsAreTheirTextsAndSitInsideTheirBoxes) {
  // The item tables are indexed by screen row, so first and last are rows, while texts counts from
  // 0: row 8 of the device menu is texts[0].
  const struct {
    const char* const* table;
    int first, last;
    std::vector<std::string> texts;
    const screen::CrunchedImage* image;
  } menus[] = {
      {screen::DeviceMenuItems,
       8,
       13,
       {"           No  Sound           ", "          PC Squeaker          ",
        "          DAC on LPT1          ", "         Sound Blaster         ",
        "       Sound Blaster Pro       ", "  Disney Sound Source on LPT1  "},
       &screen::DeviceMenuImage},
      {screen::FileMenuItems,
       12,
       15,
       {"       Information File        ", "    Distribution Site List     ",
        "      OXL Member Listing       ", "             Exit              "},
       &screen::FileMenuImage},
  };
  for (const auto& menu : menus) {
    Canvas canvas;
    canvas.Draw(*menu.image, 1);
    for (int row = 0; row < menu.first; ++row) EXPECT_EQ(menu.table[row], nullptr);
    for (int row = menu.first; row <= menu.last; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      // Stops here on a null entry, which strlen below could not take.
      ASSERT_NE(menu.table[row], nullptr);
      EXPECT_EQ(std::strlen(menu.table[row]), 31u);
      EXPECT_EQ(menu.table[row], menu.texts[row - menu.first]);
      // The box's sides stand just outside the item's columns 25-55.
      const std::set<std::uint8_t> sides = {0xB3, 0xB4, 0xC3, 0xC5};  // │ ┤ ├ ┼
      EXPECT_TRUE(sides.count(canvas.Char(row, 24))) << int{canvas.Char(row, 24)};
      EXPECT_TRUE(sides.count(canvas.Char(row, 56))) << int{canvas.Char(row, 56)};
      EXPECT_EQ(canvas.Text(row, 25, 31), menu.table[row]);
      // The picture already carries the items in 0x08, the same value as kMenuItemAttribute, so an
      // item rewritten in that colour looks as it did before.
      for (int column = 25; column <= 55; ++column) EXPECT_EQ(canvas.Attr(row, column), 0x08);
    }
  }
}

TEST(Catalogue, MenuHeadingsAndRateStandWhereTheMenusWriteOverThem) {
  Canvas device, file;
  device.Draw(screen::DeviceMenuImage, 1);
  file.Draw(screen::FileMenuImage, 1);
  // The lengths fix the end columns too: 25 characters from column 28 end at 52, and 22 from
  // column 29 end at 50, the values used for the colours below.
  EXPECT_EQ(device.Text(4, 28, 25), "Select your device/speed:");
  EXPECT_EQ(file.Text(8, 29, 22), "Select Your Text File:");
  EXPECT_EQ(device.Text(16, 36, 9), "10000 MHz");
  for (int column = 36; column <= 44; ++column) EXPECT_EQ(device.Attr(16, column), 0x08);
  // Heading colours: white first letter and colon, light grey second and
  // last letters, dark grey between.
  for (const auto& [canvas, row, first, last] :
       {std::tuple{&device, 4, 28, 52}, std::tuple{&file, 8, 29, 50}}) {
    // For the device menu this means white at columns 28 and 52, light grey at 29 and 51, and dark
    // grey from 30 to 50, spaces included.
    EXPECT_EQ(canvas->Attr(row, first), 0x0F);
    EXPECT_EQ(canvas->Attr(row, first + 1), 0x07);
    EXPECT_EQ(canvas->Attr(row, last - 1), 0x07);
    EXPECT_EQ(canvas->Attr(row, last), 0x0F);
    for (int column = first + 2; column < last - 1; ++column)
      EXPECT_EQ(canvas->Attr(row, column), 0x08) << "column " << column;
  }
}

TEST(Catalogue, BlankCellRunIsFiveWhiteSpaces) {
  // The run is stored as screen cells, character then attribute, so five spaces take ten bytes.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(screen::BlankCellRun[2 * k], ' ');
    EXPECT_EQ(screen::BlankCellRun[2 * k + 1], 0x0F);
  }
}

TEST(Catalogue, ScrollTextHasItsForm) {
  const std::string glyphs = "abcdefghijklmnopqrstuvwxyz01349'(),-.";
  // Lines count from 1, and entry 0 is a null place holder.
  EXPECT_EQ(screen::ScrollText[0], nullptr);
  for (int line = 1; line <= 8; ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    ASSERT_NE(screen::ScrollText[line], nullptr);
    const std::string text = screen::ScrollText[line];
    ASSERT_EQ(text.size(), 72u);
    for (char c : text) {
      EXPECT_TRUE(c == ' ' || glyphs.find(c) != std::string::npos) << "'" << c << "'";
      // These three letters have glyphs in the font, but the text does not use them.
      EXPECT_TRUE(c != 'q' && c != 'x' && c != 'z') << "'" << c << "'";
      // A space has no glyph, so looking it up would give null.
      if (c != ' ') {
        EXPECT_NE(screen::FindBigFontGlyph(static_cast<std::uint8_t>(c)), nullptr)
            << "'" << c << "'";
      }
    }
  }
  EXPECT_EQ(std::string(screen::ScrollText[1]).find_first_not_of(' '), 11u);
  EXPECT_EQ(std::string(screen::ScrollText[8]).find_last_not_of(' '), 66u);
}

TEST(Catalogue, GlyphLookupIsByExactCharacter) {
  // The order matters as well, because entry k of BigFontGlyphs must be character k of this
  // string: 26 letters, 5 digits and 6 marks.
  const std::string all = "abcdefghijklmnopqrstuvwxyz01349'(),-.";
  ASSERT_EQ(all.size(), 37u);
  std::set<const std::uint8_t*> seen;
  for (std::size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(screen::BigFontGlyphs[k].character, all[k]);
    const screen::CrunchedImage* found =
        screen::FindBigFontGlyph(static_cast<std::uint8_t>(all[k]));
    // Compares addresses: the lookup must return the image inside the table, not a copy of it.
    ASSERT_EQ(found, &screen::BigFontGlyphs[k].image) << all[k];
    seen.insert(found->bytes);
  }
  EXPECT_EQ(seen.size(), 37u) << "every glyph has its own image";
  // Capitals are not folded to small letters, and the digits 2, 5 and 8 have no glyph. Adding 0
  // turns each char into an int, so that the list has a single element type.
  for (int none : {0x20, 'A' + 0, 'Z' + 0, '2' + 0, '5' + 0, '8' + 0, '!' + 0, 0, 0xDB})
    EXPECT_EQ(screen::FindBigFontGlyph(static_cast<std::uint8_t>(none)), nullptr) << none;
}
