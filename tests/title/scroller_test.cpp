// The big-font scroller on fixture art: which character each step picks,
// which of its columns enters at column 80, and that the band alone moves.
#include "title/scroller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "screen/cell_offset.h"
#include "screen/text_screen.h"
#include "tests/title/title_fixture.h"

namespace title_test {
namespace {

constexpr int kBandTop = 3;  // rows 3 to 7, as on the title screen

class ScrollerTest : public TitleTest {
 protected:
  void SetUp() override {
    TitleTest::SetUp();
    title::scroller.findScrollGlyph = FindFixtureGlyph;
    OpenTitle(text.pointers.data());
  }
  static void Step() {
    std::memcpy(title::scroller.GlyphBuffer, title::scroller.BlankCellBuffer,
                sizeof title::scroller.GlyphBuffer);
    title::ScrollerStep(kBandTop);
  }
  // Column 80 of the band's five rows.
  static std::vector<Cell> Entered() {
    std::vector<Cell> cells;
    cells.reserve(5);
    for (int j = 0; j < 5; ++j) cells.push_back(ScreenCell(kBandTop + j, 80));
    return cells;
  }
  // What column 80 should show for glyph column m (0 = the spacer) of c.
  static std::vector<Cell> Expected(std::uint8_t c, int m) {
    std::vector<Cell> cells;
    for (int j = 1; j <= 5; ++j) cells.push_back(m == 0 ? Cell{} : FixtureGlyphCell(c, j, m));
    return cells;
  }
  static bool OffBandUntouched() {
    for (std::size_t i = 0; i < machine::kTextMemoryBytes; ++i) {
      const int row = static_cast<int>(i / machine::kRowBytes) + 1;
      if (row >= kBandTop && row < kBandTop + 5) continue;
      if (machine::TextMemory[i] != SentinelAt(i)) return false;
    }
    return true;
  }

  FixtureText text;
};

TEST_F(ScrollerTest, FirstStepShiftsTheBandAndBringsInTheSpacer) {
  FillWithSentinel();
  Step();
  for (int row = kBandTop; row < kBandTop + 5; ++row) {
    for (int c = 1; c <= 79; ++c) {
      const std::size_t from = screen::CellOffset(row, c + 1);
      ASSERT_EQ(ScreenCell(row, c), (Cell{SentinelAt(from), SentinelAt(from + 1)}))
          << row << "," << c;
    }
  }
  EXPECT_EQ(Entered(), Expected(0, 0));
  EXPECT_TRUE(OffBandUntouched());
  EXPECT_EQ(title::scroller.titleFrameCounter, 1u);
  // The glyph decoded in this step is that of line 1's 10th character.
  EXPECT_EQ(BufferCell(title::scroller.GlyphBuffer, 1, 1),
            FixtureGlyphCell(FixtureText::At(1, 10), 1, 1));
}

TEST_F(ScrollerTest, EachCharacterIsASpacerThenItsSevenColumns) {
  FillWithSentinel();
  const std::uint8_t first = FixtureText::At(1, 10), second = FixtureText::At(1, 11);
  for (int step = 1; step <= 17; ++step) {
    Step();
    const std::uint8_t c = step <= 8 ? first : step <= 16 ? second : FixtureText::At(1, 12);
    EXPECT_EQ(Entered(), Expected(c, (step - 1) % 8)) << "step " << step;
    EXPECT_EQ(title::scroller.glyphColumn, (step - 1) % 8 + 1) << "step " << step;
    EXPECT_EQ(title::scroller.titleFrameCounter, static_cast<std::uint32_t>(step));
  }
  // After 16 steps the two characters lie side by side in columns 64 to 79.
  for (int m = 0; m < 8; ++m) {
    for (int j = 1; j <= 5; ++j) {
      EXPECT_EQ(ScreenCell(kBandTop + j - 1, 64 + m),
                m == 0 ? Cell{} : FixtureGlyphCell(first, j, m));
      EXPECT_EQ(ScreenCell(kBandTop + j - 1, 72 + m),
                m == 0 ? Cell{} : FixtureGlyphCell(second, j, m));
    }
  }
  EXPECT_TRUE(OffBandUntouched());
}

TEST_F(ScrollerTest, ScrollPosSelectsAcrossLineEndsAndTheMessageEnd) {
  struct Case {
    std::uint32_t scrollPos;
    int line, place;
  };
  const Case cases[] = {{1, 1, 10},  {62, 1, 71},  {63, 1, 72}, {64, 2, 1},   {72, 2, 9},
                        {73, 2, 10}, {135, 2, 72}, {136, 3, 1}, {504, 8, 9},  {567, 8, 72},
                        {568, 1, 1}, {575, 1, 8},  {576, 1, 9}, {577, 1, 10}, {0, 1, 9}};
  for (const Case& c : cases) {
    title::scroller.scrollPos = c.scrollPos;
    title::scroller.scrollFrame = 1;
    title::scroller.glyphColumn = 1;  // this step brings in glyph column 1
    Step();
    const std::uint8_t expected = FixtureText::At(c.line, c.place);
    EXPECT_EQ(Entered(), Expected(expected, 1))
        << "scrollPos " << c.scrollPos << ": line " << c.line << ", character " << c.place;
  }
}

TEST_F(ScrollerTest, CharacterWithoutGlyphIsEightBlankColumns) {
  text.Set(1, 10, ' ');
  OpenTitle(text.pointers.data());
  FillWithSentinel();
  for (int step = 1; step <= 8; ++step) {
    Step();
    EXPECT_EQ(Entered(), Expected(0, 0)) << "step " << step;
  }
  Step();  // the spacer of line 1's 11th character
  Step();
  EXPECT_EQ(Entered(), Expected(FixtureText::At(1, 11), 1));
}

// A full stop's shape: row 5, columns 3 to 5 only.
const std::uint8_t kStopBytes[] = {0x0F, 0x10, 24, 24, 24, 24, 25, 1, 0xDC, 0xDC, 0xDC};
const screen::CrunchedImage kStop = {kStopBytes, sizeof kStopBytes};
const screen::CrunchedImage* FindStopForAll(std::uint8_t c) {
  return c == ' ' ? nullptr : &kStop;
}

TEST_F(ScrollerTest, CellsAShortGlyphLeavesOutEnterBlack) {
  title::scroller.findScrollGlyph = FindStopForAll;
  FillWithSentinel();
  const Cell blank{}, space{' ', 0x0F}, dot{0xDC, 0x0F};
  const Cell lastRow[8] = {blank, space, space, dot, dot, dot, blank, blank};
  for (int step = 1; step <= 16; ++step) {
    Step();
    std::vector<Cell> expected(4, blank);
    expected.push_back(lastRow[(step - 1) % 8]);
    EXPECT_EQ(Entered(), expected) << "step " << step;
  }
}

TEST_F(ScrollerTest, OtherBandRowsMoveOnlyThoseRows) {
  FillWithSentinel();
  for (int step = 0; step < 3; ++step) {
    std::memcpy(title::scroller.GlyphBuffer, title::scroller.BlankCellBuffer,
                sizeof title::scroller.GlyphBuffer);
    title::ScrollerStep(21);
  }
  for (std::size_t i = 0; i < machine::kTextMemoryBytes; ++i) {
    const int row = static_cast<int>(i / machine::kRowBytes) + 1;
    if (row >= 21) continue;
    ASSERT_EQ(machine::TextMemory[i], SentinelAt(i)) << "offset " << i;
  }
  EXPECT_EQ(ScreenCell(25, 80), FixtureGlyphCell(FixtureText::At(1, 10), 5, 2));
  EXPECT_EQ(ScreenCell(21, 79), FixtureGlyphCell(FixtureText::At(1, 10), 1, 1));
  EXPECT_EQ(ScreenCell(21, 78), Cell{});
}

// What step n (1-based) of a run from InitScroller brings in at column 80 of
// the band's first row: character k = (n - 1) / 8 of the run is band character
// (k + 9) mod 576, one spacer and seven glyph columns.
Cell ExpectedTopCell(std::uint64_t n) {
  const std::uint64_t k = (n - 1) / 8;
  const int m = static_cast<int>((n - 1) % 8);
  if (m == 0) return Cell{};
  const int index = static_cast<int>((k + 9) % 576);
  return FixtureGlyphCell(FixtureText::At(index / 72 + 1, index % 72 + 1), 1, m);
}

TEST_F(ScrollerTest, AMillionFramesKeepTheCharacterAndFrameSequences) {
  static const FixtureFrames marks;
  title::logoAnimation.frames = marks.images;
  constexpr std::uint64_t kFrames = 1000000;          // about four hours at 70 frames a second
  const std::uint64_t openingYields = host.yields();  // the bars' reveal pauses
  for (std::uint64_t n = 1; n <= kFrames; ++n) {
    driver::DrawTitleFrame();
    const Cell top = ScreenCell(kBandTop, 80);
    const std::uint8_t frame = screen::TextScreen[screen::CellOffset(11, 1)];
    if (top != ExpectedTopCell(n) || frame != 0x40 + n % 30 + 1 ||
        title::scroller.titleFrameCounter != n || title::scroller.scrollPos < 1 ||
        title::scroller.scrollPos > 576) {
      FAIL() << "frame " << n << ": column 80 holds char " << int{top.character} << " attr "
             << int{top.attribute} << ", logo frame " << frame - 0x40 << ", counter "
             << title::scroller.titleFrameCounter << ", scrollPos " << title::scroller.scrollPos;
    }
  }
  EXPECT_EQ(host.yields(), openingYields) << "a step must never yield: frames are presented whole";
}

TEST_F(ScrollerTest, CountersWrapWithoutBreakingEitherSequence) {
  static const FixtureFrames marks;
  title::logoAnimation.frames = marks.images;
  static_assert(title::kTitleFrameCounterWrap % 30 == 0 && title::kTitleFrameCounterWrap % 8 == 0);

  // The message: from its last character round to its first again.
  title::scroller.scrollPos = 576;
  for (int step = 1; step <= 16; ++step) {
    Step();
    const std::uint8_t c = step <= 8 ? FixtureText::At(1, 9) : FixtureText::At(1, 10);
    EXPECT_EQ(Entered(), Expected(c, (step - 1) % 8)) << "step " << step;
  }
  EXPECT_EQ(title::scroller.scrollPos, 2u);

  // The frame counter: frames 29, 30, 1, 2 are drawn across its wrap.
  title::scroller.titleFrameCounter = title::kTitleFrameCounterWrap - 3;
  const std::uint8_t frames[] = {29, 30, 1, 2};
  for (std::uint8_t f : frames) {
    driver::DrawTitleFrame();
    EXPECT_EQ(screen::TextScreen[screen::CellOffset(11, 1)], 0x40 + f);
  }
  EXPECT_EQ(title::scroller.titleFrameCounter, 1u);
}

}  // namespace
}  // namespace title_test
