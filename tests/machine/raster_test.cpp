// The raster draws text mode as the VGA did: cell by cell, dot by dot.
#include "machine/raster.h"

#include <gtest/gtest.h>

#include <vector>

#include "hosts/headless_host.h"
#include "machine/crtc.h"
#include "machine/ports.h"
#include "machine/vga_dac.h"
#include "machine/vga_font.h"

using namespace machine;
using namespace hosts;

namespace {

// The standard palette as the monitor shows it.
constexpr std::uint32_t kBlack = 0xFF000000, kBlue = 0xFF0000AA, kBrown = 0xFFAA5500,
                        kLightGrey = 0xFFAAAAAA, kDarkGrey = 0xFF555555, kWhite = 0xFFFFFFFF,
                        kYellow = 0xFFFFFF55;

// A blank screen of the standard palette, the cursor hidden.
RasterInput Blank() {
  RasterInput in;
  for (int i = 0; i < kVisibleScreenBytes; i += 2) in.cells[i] = ' ', in.cells[i + 1] = 0x07;
  const std::uint32_t standard[16] = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,
                                      0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
                                      0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                                      0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
  for (int c = 0; c < 16; ++c) in.colours[c] = standard[c];
  in.cursorOff = true;
  return in;
}

void Put(RasterInput& in, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  in.cells[(row * kScreenColumns + column) * 2] = character;
  in.cells[(row * kScreenColumns + column) * 2 + 1] = attribute;
}

struct Picture {
  DotsPerCell dots;
  std::vector<std::uint32_t> pixels;
  explicit Picture(const RasterInput& in, DotsPerCell d = DotsPerCell::kNine)
      : dots(d), pixels(static_cast<std::size_t>(RasterWidth(d)) * kRasterHeight, 0) {
    Rasterize(in, d, pixels.data());
  }
  // Dot x (0-8), scan line y (0-15) of the cell at row, column (0-based).
  std::uint32_t Dot(int row, int column, int x, int y) const {
    const int width = RasterWidth(dots);
    return pixels[static_cast<std::size_t>(row * kCellRows + y) * width + column * CellWidth(dots) +
                  x];
  }
  // Scan line y of a cell as a string: '#' foreground, '.' background, '?' other.
  std::string Line(int row, int column, int y, std::uint32_t fg, std::uint32_t bg) const {
    std::string s;
    for (int x = 0; x < CellWidth(dots); ++x) {
      const std::uint32_t p = Dot(row, column, x, y);
      s += p == fg ? '#' : p == bg ? '.' : '?';
    }
    return s;
  }
};

TEST(Raster, SizesAreThoseOfModeThree) {
  EXPECT_EQ(RasterWidth(DotsPerCell::kNine), 720);
  EXPECT_EQ(RasterWidth(DotsPerCell::kEight), 640);
  EXPECT_EQ(kRasterHeight, 25 * 16);
}

TEST(Raster, EachAttributeGivesItsForegroundAndBackground) {
  // A full block shows only the foreground, a space only the background;
  // bit 7 is blink, so the background takes bits 4-6 alone.
  struct Case {
    std::uint8_t attribute;
    std::uint32_t fg, bg;
  } cases[] = {
      {0x07, kLightGrey, kBlack}, {0x70, kBlack, kLightGrey}, {0x1E, kYellow, kBlue},
      {0x08, kDarkGrey, kBlack},  {0x6F, kWhite, kBrown},     {0xF8, kDarkGrey, kLightGrey},
  };
  for (const Case& c : cases) {
    RasterInput in = Blank();
    Put(in, 3, 5, 0xDB, c.attribute);
    Put(in, 3, 6, ' ', c.attribute);
    const Picture p(in);
    for (int y = 0; y < kCellRows; ++y) {
      EXPECT_EQ(p.Line(3, 5, y, c.fg, c.bg), "#########") << std::hex << int(c.attribute);
      EXPECT_EQ(p.Line(3, 6, y, c.fg, c.bg), ".........") << std::hex << int(c.attribute);
    }
  }
}

TEST(Raster, GlyphsComeFromTheFontDotForDot) {
  RasterInput in = Blank();
  Put(in, 24, 79, 'A', 0x0F);
  const Picture p(in);
  for (int y = 0; y < kCellRows; ++y) {
    std::string want;
    for (int x = 0; x < 8; ++x) want += (kVgaFont[0x41][y] >> (7 - x)) & 1 ? '#' : '.';
    EXPECT_EQ(p.Line(24, 79, y, kWhite, kBlack), want + ".") << "line " << y;
  }
  // The font is in code page 437 order: blocks and the smiley where they belong.
  for (int y = 0; y < kCellRows; ++y) {
    EXPECT_EQ(kVgaFont[0xDB][y], 0xFF);
    EXPECT_EQ(kVgaFont[0xDD][y], 0xF0);
    EXPECT_EQ(kVgaFont[0x20][y], 0x00);
  }
  EXPECT_NE(kVgaFont[0x01][4], 0);
}

TEST(Raster, NinthColumnRepeatsTheEighthOnlyForLineGraphics) {
  struct Case {
    std::uint8_t character;
    bool repeats;
  } cases[] = {{0xC0, true}, {0xC4, true},  {0xC5, true},  {0xDB, true},
               {0xDF, true}, {0xB0, false}, {0xB2, false}, {'_', false}};
  for (const Case& c : cases) {
    RasterInput in = Blank();
    Put(in, 0, 0, c.character, 0x0F);
    const Picture nine(in), eight(in, DotsPerCell::kEight);
    int eighthSet = 0;
    for (int y = 0; y < kCellRows; ++y) {
      const bool eighth = kVgaFont[c.character][y] & 1;
      eighthSet += eighth;
      EXPECT_EQ(nine.Dot(0, 0, 8, y), c.repeats && eighth ? kWhite : kBlack)
          << std::hex << int(c.character) << " line " << std::dec << y;
      // The 8-dot variant is the same cell without its ninth column.
      EXPECT_EQ(eight.Line(0, 0, y, kWhite, kBlack),
                nine.Line(0, 0, y, kWhite, kBlack).substr(0, 8));
    }
    EXPECT_GT(eighthSet, 0) << "a case whose eighth column is empty shows nothing";
  }
  // Box lines join across cells in 9-dot mode.
  RasterInput in = Blank();
  for (int column = 0; column < 3; ++column) Put(in, 1, column, 0xC4, 0x07);
  const Picture p(in);
  int lineRow = -1;
  for (int y = 0; y < kCellRows; ++y)
    if (kVgaFont[0xC4][y] == 0xFF) lineRow = y;
  ASSERT_GE(lineRow, 0);
  for (int column = 0; column < 3; ++column)
    EXPECT_EQ(p.Line(1, column, lineRow, kLightGrey, kBlack), "#########");
}

TEST(Raster, BlinkingCharactersLoseTheirForegroundEveryThirtyTwoFrames) {
  struct Case {
    std::uint64_t frame;
    bool shown;
  } cases[] = {{0, true}, {31, true}, {32, false}, {63, false}, {64, true}, {96, false}};
  for (const Case& c : cases) {
    RasterInput in = Blank();
    Put(in, 10, 40, 0xDB, 0x9E);  // blinking yellow on blue
    Put(in, 10, 41, 0xDB, 0x1E);  // the same, not blinking
    in.frameNumber = c.frame;
    const Picture p(in);
    EXPECT_EQ(p.Line(10, 40, 7, kYellow, kBlue), c.shown ? "#########" : ".........")
        << "frame " << c.frame;
    EXPECT_EQ(p.Line(10, 41, 7, kYellow, kBlue), "#########") << "frame " << c.frame;
  }
}

TEST(Raster, CursorCoversItsScanLinesInTheCellsForeground) {
  struct Case {
    int start, end;
    bool off;
    std::uint64_t frame;
    int cell;
    std::string lines;  // which of the 16 scan lines are cursor
  } cases[] = {
      {13, 14, false, 0, 165, ".............##."},   // the BIOS underline
      {0, 15, false, 0, 165, "################"},    // a block
      {6, 6, false, 15, 165, "......#........."},    // one line, end of the on phase
      {14, 31, false, 0, 165, "..............##"},   // past the cell: cut at its last line
      {14, 13, false, 0, 165, "................"},   // end before start: no cursor on the VGA
      {13, 14, true, 0, 165, "................"},    // the off bit
      {13, 14, false, 16, 165, "................"},  // off phase
      {13, 14, false, 32, 165, ".............##."},  // on again
      {13, 14, false, 0, 2000, "................"},  // off screen
  };
  for (const Case& c : cases) {
    RasterInput in = Blank();
    Put(in, 2, 5, ' ', 0x1E);  // cell 165: the cursor takes yellow from here
    in.cursorStart = c.start;
    in.cursorEnd = c.end;
    in.cursorOff = c.off;
    in.cursorCell = c.cell;
    in.frameNumber = c.frame;
    const Picture p(in);
    std::string got;
    for (int y = 0; y < kCellRows; ++y) {
      const std::string line = p.Line(2, 5, y, kYellow, kBlue);
      got += line == "#########" ? '#' : line == "........." ? '.' : '?';
    }
    EXPECT_EQ(got, c.lines) << c.start << "-" << c.end << " frame " << c.frame;
  }
}

TEST(Raster, CaptureReadsTheMachineThroughItsPorts) {
  HeadlessHost host;
  // The DAC entry behind text colour 1, and the grey levels of 6 bits.
  PortOut(kDacWriteIndexPort, kTextColourToDac[1]);
  for (std::uint8_t v : {63, 0, 21}) PortOut(kDacDataPort, v);
  PortOut(kCrtcIndexPort, kCrtcCursorStart);
  PortOut(kCrtcDataPort, 2);
  PortOut(kCrtcIndexPort, kCrtcCursorEnd);
  PortOut(kCrtcDataPort, 9);
  PortOut(kCrtcIndexPort, kCrtcCursorLow);
  PortOut(kCrtcDataPort, 81);
  TextMemory[0] = 0xDB;
  TextMemory[1] = 0x71;

  const RasterInput in = CaptureMachine(7);
  EXPECT_EQ(in.colours[1], 0xFFFF0055u);
  EXPECT_EQ(in.colours[6], 0xFFAA5500u);  // brown lives in DAC entry 20
  EXPECT_EQ(in.cursorStart, 2);
  EXPECT_EQ(in.cursorEnd, 9);
  EXPECT_EQ(in.cursorCell, 81);
  EXPECT_FALSE(in.cursorOff);
  EXPECT_EQ(in.frameNumber, 7u);
  const Picture p(in);
  EXPECT_EQ(p.Dot(0, 0, 8, 0), 0xFFFF0055u);

  // A fade step through the ports changes the picture's colour at once.
  PortOut(kDacWriteIndexPort, kTextColourToDac[1]);
  for (std::uint8_t v : {42, 42, 42}) PortOut(kDacDataPort, v);
  EXPECT_EQ(Picture(CaptureMachine(7)).Dot(0, 0, 0, 0), 0xFFAAAAAAu);
  PortOut(kCrtcIndexPort, kCrtcCursorStart);
  PortOut(kCrtcDataPort, 2 | kCursorOffBit);
  EXPECT_TRUE(CaptureMachine(0).cursorOff);
  EXPECT_EQ(CaptureMachine(0).cursorStart, 2);
}

TEST(Raster, FramesCountAtSeventyHertz) {
  EXPECT_EQ(FrameAt(0), 0u);
  EXPECT_EQ(FrameAt(14285), 0u);
  EXPECT_EQ(FrameAt(14286), 1u);
  EXPECT_EQ(FrameAt(1'000'000), 70u);
  EXPECT_EQ(FrameAt(NextFrameBoundary(5'000'000)), 351u);
  // A frame's start is its first microsecond: the one before is the frame before.
  for (const std::uint64_t frame : {1u, 2u, 69u, 70u, 351u, 1'000'003u}) {
    EXPECT_EQ(FrameAt(FrameStart(frame)), frame) << frame;
    EXPECT_EQ(FrameAt(FrameStart(frame) - 1), frame - 1) << frame;
  }
  EXPECT_EQ(FrameStart(0), 0u);
}

TEST(Raster, ThePictureChangesWithWhatItShowsAndOnlyThen) {
  // A frame before both phases turn (15 is on for the cursor and the
  // characters; 16 turns the cursor off, 32 the characters).
  RasterInput shown = Blank();
  shown.frameNumber = 15;
  const struct Case {
    const char* what;
    void (*change)(RasterInput&);
    bool changed;
  } cases[] = {
      {"nothing", [](RasterInput&) {}, false},
      {"a character", [](RasterInput& in) { Put(in, 3, 4, 'A', 0x07); }, true},
      {"an attribute", [](RasterInput& in) { Put(in, 24, 79, ' ', 0x17); }, true},
      {"a colour", [](RasterInput& in) { in.colours[1] = 0xFF0000AB; }, true},
      {"the cursor shown", [](RasterInput& in) { in.cursorOff = false; }, true},
      {"the hidden cursor moved", [](RasterInput& in) { in.cursorCell = 81; }, true},
      {"the cursor's lines", [](RasterInput& in) { in.cursorStart = 0; }, true},
      // The frame count alone, where no phase shows.
      {"a hidden cursor's phase", [](RasterInput& in) { in.frameNumber = 16; }, false},
      {"the characters' phase, none blinking", [](RasterInput& in) { in.frameNumber = 32; }, false},
      {"many frames on the same phases", [](RasterInput& in) { in.frameNumber = 64 + 15; }, false},
      // And where one does.
      {"a shown cursor's phase",
       [](RasterInput& in) {
         in.cursorOff = false;
         in.frameNumber = 16;
       },
       true},
      {"a blinking character's phase",
       [](RasterInput& in) {
         Put(in, 0, 0, 'B', 0x87);
         in.frameNumber = 32;
       },
       true},
  };
  for (const Case& c : cases) {
    RasterInput now = shown;
    c.change(now);
    EXPECT_EQ(PictureChanged(shown, now), c.changed) << c.what;
  }
  // With the cursor or a blinking character on both, the phase alone counts.
  RasterInput cursor = shown, blinking = shown;
  cursor.cursorOff = false;
  Put(blinking, 0, 0, 'B', 0x87);
  for (const RasterInput* on : {&cursor, &blinking}) {
    RasterInput later = *on;
    later.frameNumber = on == &cursor ? 16 : 32;
    EXPECT_NE(Picture(*on).pixels, Picture(later).pixels);
    EXPECT_TRUE(PictureChanged(*on, later));
    later.frameNumber = on == &cursor ? 14 : 31;  // the same phases
    EXPECT_FALSE(PictureChanged(*on, later));
  }
  // A cursor with no lines to draw (start after end) has no phase to show.
  RasterInput noLines = cursor, noLinesLater = cursor;
  noLines.cursorStart = noLinesLater.cursorStart = 15;
  noLines.cursorEnd = noLinesLater.cursorEnd = 14;
  noLinesLater.frameNumber = 16;
  EXPECT_EQ(Picture(noLines).pixels, Picture(noLinesLater).pixels);
  EXPECT_FALSE(PictureChanged(noLines, noLinesLater));
  // Nor has one that starts below the cell; one on the cell's last line has.
  for (const int start : {15, 16}) {
    RasterInput from = cursor;
    from.cursorStart = start;
    from.cursorEnd = 31;
    RasterInput later = from;
    later.frameNumber = 16;
    EXPECT_EQ(Picture(from).pixels != Picture(later).pixels, start == 15) << start;
    EXPECT_EQ(PictureChanged(from, later), start == 15) << start;
  }
}

}  // namespace
