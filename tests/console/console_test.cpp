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

#include "platform/crtc.h"
#include "platform/headless_host.h"
#include "platform/keyboard.h"
#include "platform/text_memory.h"
#include "screen/cell_offset.h"
#include "screen/text_screen.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsole(); }
  void TearDown() override { ResetConsole(); }

  static std::string RowText(int row, int from = 1, int to = 80) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(TextScreen[CellOffset(row, c)]);
    return s;
  }
  static std::uint8_t Attr(int row, int column) { return TextScreen[CellOffset(row, column) + 1]; }

  platform::HeadlessHost host;
};

// A file in a fresh temporary directory, removed afterwards.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char pattern[] = "/tmp/oxl-console-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/file.txt";
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove_all(dir_); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string dir_, path_;
};

}  // namespace

TEST_F(ConsoleTest, ClearScreenFillsWithSpacesInTheCurrentAttribute) {
  currentAttribute = 0x1E;
  PlaceCursor(10, 10);
  ClearScreen();
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(Attr(25, 80), 0x1E);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(platform::TextMemory[4000], 0);  // beyond the visible screen: untouched
}

TEST_F(ConsoleTest, PlaceCursorIgnoresPositionsOffTheScreen) {
  PlaceCursor(80, 25);
  for (auto [c, r] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}}) {
    PlaceCursor(c, r);
    EXPECT_EQ(CursorColumn(), 80);
    EXPECT_EQ(CursorRow(), 25);
  }
  EXPECT_EQ(platform::CrtcCursorCell(), 24 * 80 + 79);
}

TEST_F(ConsoleTest, WritingPastColumnEightyWrapsAndLeavingRowTwentyFiveScrolls) {
  currentAttribute = 0x07;
  ClearScreen();
  PlaceCursor(1, 2);
  WriteText("second row");
  PlaceCursor(79, 25);
  currentAttribute = 0x4F;
  WriteText("XYZ");
  // "XY" went to row 25, then the screen scrolled and "Z" is at row 25, column 1.
  EXPECT_EQ(RowText(1, 1, 10), "second row");
  EXPECT_EQ(RowText(24, 79, 80), "XY");
  EXPECT_EQ(RowText(25, 1, 2), "Z ");
  EXPECT_EQ(Attr(25, 2), 0x4F);  // the new row is cleared in the current attribute
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleTest, ControlBytes) {
  currentAttribute = 0x07;
  ClearScreen();
  PlaceCursor(5, 3);
  WriteText("ab\bc");  // back one column
  EXPECT_EQ(RowText(3, 5, 6), "ac");
  WriteText("\r>");  // to column 1
  EXPECT_EQ(RowText(3, 1, 1), ">");
  WriteText("\n!");  // down one row, same column
  EXPECT_EQ(RowText(4, 2, 2), "!");
  WriteText("\a");  // the bell draws nothing
  EXPECT_EQ(CursorColumn(), 3);
  PlaceCursor(1, 5);
  WriteText("\b\bq");  // never past column 1
  EXPECT_EQ(RowText(5, 1, 1), "q");
  WriteChar(9);  // a tab is a glyph, not a control
  EXPECT_EQ(TextScreen[CellOffset(5, 2)], 9);
}

TEST_F(ConsoleTest, NumbersForegroundAndLineEnds) {
  currentAttribute = 0x70;
  SetForeground(15);
  EXPECT_EQ(currentAttribute, 0x7F);
  currentAttribute = 0x8F;  // blink is dropped
  SetForeground(8);
  EXPECT_EQ(currentAttribute, 0x08);
  ClearScreen();
  WriteNumber(0);
  WriteChar(' ');
  WriteNumber(4294967295u);
  EndLine();
  EXPECT_EQ(RowText(1, 1, 12), "0 4294967295");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, ExtendedKeysComeAsZeroThenTheirScanCode) {
  host.TypeExtended(platform::kScanDown);
  host.TypeChar(13);
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(NextKey(), 0);
  EXPECT_TRUE(KeyAvailable());  // the scan code still waits
  EXPECT_EQ(NextKey(), 80);
  EXPECT_EQ(NextKey(), 13);
}

TEST_F(ConsoleTest, PausesTakeTheirTimeAndOnlyRepeatedFailedPollsWait) {
  WaitMilliseconds(20);
  EXPECT_EQ(host.NowMicros(), 20'000u);
  WaitMilliseconds(0);
  EXPECT_EQ(host.NowMicros(), 20'000u);

  EXPECT_FALSE(KeyAvailable());  // the first poll returns at once
  EXPECT_EQ(host.NowMicros(), 20'000u);
  TextScreen[0] = 'x';           // drawn straight into text memory, as the screens do
  EXPECT_FALSE(KeyAvailable());  // a loop that draws waits for the next frame
  EXPECT_EQ(host.NowMicros(), platform::NextFrameBoundary(20'000));
  // One that changes nothing (a menu waiting) waits for the key itself, up
  // to a second at a time.
  const std::uint64_t idleFrom = host.NowMicros();
  EXPECT_FALSE(KeyAvailable());
  EXPECT_EQ(host.NowMicros(), idleFrom + 1'000'000);
  host.TypeChar('k', idleFrom + 1'300'000);
  EXPECT_TRUE(KeyAvailable());
  EXPECT_EQ(host.NowMicros(), idleFrom + 1'300'000);
  EXPECT_EQ(NextKey(), 'k');
  WaitMilliseconds(1);
  const std::uint64_t now = host.NowMicros();
  EXPECT_FALSE(KeyAvailable());  // a wait in between resets it
  EXPECT_EQ(host.NowMicros(), now);
}

TEST_F(ConsoleTest, NextKeyWaitsForTheKey) {
  host.TypeChar('k', 300'000);
  EXPECT_EQ(NextKey(), 'k');
  EXPECT_EQ(host.NowMicros(), 300'000u);
}

TEST_F(ConsoleTest, CtrlBreakEndsAtTheNextKeyReadOrWrite) {
  for (bool atWrite : {false, true}) {
    platform::TakeBreak();
    ClearScreen();
    host.TypeBreak();
    EXPECT_TRUE(KeyAvailable());
    try {
      if (atWrite) {
        WriteText("text");
      } else {
        NextKey();
      }
      FAIL() << "no end";
    } catch (const platform::ProgramEnded& end) {
      EXPECT_EQ(end.exitCode, 255);
      EXPECT_EQ(end.report, "^C");
    }
    EXPECT_EQ(RowText(1, 1, 2), "^C");
    EXPECT_EQ(CursorRow(), 2);
  }
}

namespace {

// Reads a whole file through the console's line reading, ten bytes a line at most.
std::vector<std::string> ReadAllLines(const std::string& bytes) {
  TempFile file(bytes);
  OpenTextFile(file.path());
  CheckIo();
  std::vector<std::string> lines;
  while (!AtEndOfFile()) {
    std::uint8_t buffer[10];
    const std::size_t n = ReadLine(buffer, sizeof buffer);
    CheckIo();
    lines.emplace_back(reinterpret_cast<char*>(buffer), n);
  }
  CloseTextFile();
  CheckIo();
  return lines;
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
  OpenTextFile(file.path());
  CheckIo();
  std::uint8_t buffer[80];
  try {
    ReadLine(buffer, sizeof buffer);
    FAIL() << "Ctrl+C waited for the end of the line";
  } catch (const platform::ProgramEnded& end) {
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
  OpenTextFile(file.path());
  CheckIo();
  std::uint8_t buffer[80];
  EXPECT_EQ(ReadLine(buffer, sizeof buffer), 80u);
  ASSERT_FALSE(AtEndOfFile());
  EXPECT_EQ(ReadLine(buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "after");
  EXPECT_TRUE(AtEndOfFile());
  CheckIo();
  CloseTextFile();
}

TEST_F(ConsoleTest, AMissingFileEndsTheProgramWithTheReport) {
  ClearScreen();
  OpenTextFile("OXL-NOT-HERE.NFO");
  std::string first, second;
  for (std::string* report : {&first, &second}) {
    try {
      CheckIo();  // the same call site twice
      FAIL() << "no end";
    } catch (const platform::ProgramEnded& end) {
      EXPECT_EQ(end.exitCode, 2);
      *report = end.report;
    }
    OpenTextFile("OXL-NOT-HERE.NFO");
  }
  EXPECT_TRUE(
      std::regex_match(first, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.")))
      << first;
  EXPECT_EQ(first, second);
  try {
    CheckIo();  // another call site: another place
    FAIL() << "no end";
  } catch (const platform::ProgramEnded& end) {
    EXPECT_NE(end.report, first);
  }
  EXPECT_EQ(RowText(1, 1, 14), "Runtime error ");
}

TEST_F(ConsoleTest, DirectoriesFifosDevicesAndUnopenedFilesFail) {
  char pattern[] = "/tmp/oxl-dir-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);  // opening it must not wait
  for (const std::string& name : {dir, dir + "/fifo", std::string("/dev/zero")}) {
    OpenTextFile(name.c_str());
    try {
      CheckIo();
      FAIL() << name;
    } catch (const platform::ProgramEnded& end) {
      EXPECT_EQ(end.exitCode, 5) << name;
    }
  }
  std::filesystem::remove_all(dir);
  std::uint8_t buffer[4];
  ReadLine(buffer, 4);
  try {
    CheckIo();
    FAIL();
  } catch (const platform::ProgramEnded& end) {
    EXPECT_EQ(end.exitCode, 103);
  }
}

// The line after the report says what failed: the file and the system's reason.
TEST_F(ConsoleTest, EveryFailureSaysWhatFailed) {
  char pattern[] = "/tmp/oxl-detail-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const struct {
    std::function<void()> fail;
    std::string detail;
  } cases[] = {
      {[] { OpenTextFile("OXL-0893.TX1"); }, "OXL-0893.TX1: No such file or directory"},
      {[] { OpenTextFile("no-dir/OXL-0893.TX1"); },
       "no-dir/OXL-0893.TX1: No such file or directory"},
      {[&] { OpenTextFile(dir.c_str()); }, dir + ": Is a directory"},
      {[] { OpenTextFile("/dev/null"); }, "/dev/null: not a regular file"},
      {[] { OpenTextFile("/dev/null/x"); }, "/dev/null/x: Not a directory"},
      {[] {
         std::uint8_t byte = 0;
         ReadLine(&byte, 1);  // the failed open above left no file open
       },
       "/dev/null/x: the file is not open"},
      {[] {
         SetMemoryBudget(100);
         AllocateBlock(1000);
       },
       "out of memory"},
  };
  for (const auto& c : cases) {
    try {
      c.fail();
      CheckIo();
      ADD_FAILURE() << "no end: " << c.detail;
    } catch (const platform::ProgramEnded& end) {
      EXPECT_EQ(end.detail, c.detail);
      EXPECT_EQ(end.report.rfind("Runtime error ", 0), 0u) << end.report;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST_F(ConsoleTest, AllocationBeyondTheMemoryEndsWithCode203) {
  SetMemoryBudget(10000);
  void* block = AllocateBlock(8100);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 8100);
  try {
    AllocateBlock(8100);
    FAIL() << "no end";
  } catch (const platform::ProgramEnded& end) {
    EXPECT_EQ(end.exitCode, 203);
    EXPECT_EQ(end.report.substr(0, 18), "Runtime error 203 ");
  }
  ReleaseBlock(block);
  ReleaseBlock(AllocateBlock(8100));  // released memory can be had again
}
