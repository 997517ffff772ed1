// The frame bars' reveal, watched at every pause, and the two logo stages.
#include "title/logo_reveal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/cell_offset.h"
#include "screen/text_screen.h"
#include "tests/title/title_fixture.h"

namespace title_test {
namespace {

constexpr std::uint8_t kDash = 0xC4;

// The bar row as attribute letters: d 8, l 7, W 15 for dashes; '.' for a cell
// still holding the sentinel; '?' for anything else.
std::string BarPattern(int row) {
  std::string s;
  for (int c = 1; c <= 80; ++c) {
    const std::size_t offset = screen::CellOffset(row, c);
    const Cell cell = ScreenCell(row, c);
    if (cell.character == SentinelAt(offset) && cell.attribute == SentinelAt(offset + 1)) {
      s += '.';
    } else if (cell.character != kDash) {
      s += '?';
    } else {
      s += cell.attribute == 8 ? 'd' : cell.attribute == 7 ? 'l' : cell.attribute == 15 ? 'W' : '?';
    }
  }
  return s;
}

std::string Span(int from, int to, char c) {
  return to >= from ? std::string(to - from + 1, c) : std::string();
}

// Bar row 2 (R = 3) as the viewer sees it during each pause, and whether every
// byte of text memory off the two bar rows still held its sentinel then.
struct Observed {
  std::vector<std::string> bar;
  std::vector<bool> mirrorEqual;  // the mirror row byte for byte as the bar row
  std::vector<std::uint64_t> at;
  bool othersUntouched = true;
};

bool OnlyBarRowsChanged(int barRow, int mirrorRow) {
  for (std::size_t i = 0; i < machine::kTextMemoryBytes; ++i) {
    const std::size_t row = i / machine::kRowBytes + 1;
    if (static_cast<int>(row) == barRow || static_cast<int>(row) == mirrorRow) continue;
    if (machine::TextMemory[i] != SentinelAt(i)) return false;
  }
  return true;
}

Observed WatchReveal(hosts::HeadlessHost& host, std::int16_t scrollerFirstRow) {
  Observed seen;
  const int barRow = scrollerFirstRow - 1, mirrorRow = scrollerFirstRow + 5;
  host.onYield = [&](hosts::HeadlessHost& h) {
    seen.bar.push_back(BarPattern(barRow));
    seen.mirrorEqual.push_back(std::memcmp(screen::TextScreen + screen::CellOffset(barRow, 1),
                                           screen::TextScreen + screen::CellOffset(mirrorRow, 1),
                                           machine::kRowBytes) == 0);
    seen.at.push_back(h.NowMicros());
    seen.othersUntouched = seen.othersUntouched && OnlyBarRowsChanged(barRow, mirrorRow);
  };
  FillWithSentinel();
  title::RevealFrameBars(scrollerFirstRow);
  host.onYield = nullptr;
  return seen;
}

using RevealFrameBarsTest = TitleTest;

TEST_F(RevealFrameBarsTest, EveryPauseShowsTheBarAsItBuildsAndBrightens) {
  const Observed seen = WatchReveal(host, 3);
  ASSERT_EQ(seen.bar.size(), 78u);
  EXPECT_TRUE(seen.othersUntouched);
  for (std::size_t k = 0; k < seen.bar.size(); ++k) {
    EXPECT_TRUE(seen.mirrorEqual[k]) << "pause " << k;
    EXPECT_EQ(seen.at[k], (k + 1) * 15000) << "pause " << k;
  }

  // Pause 0 shows the six dashes of the first two writes.
  EXPECT_EQ(seen.bar[0], "dlW" + Span(4, 77, '.') + "Wld");
  // Steps 0 to 35: two heads run inward, white in front, light grey behind,
  // dark grey trailing; between them the row is still as it was.
  for (int i = 0; i <= 35; ++i) {
    const std::string expected =
        Span(1, i + 2, 'd') + "lW" + Span(i + 5, 76 - i, '.') + "Wl" + Span(79 - i, 80, 'd');
    EXPECT_EQ(seen.bar[i + 1], expected) << "after step " << i;
  }
  // Step 36: the white heads side by side in columns 40 and 41.
  EXPECT_EQ(seen.bar[37], Span(1, 38, 'd') + "lWWl" + Span(43, 80, 'd'));
  // From step 38: white grows from the middle, two light grey cells ahead on the right.
  for (int i = 38; i <= 75; ++i) {
    const std::string expected =
        Span(1, 77 - i, 'd') + Span(78 - i, i + 2, 'W') + "ll" + Span(i + 5, 80, 'd');
    EXPECT_EQ(seen.bar[i + 1], expected) << "after step " << i;
  }
  // The last pause, after step 76.
  EXPECT_EQ(seen.bar[77], "d" + Span(2, 78, 'W') + "ll");
}

TEST_F(RevealFrameBarsTest, FinishedBarsAreIdenticalAndLeaveCursorAndAttribute) {
  screen::textOutput.currentAttribute = 8;
  screen::ClearScreen();
  title::RevealFrameBars(3);
  std::vector<Cell> expected(80, Cell{kDash, 15});
  expected[0].attribute = expected[79].attribute = 8;
  expected[1].attribute = expected[78].attribute = 7;
  for (int row : {2, 8}) {
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(ScreenCell(row, c), expected[c - 1]) << row << "," << c;
  }
  for (int row : {1, 3, 4, 5, 6, 7, 9, 25})
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(ScreenCell(row, c), (Cell{' ', 8})) << row << "," << c;
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 3);
  EXPECT_EQ(screen::textOutput.currentAttribute, 8);
  EXPECT_EQ(host.yields(), 78u);
  EXPECT_EQ(host.waitedMicros(), 78u * 15000);
}

TEST_F(RevealFrameBarsTest, OtherScrollerRowsMoveBothBars) {
  const Observed seen = WatchReveal(host, 10);
  ASSERT_EQ(seen.bar.size(), 78u);
  EXPECT_TRUE(seen.othersUntouched);
  EXPECT_EQ(seen.bar[0], "dlW" + Span(4, 77, '.') + "Wld");
  EXPECT_EQ(BarPattern(9), "dl" + Span(3, 78, 'W') + "ld");
  EXPECT_EQ(std::memcmp(screen::TextScreen + screen::CellOffset(9, 1),
                        screen::TextScreen + screen::CellOffset(15, 1), 160),
            0);
  EXPECT_EQ(screen::CursorRow(), 10);
}

using DrawLogoStagesTest = TitleTest;

// Each stage as it stands during its pause, against the catalogue's images
// drawn in turn over the same sentinel.
TEST_F(DrawLogoStagesTest, TwoStagesEachFollowedByFiftyMilliseconds) {
  for (std::int16_t row : {std::int16_t{11}, std::int16_t{4}}) {
    SCOPED_TRACE(row);
    FillWithSentinel();
    std::vector<std::uint8_t> stage1(screen::TextScreen,
                                     screen::TextScreen + machine::kTextMemoryBytes);
    screen::DrawCrunchedImage(screen::LogoStage1Image, stage1.data(), screen::CellOffset(row, 1));
    std::vector<std::uint8_t> stage2 = stage1;
    screen::DrawCrunchedImage(screen::LogoStage2Image, stage2.data(), screen::CellOffset(row, 1));

    std::vector<std::vector<std::uint8_t>> seen;
    std::vector<std::uint64_t> at;
    host.onYield = [&](hosts::HeadlessHost& h) {
      seen.emplace_back(screen::TextScreen, screen::TextScreen + machine::kTextMemoryBytes);
      at.push_back(h.NowMicros());
    };
    const std::uint64_t start = host.NowMicros();
    title::DrawLogoStages(row);
    host.onYield = nullptr;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0] == stage1);
    EXPECT_TRUE(seen[1] == stage2);
    EXPECT_EQ(at[0] - start, 50000u);
    EXPECT_EQ(at[1] - start, 100000u);
  }
}

}  // namespace
}  // namespace title_test
