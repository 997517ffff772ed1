// The text viewer: the scroll table, the loading rules on small fixture
// files, the window drawing (with the padding of its last row), and whole
// browser passes on the headless machine.
#include "browser/viewer.h"

#include <gmock/gmock.h>

#include "browser/file_menu.h"
#include "screen/catalogue.h"
#include "screen/cell_offset.h"
#include "screen/console.h"
#include "screen/fader.h"
#include "screen/text_screen.h"
#include "tests/support/screens_fixture.h"

namespace {

using screens_test::NumberedLines;
using screens_test::Padded;
using screens_test::ScreenTest;
using screens_test::TempDir;
using ViewerTest = ScreenTest;

constexpr std::uint8_t kUp = machine::kScanUp, kDown = machine::kScanDown,
                       kPageUp = machine::kScanPageUp, kPageDown = machine::kScanPageDown;

std::string SlotText(int line) {
  const std::uint8_t* slot = browser::viewer.LineStore + (line - 1) * browser::kLineSlotBytes;
  return std::string(reinterpret_cast<const char*>(slot + 1), slot[0]);
}

// The top lines that pressing the key again and again visits, until it stops.
std::vector<int> Visits(std::uint16_t top, std::uint16_t lines, std::uint8_t scanCode) {
  std::vector<int> seen;
  for (std::uint16_t next = browser::ScrollTopLine(top, lines, scanCode); next != top;
       next = browser::ScrollTopLine(top, lines, scanCode)) {
    seen.push_back(next);
    top = next;
  }
  return seen;
}

// Writes the three pack names with the given contents (the first is the one
// the menu's first item opens).
void WriteFile(const TempDir& dir, const std::string& bytes) {
  dir.Write("OXL-0893.NFO", bytes);
}

// "Runtime error NNN at SSSS:OOOO." with upper-case hexadecimal groups.
bool IsRuntimeErrorReport(const std::string& report, const std::string& code) {
  const std::string head = "Runtime error " + code + " at ";
  if (report.size() != head.size() + 10 || report.compare(0, head.size(), head) != 0) return false;
  for (std::size_t i = head.size(); i < report.size() - 1; ++i) {
    const char c = report[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == head.size() + 4 ? c != ':' : !hex) return false;
  }
  return report.back() == '.';
}

}  // namespace

TEST(ViewerScroll, LastTopLineAndTheScrollTable) {
  EXPECT_EQ(browser::LastTopLine(0), 1);
  EXPECT_EQ(browser::LastTopLine(17), 1);
  EXPECT_EQ(browser::LastTopLine(18), 1);
  EXPECT_EQ(browser::LastTopLine(19), 2);
  EXPECT_EQ(browser::LastTopLine(100), 83);

  struct Case {
    std::uint16_t top, lines;
    std::uint8_t scanCode;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {1, 0, kDown, 1},
      {1, 10, kDown, 1},
      {1, 18, kDown, 1},
      {1, 19, kDown, 2},
      {2, 19, kDown, 2},
      {1, 19, kUp, 1},
      {2, 19, kUp, 1},
      {50, 100, kUp, 49},
      {83, 100, kDown, 83},
      {1, 0, kPageDown, 1},
      {1, 10, kPageDown, 1},
      {1, 30, kPageDown, 13},
      {1, 45, kPageDown, 28},
      {1, 46, kPageDown, 18},
      {2, 46, kPageDown, 29},
      {24, 100, kPageUp, 7},
      {23, 100, kPageUp, 1},
      {10, 30, kPageUp, 1},
      {50, 100, machine::kScanLeft, 50},
      {50, 100, 13, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browser::ScrollTopLine(c.top, c.lines, c.scanCode), c.expected)
        << "top " << c.top << ", " << c.lines << " lines, scan code " << int{c.scanCode};
  }
  EXPECT_EQ(Visits(1, 100, kPageDown), (std::vector<int>{18, 35, 52, 69, 83}));
  EXPECT_EQ(Visits(83, 100, kPageUp), (std::vector<int>{66, 49, 32, 15, 1}));
  EXPECT_EQ(Visits(1, 100, kDown).size(), 82u);
}

TEST_F(ViewerTest, LoadingRules) {
  const std::string line80(80, 'W');
  std::string line100;
  for (int i = 0; i < 100; ++i) line100 += static_cast<char>('0' + i % 10);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"only the end mark", "\x1a", {}},
      {"CR LF lines", "one\r\ntwo\r\n\x1a", {"one", "two"}},
      {"no line end at the end", "one\r\ntwo", {"one", "two"}},
      {"lone 13s", "a\rb\r\rc\r", {"a", "b", "", "c"}},
      {"only one 10 skipped", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"byte 26 ends the file",
       "a\r\nb\x1a"
       "c\r\nd\r\n",
       {"a", "b"}},
      {"80 characters kept whole", line80 + "\r\nnext\r\n", {line80, "next"}},
      {"longer lines cut to 80", line100 + "\r\nnext\r\n", {line100.substr(0, 80), "next"}},
      {"a tab stays a byte", "a\tb\r\n", {"a\tb"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("f", c.bytes);
    browser::AllocateLineStore();
    browser::LoadTextFile("f");
    ASSERT_EQ(browser::viewer.lineCount, c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(SlotText(int(i) + 1), c.lines[i]);
    // Slots that got no line stay empty lines of spaces.
    const std::uint8_t* next =
        browser::viewer.LineStore + browser::viewer.lineCount * browser::kLineSlotBytes;
    EXPECT_EQ(next[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(next + 1), 80), std::string(80, ' '));
    browser::ReleaseLineStore();
  }
}

TEST_F(ViewerTest, AtMostTheFirstHundredLinesAreLoaded) {
  TempDir dir;
  for (int n : {99, 100, 101, 120}) {
    dir.Write("f", NumberedLines(n));
    browser::AllocateLineStore();
    browser::LoadTextFile("f");
    EXPECT_EQ(browser::viewer.lineCount, std::min(n, 100)) << n << " lines";
    EXPECT_EQ(SlotText(browser::viewer.lineCount),
              "Line " + std::to_string(browser::viewer.lineCount));
    browser::ReleaseLineStore();
  }
}

TEST_F(ViewerTest, TheWindowShowsNineteenLinesFromTheTopLineAndBlankRowsBelowTheEnd) {
  TempDir dir;
  for (int n : {0, 10, 18, 19, 30}) {
    SCOPED_TRACE(testing::Message() << n << " lines");
    dir.Write("f", NumberedLines(n));
    screen::ClearScreen();
    for (int row : {3, 23}) screen::PlaceCursor(1, row), screen::WriteText(std::string(80, '#'));
    browser::AllocateLineStore();
    browser::LoadTextFile("f");
    browser::viewer.topLine = browser::LastTopLine(browser::viewer.lineCount);
    screen::textOutput.currentAttribute = 0x0F;
    browser::DrawTextWindow();
    for (int row = 4; row <= 22; ++row) {
      const int line = browser::viewer.topLine + row - 4;
      EXPECT_EQ(RowText(row), Padded(line <= n ? "Line " + std::to_string(line) : ""))
          << "row " << row;
      EXPECT_TRUE(RowAttrIs(row, 1, 80, 0x0F)) << "row " << row;
    }
    EXPECT_EQ(RowText(3), std::string(80, '#'));
    EXPECT_EQ(RowText(23), std::string(80, '#'));  // the cursor ends there, nothing is written
    EXPECT_EQ(screen::CursorRow(), 23);
    EXPECT_EQ(screen::CursorColumn(), 1);
    browser::ReleaseLineStore();
  }
}

TEST_F(ViewerTest, AnEightyCharacterLineFillsItsRowAndTheNextStartsAtColumnOne) {
  TempDir dir;
  const std::string line80 = std::string(40, 'a') + std::string(40, 'b');
  dir.Write("f", line80 + "\r\nafter\r\n" + line80 + "\r\n");
  browser::AllocateLineStore();
  browser::LoadTextFile("f");
  browser::viewer.topLine = 1;
  browser::DrawTextWindow();
  EXPECT_EQ(RowText(4), line80);
  EXPECT_EQ(RowText(5), Padded("after"));
  EXPECT_EQ(RowText(6), line80);
  EXPECT_EQ(RowText(7), Padded(""));
  browser::ReleaseLineStore();
}

TEST_F(ViewerTest, ControlBytesInALineMoveTheCursorAndATabShowsAsItsGlyph) {
  TempDir dir;
  // Bell takes no column; backspace steps back over the x; the tab is one cell.
  dir.Write("f", std::string("ab\x07xy\bz\tc\r\n"));
  browser::AllocateLineStore();
  browser::LoadTextFile("f");
  browser::viewer.topLine = 1;
  browser::DrawTextWindow();
  // Nine bytes leave six columns of text, so the padding (71 spaces) stops
  // three columns short of the row's end and every later line starts three
  // columns early: the controls shift what follows, as they did on DOS.
  EXPECT_EQ(RowText(4), Padded("abxz\tc"));
  EXPECT_EQ(screen::CursorRow(), 22);
  EXPECT_EQ(screen::CursorColumn(), 78);
  browser::ReleaseLineStore();
}

TEST_F(ViewerTest, ScrollingLeavesNoStaleCharactersOnTheLastRow) {
  // Line 19 stands on row 22 at the top; one Down brings the short line 20 there.
  std::string text;
  for (int i = 1; i <= 18; ++i) text += "short " + std::to_string(i) + "\r\n";
  text += std::string(80, 'L') + "\r\nab\r\n\x1a";
  TempDir dir;
  WriteFile(dir, text);
  host.TypeChar(13);  // the information file
  TypeDown();
  host.TypeChar(27);
  browser::BrowseStep();
  EXPECT_EQ(browser::viewer.topLine, 2);
  EXPECT_EQ(RowText(21), std::string(80, 'L'));
  EXPECT_EQ(RowText(22), Padded("ab"));
}

TEST_F(ViewerTest, APassShowsTheTitleAndFadesInBeforeTheText) {
  TempDir dir;
  WriteFile(dir, NumberedLines(30));
  for (int i = 0; i < 64; ++i) machine::SetDacEntry(i, machine::DacRgb{63, 63, 63});
  screen::SavePalette();
  bool sawTitle = false;
  host.onYield = [&](hosts::HeadlessHost&) {
    if (sawTitle || RowText(2, 35, 46) != "OXL-0893.NFO") return;
    sawTitle = true;  // the first yield with the title up: the fade-in's first, black step
    EXPECT_EQ(machine::DacEntry(63), machine::DacRgb{});
    for (int row = 4; row <= 22; ++row) EXPECT_EQ(RowText(row), Padded("")) << "row " << row;
  };
  host.TypeChar(13);
  host.TypeChar('x');  // plain keys other than Esc do nothing
  host.TypeChar(27);
  browser::BrowseStep();

  EXPECT_TRUE(sawTitle);
  EXPECT_EQ(browser::fileMenu.exitChosen, 0);
  EXPECT_TRUE(RowAttrIs(2, 35, 46, 0x07));
  EXPECT_EQ(RowText(4), Padded("Line 1"));
  EXPECT_EQ(RowText(22), Padded("Line 19"));
  EXPECT_EQ(machine::DacEntry(63), (machine::DacRgb{63, 63, 63}));
  // Fade-out, menu fade-in and fade-out at 5 ms a step, the viewer's at 1 ms:
  // the keys were all waiting, so nothing else paused.
  EXPECT_EQ(host.waitedMicros(), 3u * 64u * 5000u + 64u * 1000u);
  EXPECT_EQ(browser::viewer.LineStore, nullptr);
}

TEST_F(ViewerTest, PagingThroughALongFileStopsAtTheLastHundredthLine) {
  TempDir dir;
  WriteFile(dir, NumberedLines(120));
  host.TypeChar(13);
  for (int i = 0; i < 6; ++i) host.TypeExtended(kPageDown);
  host.TypeChar(27);
  browser::BrowseStep();
  EXPECT_EQ(browser::viewer.lineCount, 100);
  EXPECT_EQ(browser::viewer.topLine, 83);
  EXPECT_EQ(RowText(4), Padded("Line 83"));
  EXPECT_EQ(RowText(21), Padded("Line 100"));
  EXPECT_EQ(RowText(22), Padded(""));
}

TEST_F(ViewerTest, KeysThatDoNotScrollDoNotRedraw) {
  TempDir dir;
  WriteFile(dir, NumberedLines(10));
  bool marked = false;
  host.onYield = [&](hosts::HeadlessHost&) {
    // Once the window is up, scribble on it: only a redraw would wipe this out.
    if (!marked && RowText(4) == Padded("Line 1")) {
      screen::TextScreen[screen::CellOffset(14, 40)] = '*';
      marked = true;
    }
  };
  host.TypeChar(13);
  for (std::uint8_t scan : {kDown, kUp, kPageDown, kPageUp, machine::kScanLeft})
    host.TypeExtended(scan);
  host.TypeChar(27);
  browser::BrowseStep();
  ASSERT_TRUE(marked);
  EXPECT_EQ(screen::TextScreen[screen::CellOffset(14, 40)], '*');
}

TEST_F(ViewerTest, ChoosingExitLeavesABlankBlackScreenAndHoldsNoMemory) {
  TempDir dir;
  WriteFile(dir, NumberedLines(5));
  // Room for one LineStore only: a block kept from a pass would fail the next.
  screen::SetMemoryBudget(browser::kLineSlots * browser::kLineSlotBytes);
  screen::SavePalette();  // the power-on colours, so that black is the fade's doing
  for (int pass = 0; pass < 3; ++pass) {
    host.TypeChar(pass == 2 ? 27 : 13);  // a file twice, then Esc and Enter: Exit
    host.TypeChar(pass == 2 ? 13 : 27);
    browser::BrowseStep();
    EXPECT_EQ(browser::fileMenu.exitChosen, pass == 2 ? 1 : 0);
  }
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(RowText(row), std::string(80, ' ')) << "row " << row;
    EXPECT_TRUE(RowAttrIs(row, 1, 80, 0x08)) << "row " << row;
  }
  for (int i = 0; i < 64; ++i) ASSERT_EQ(machine::DacEntry(i), machine::DacRgb{}) << i;
  EXPECT_EQ(browser::viewer.LineStore, nullptr);
}

TEST_F(ViewerTest, AMissingFileEndsTheProgramWithCodeTwoAndTheReport) {
  TempDir dir;  // empty: no pack files
  host.TypeChar(13);
  try {
    browser::BrowseStep();
    FAIL() << "BrowseStep returned";
  } catch (const machine::ProgramEnded& end) {
    EXPECT_EQ(end.exitCode, 2);
    EXPECT_TRUE(IsRuntimeErrorReport(end.report, "002")) << end.report;
    EXPECT_EQ(RowText(1, 1, static_cast<int>(end.report.size())), end.report);
  }
}

TEST_F(ViewerTest, TheViewerWritesTheTitleAndTheWindowOverTheFrameAndNothingElse) {
  TempDir dir;
  WriteFile(dir, NumberedLines(70));
  host.TypeChar(13);
  host.TypeExtended(kPageDown);
  host.TypeChar(27);
  browser::BrowseStep();
  EXPECT_EQ(browser::viewer.topLine, 18);
  auto written = [](int row, int column) {
    return (row == 2 && column >= 35 && column <= 46) || (row >= 4 && row <= 22);
  };
  EXPECT_THAT(
      ChangedCellsOutside(screens_test::ClearedWith(screen::ViewerFrameImage, 0x08), written),
      testing::IsEmpty());
  EXPECT_EQ(RowText(2, 35, 46), "OXL-0893.NFO");
  for (int row = 4; row <= 22; ++row) {
    EXPECT_TRUE(RowAttrIs(row, 1, 80, 0x0F)) << "row " << row;
    const int line = 18 + row - 4;
    EXPECT_EQ(RowText(row), Padded(line <= 70 ? "Line " + std::to_string(line) : ""));
  }
}
