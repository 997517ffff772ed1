// Console services on the headless machine: writes, keys, pauses, text files
// and the run-time error report.
#include "screen/console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "hosts/headless_host.h"
#include "machine/crtc.h"
#include "machine/keyboard.h"
#include "machine/text_memory.h"
#include "screen/cell_offset.h"
#include "screen/text_screen.h"
#include "tests/support/reset.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/screen_text.h"

namespace {

using test_support::Attr;
using test_support::RowText;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::ResetEverything(); }
  void TearDown() override { test_support::ResetEverything(); }

  hosts::HeadlessHost host;
};

// A file in a fresh temporary directory, removed afterwards.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) { folder_.Write("file.txt", bytes); }
  const char* path() const { return path_.c_str(); }

 private:
  const test_support::ScratchFolder folder_{"console"};
  const std::string path_ = folder_.Path("file.txt");
};

}  // namespace

TEST_F(ConsoleTest, ClearScreenFillsWithSpacesInTheCurrentAttribute) {
  screen::textOutput.currentAttribute = 0x1E;
  screen::PlaceCursor(10, 10);
  screen::ClearScreen();
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(Attr(25, 80), 0x1E);
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 1);
  EXPECT_EQ(machine::TextMemory[4000], 0);  // beyond the visible screen: untouched
}

TEST_F(ConsoleTest, PlaceCursorIgnoresPositionsOffTheScreen) {
  screen::PlaceCursor(80, 25);
  for (auto [c, r] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}}) {
    screen::PlaceCursor(c, r);
    EXPECT_EQ(screen::CursorColumn(), 80);
    EXPECT_EQ(screen::CursorRow(), 25);
  }
  EXPECT_EQ(machine::CrtcCursorCell(), 24 * 80 + 79);
  // The edges themselves are on the screen.
  for (auto [c, r] : {std::pair{1, 1}, {80, 1}, {1, 25}, {80, 25}}) {
    screen::PlaceCursor(40, 12);
    screen::PlaceCursor(c, r);
    EXPECT_EQ(screen::CursorColumn(), c);
    EXPECT_EQ(screen::CursorRow(), r);
  }
}

TEST_F(ConsoleTest, WritingPastColumnEightyWrapsAndLeavingRowTwentyFiveScrolls) {
  screen::textOutput.currentAttribute = 0x07;
  screen::ClearScreen();
  screen::PlaceCursor(1, 2);
  screen::WriteText("second row");
  screen::PlaceCursor(79, 25);
  screen::textOutput.currentAttribute = 0x4F;
  screen::WriteText("XYZ");
  // "XY" went to row 25, then the screen scrolled and "Z" is at row 25, column 1.
  EXPECT_EQ(RowText(1, 1, 10), "second row");
  EXPECT_EQ(RowText(24, 79, 80), "XY");
  EXPECT_EQ(RowText(25, 1, 2), "Z ");
  EXPECT_EQ(Attr(25, 2), 0x4F);  // the new row is cleared in the current attribute
  EXPECT_EQ(screen::CursorColumn(), 2);
  EXPECT_EQ(screen::CursorRow(), 25);
}

// Row 25 is the last: a line feed or a wrap on row 24 moves down without
// scrolling, only leaving row 25 scrolls, and by exactly one row.
TEST_F(ConsoleTest, OnlyLeavingTheLastRowScrolls) {
  const struct {
    const char* name;
    int column, row;
    const char* text;
    int scrolled;  // rows the screen moved up
    int wantColumn, wantRow;
  } cases[] = {
      {"line feed on row 24", 3, 24, "\n", 0, 3, 25},
      {"wrap at the end of row 24", 80, 24, "w", 0, 1, 25},
      {"line feed on row 25", 3, 25, "\n", 1, 3, 25},
      {"wrap at the end of row 25", 80, 25, "w", 1, 1, 25},
      {"two line feeds on row 24", 3, 24, "\n\n", 1, 3, 25},
      {"line ends from row 23", 1, 23, "\r\n\r\n", 0, 1, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen::textOutput.currentAttribute = 0x07;
    screen::ClearScreen();
    for (int row = 1; row <= 25; ++row) {
      screen::PlaceCursor(1, row);
      screen::WriteText("row " + std::to_string(row));
    }
    machine::TextMemory[machine::kVisibleScreenBytes - 2] = 'L';  // the last cell
    screen::textOutput.currentAttribute = 0x1E;
    screen::PlaceCursor(c.column, c.row);
    screen::WriteText(c.text);
    EXPECT_EQ(RowText(1, 1, 6), "row " + std::to_string(1 + c.scrolled) + " ");
    if (c.scrolled > 0) {  // the row that came in is blank, to its last cell
      EXPECT_EQ(RowText(25), std::string(80, ' '));
      EXPECT_EQ(Attr(25, 80), 0x1E);
    }
    EXPECT_EQ(RowText(25 - c.scrolled, 1, 6), "row 25");
    EXPECT_EQ(screen::CursorColumn(), c.wantColumn);
    EXPECT_EQ(screen::CursorRow(), c.wantRow);
  }
}

// The cursor is read back from the CRT controller, where a cell past the
// last one (the host's or a stale value) counts as the first.
TEST_F(ConsoleTest, TheLastCellIsTheLastCursorPosition) {
  machine::CrtcPlaceCursor(24 * 80 + 79);
  EXPECT_EQ(screen::CursorColumn(), 80);
  EXPECT_EQ(screen::CursorRow(), 25);
  machine::CrtcPlaceCursor(25 * 80);
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 1);
}

TEST_F(ConsoleTest, ControlBytes) {
  screen::textOutput.currentAttribute = 0x07;
  screen::ClearScreen();
  screen::PlaceCursor(5, 3);
  screen::WriteText("ab\bc");  // back one column
  EXPECT_EQ(RowText(3, 5, 6), "ac");
  screen::WriteText("\r>");  // to column 1
  EXPECT_EQ(RowText(3, 1, 1), ">");
  screen::WriteText("\n!");  // down one row, same column
  EXPECT_EQ(RowText(4, 2, 2), "!");
  screen::WriteText("\a");  // the bell draws nothing
  EXPECT_EQ(screen::CursorColumn(), 3);
  screen::PlaceCursor(1, 5);
  screen::WriteText("\b\bq");  // never past column 1
  EXPECT_EQ(RowText(5, 1, 1), "q");
  screen::WriteChar(9);  // a tab is a glyph, not a control
  EXPECT_EQ(screen::TextScreen[screen::CellOffset(5, 2)], 9);
}

TEST_F(ConsoleTest, NumbersForegroundAndLineEnds) {
  screen::textOutput.currentAttribute = 0x70;
  screen::SetForeground(15);
  EXPECT_EQ(screen::textOutput.currentAttribute, 0x7F);
  screen::textOutput.currentAttribute = 0x8F;  // blink is dropped
  screen::SetForeground(8);
  EXPECT_EQ(screen::textOutput.currentAttribute, 0x08);
  screen::ClearScreen();
  screen::WriteNumber(0);
  screen::WriteChar(' ');
  screen::WriteNumber(4294967295u);
  screen::EndLine();
  EXPECT_EQ(RowText(1, 1, 12), "0 4294967295");
  EXPECT_EQ(screen::CursorRow(), 2);
  EXPECT_EQ(screen::CursorColumn(), 1);
}

TEST_F(ConsoleTest, ExtendedKeysComeAsZeroThenTheirScanCode) {
  host.TypeExtended(machine::kScanDown);
  host.TypeChar(13);
  EXPECT_TRUE(screen::KeyAvailable());
  EXPECT_EQ(screen::NextKey(), 0);
  EXPECT_TRUE(screen::KeyAvailable());  // the scan code still waits
  EXPECT_EQ(screen::NextKey(), 80);
  EXPECT_EQ(screen::NextKey(), 13);
}

TEST_F(ConsoleTest, PausesTakeTheirTimeAndOnlyRepeatedFailedPollsWait) {
  screen::WaitMilliseconds(20);
  EXPECT_EQ(host.NowMicros(), 20'000u);
  screen::WaitMilliseconds(0);
  EXPECT_EQ(host.NowMicros(), 20'000u);

  EXPECT_FALSE(screen::KeyAvailable());  // the first poll returns at once
  EXPECT_EQ(host.NowMicros(), 20'000u);
  screen::TextScreen[0] = 'x';           // drawn straight into text memory, as the screens do
  EXPECT_FALSE(screen::KeyAvailable());  // a loop that draws waits for the next frame
  EXPECT_EQ(host.NowMicros(), machine::NextFrameBoundary(20'000));
  // One that changes nothing (a menu waiting) waits for the key itself, up
  // to a second at a time.
  const std::uint64_t idleFrom = host.NowMicros();
  EXPECT_FALSE(screen::KeyAvailable());
  EXPECT_EQ(host.NowMicros(), idleFrom + 1'000'000);
  host.TypeChar('k', idleFrom + 1'300'000);
  EXPECT_TRUE(screen::KeyAvailable());
  EXPECT_EQ(host.NowMicros(), idleFrom + 1'300'000);
  EXPECT_EQ(screen::NextKey(), 'k');
  screen::WaitMilliseconds(1);
  const std::uint64_t now = host.NowMicros();
  EXPECT_FALSE(screen::KeyAvailable());  // a wait in between resets it
  EXPECT_EQ(host.NowMicros(), now);
}

TEST_F(ConsoleTest, NextKeyWaitsForTheKey) {
  host.TypeChar('k', 300'000);
  EXPECT_EQ(screen::NextKey(), 'k');
  EXPECT_EQ(host.NowMicros(), 300'000u);
}

TEST_F(ConsoleTest, CtrlBreakEndsAtTheNextKeyReadOrWrite) {
  for (bool atWrite : {false, true}) {
    machine::TakeBreak();
    screen::ClearScreen();
    host.TypeBreak();
    EXPECT_TRUE(screen::KeyAvailable());
    try {
      if (atWrite) {
        screen::WriteText("text");
      } else {
        screen::NextKey();
      }
      FAIL() << "no end";
    } catch (const machine::ProgramEnded& end) {
      EXPECT_EQ(end.exitCode, 255);
      EXPECT_EQ(end.report, "^C");
    }
    EXPECT_EQ(RowText(1, 1, 2), "^C");
    EXPECT_EQ(screen::CursorRow(), 2);
  }
}

namespace {

// Reads a whole file through the console's line reading, ten bytes a line at most.
std::vector<std::string> ReadAllLinesOf(const char* path) {
  screen::OpenTextFile(path);
  screen::CheckIo();
  std::vector<std::string> lines;
  while (!screen::AtEndOfFile()) {
    std::uint8_t buffer[10];
    const std::size_t n = screen::ReadLine(buffer, sizeof buffer);
    screen::CheckIo();
    lines.emplace_back(reinterpret_cast<char*>(buffer), n);
  }
  screen::CloseTextFile();
  screen::CheckIo();
  return lines;
}

std::vector<std::string> ReadAllLines(const std::string& bytes) {
  TempFile file(bytes);
  return ReadAllLinesOf(file.path());
}

}  // namespace

TEST_F(ConsoleTest, ReadLineByteRules) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\x1A", {}},
      {"no ending", {"no ending"}},
      {"plain\r\nlone cr\rnext", {"plain", "lone cr", "next"}},  // CR LF, and a lone 13
      {"lf\nstays\r\n", {"lf\nstays"}},                          // a 10 inside is part of the line
      {"a\r\n\nb", {"a", "\nb"}},                                // only one 10 is skipped
      {"a\r\r\nb", {"a", "", "b"}},
      {"cut here and skip\r\nnext", {"cut here a", "next"}},  // the rest of a long line skipped
      {"x\x1A\r\ny", {"x"}},                                  // 26 ends the file
      {"cr then two lf\r\n\nbefore eof\x1A"
       "after eof\r\n",
       {"cr then tw", "\nbefore eo"}},
      // Files are read in 64 KiB blocks: a 13 ending one block, its 10 the next.
      {std::string(65535, 'a') + "\r\nb", {std::string(10, 'a'), "b"}},
      {std::string(65536, 'a') + "\x1A" + "b", {std::string(10, 'a')}},
      {std::string(65536 * 3 + 7, 'a') + "\rb\r", {std::string(10, 'a'), "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAllLines(c.bytes), c.lines) << c.bytes;
}

// The rest of an overlong line is skipped in blocks, and a signal or Ctrl+C
// is looked at every megabyte of it: a huge line must not hold the program.
TEST_F(ConsoleTest, SkippingAnOverlongLineListensForInterrupts) {
  const std::string line(8 << 20, 'x');
  TempFile file(line + "\r\nnext\r\n");
  EXPECT_EQ(ReadAllLines(line + "\r\nnext\r\n"),
            (std::vector<std::string>{std::string(10, 'x'), "next"}));
  EXPECT_GE(host.interruptChecks(), 7u);

  const std::uint64_t checks = host.interruptChecks();
  host.TypeBreak();
  screen::OpenTextFile(file.path());
  screen::CheckIo();
  std::uint8_t buffer[80];
  try {
    screen::ReadLine(buffer, sizeof buffer);
    FAIL() << "Ctrl+C waited for the end of the line";
  } catch (const machine::ProgramEnded& end) {
    EXPECT_EQ(end.exitCode, 255);
    EXPECT_EQ(end.report, "^C");
  }
  EXPECT_EQ(host.interruptChecks(), checks + 1);  // the first check, after one megabyte
}

// A line of more than 4 GiB (a sparse file: no disk used) is skipped whole,
// the hole stepped over, the data after it read.
TEST_F(ConsoleTest, ALineBeyondFourGigabytesIsSkipped) {
  TempFile file("");
  {
    std::ofstream out(file.path(), std::ios::binary);
    out << "start";
    out.seekp((std::streamoff{1} << 32) + 100);
    out << "tail of the line\r\nafter";
  }
  screen::OpenTextFile(file.path());
  screen::CheckIo();
  std::uint8_t buffer[80];
  EXPECT_EQ(screen::ReadLine(buffer, sizeof buffer), 80u);
  ASSERT_FALSE(screen::AtEndOfFile());
  EXPECT_EQ(screen::ReadLine(buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "after");
  EXPECT_TRUE(screen::AtEndOfFile());
  screen::CheckIo();
  screen::CloseTextFile();
}

// A line still shorter than the window when a read block ends, a hole right
// after it: the hole's zero bytes are the line's, up to the window, and only
// then is the rest of the hole stepped over.
TEST_F(ConsoleTest, AShortLineRunningIntoAHoleReadsItsZeros) {
  TempFile file("");
  {
    std::ofstream out(file.path(), std::ios::binary);
    for (int i = 0; i < 7281; ++i) out << "aaaaaaa\r\n";
    out << "bbbbbb";  // to the end of the first 64 KiB block
    out.seekp(65536 + (1 << 20));
    out << "c\r\nd";
  }
  const std::vector<std::string> lines = ReadAllLinesOf(file.path());
  ASSERT_EQ(lines.size(), 7283u);
  EXPECT_EQ(lines[7280], "aaaaaaa");
  EXPECT_EQ(lines[7281], std::string("bbbbbb") + std::string(4, '\0'));
  EXPECT_EQ(lines[7282], "d");
}

TEST_F(ConsoleTest, AMissingFileEndsTheProgramWithTheReport) {
  screen::ClearScreen();
  screen::OpenTextFile("OXL-NOT-HERE.NFO");
  std::string first, second;
  for (std::string* report : {&first, &second}) {
    try {
      screen::CheckIo();  // the same call site twice
      FAIL() << "no end";
    } catch (const machine::ProgramEnded& end) {
      EXPECT_EQ(end.exitCode, 2);
      *report = end.report;
    }
    screen::OpenTextFile("OXL-NOT-HERE.NFO");
  }
  EXPECT_TRUE(
      std::regex_match(first, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.")))
      << first;
  EXPECT_EQ(first, second);
  try {
    screen::CheckIo();  // another call site: another place
    FAIL() << "no end";
  } catch (const machine::ProgramEnded& end) {
    EXPECT_NE(end.report, first);
  }
  EXPECT_EQ(RowText(1, 1, 14), "Runtime error ");
}

TEST_F(ConsoleTest, DirectoriesFifosDevicesAndUnopenedFilesFail) {
  const test_support::ScratchFolder folder("dir");
  const std::string dir = folder.path().string();
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);  // opening it must not wait
  for (const std::string& name : {dir, dir + "/fifo", std::string("/dev/zero")}) {
    screen::OpenTextFile(name.c_str());
    try {
      screen::CheckIo();
      FAIL() << name;
    } catch (const machine::ProgramEnded& end) {
      EXPECT_EQ(end.exitCode, 5) << name;
    }
  }
  std::uint8_t buffer[4];
  screen::ReadLine(buffer, 4);
  try {
    screen::CheckIo();
    FAIL();
  } catch (const machine::ProgramEnded& end) {
    EXPECT_EQ(end.exitCode, 103);
  }
}

// The line after the report says what failed: the file and the system's reason.
TEST_F(ConsoleTest, EveryFailureSaysWhatFailed) {
  const test_support::ScratchFolder folder("detail");
  const std::string dir = folder.path().string();
  const struct {
    std::function<void()> fail;
    std::string detail;
  } cases[] = {
      {[] { screen::OpenTextFile("OXL-0893.TX1"); }, "OXL-0893.TX1: No such file or directory"},
      {[] { screen::OpenTextFile("no-dir/OXL-0893.TX1"); },
       "no-dir/OXL-0893.TX1: No such file or directory"},
      {[&] { screen::OpenTextFile(dir.c_str()); }, dir + ": Is a directory"},
      {[] { screen::OpenTextFile("/dev/null"); }, "/dev/null: not a regular file"},
      {[] { screen::OpenTextFile("/dev/null/x"); }, "/dev/null/x: Not a directory"},
      {[] {
         std::uint8_t byte = 0;
         screen::ReadLine(&byte, 1);  // the failed open above left no file open
       },
       "/dev/null/x: the file is not open"},
      {[] {
         screen::SetMemoryBudget(100);
         screen::AllocateBlock(1000);
       },
       "out of memory"},
  };
  for (const auto& c : cases) {
    try {
      c.fail();
      screen::CheckIo();
      ADD_FAILURE() << "no end: " << c.detail;
    } catch (const machine::ProgramEnded& end) {
      EXPECT_EQ(end.detail, c.detail);
      EXPECT_EQ(end.report.rfind("Runtime error ", 0), 0u) << end.report;
    }
  }
}

TEST_F(ConsoleTest, AllocationBeyondTheMemoryEndsWithCode203) {
  screen::SetMemoryBudget(10000);
  void* block = screen::AllocateBlock(8100);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 8100);
  try {
    screen::AllocateBlock(8100);
    FAIL() << "no end";
  } catch (const machine::ProgramEnded& end) {
    EXPECT_EQ(end.exitCode, 203);
    EXPECT_EQ(end.report.substr(0, 18), "Runtime error 203 ");
  }
  screen::ReleaseBlock(block);
  screen::ReleaseBlock(screen::AllocateBlock(8100));  // released memory can be had again
}
