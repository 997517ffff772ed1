// The hosts' shared plumbing: a paste longer than the BIOS queue reaches the
// program whole and in order up to the backlog's limit; the end-signal guard
// takes only the signals it may and gives every one back as it was; the
// lines after a run say each part once, on its stream, in order.
#include "hosts/host_kit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/program_run.h"
#include "machine/crtc.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/raster.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"

using namespace hosts;
using namespace machine;

namespace {

// What every host shows before the opening wipe, and what the closing fade-in
// brings back: blanks in light grey on black, to the last cell, in the
// power-on colours, the cursor showing where asked; nothing left of before.
TEST(ResetToPrompt, BlanksInLightGreyInThePowerOnColoursWithTheCursorWhereAsked) {
  for (const int cursorCell : {0, 24 * 80 + 79}) {
    SCOPED_TRACE(cursorCell);
    std::fill(std::begin(TextMemory), std::end(TextMemory), std::uint8_t{0xAB});
    for (int i = 0; i < kDacEntries; ++i) SetDacEntry(i, DacRgb{1, 2, 3});
    CrtcWriteIndex(0x0A);
    CrtcWriteData(0x20);  // the cursor off
    ResetToPrompt(cursorCell);
    int wrongCells = 0;
    for (int i = 0; i < kVisibleScreenBytes; i += 2) {
      wrongCells += TextMemory[i] != 0x20 || TextMemory[i + 1] != 0x07;
    }
    EXPECT_EQ(wrongCells, 0);
    EXPECT_EQ(TextMemory[kVisibleScreenBytes], 0);  // the rest of memory as at power-on
    EXPECT_EQ(CrtcCursorCell(), cursorCell);
    EXPECT_FALSE(CrtcCursorHidden());
    const RasterInput shown = CaptureMachine(0);
    EXPECT_EQ(shown.colours[0], 0xFF000000u);
    EXPECT_EQ(shown.colours[7], 0xFFAAAAAAu);  // light grey
    EXPECT_EQ(shown.colours[8], 0xFF555555u);
    EXPECT_EQ(shown.colours[15], 0xFFFFFFFFu);
  }
}

// Each key carries its own index, low byte in the character and high byte in the scan code, so a
// lost, repeated or swapped key shows at once: key 258 is character 2, scan code 1.
TEST(KeyBacklog, APasteWaitsForRoomInOrderAndIsCutAtTheLimit) {
  ResetMachine();
  KeyBacklog backlog;
  const std::size_t typed = kBacklogLimit + 100;
  for (std::size_t i = 0; i < typed; ++i) {
    backlog.Add(KeyStroke{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
  }
  std::size_t read = 0;
  backlog.FeedQueue();
  EXPECT_EQ(KeysWaiting(), static_cast<std::uint32_t>(kKeyQueueCapacity));
  // Every pop makes room that the next feed fills from the backlog, so the loop ends only once
  // both are empty. Without the feed inside it, reading would stop after the first
  // kKeyQueueCapacity keys.
  while (KeyWaiting()) {
    const KeyStroke key = PopKey();
    ASSERT_EQ(key.character, static_cast<std::uint8_t>(read)) << "key " << read;
    ASSERT_EQ(key.scanCode, static_cast<std::uint8_t>(read >> 8)) << "key " << read;
    ++read;
    backlog.FeedQueue();  // a yield point after each read
  }
  EXPECT_EQ(read, kBacklogLimit);
  EXPECT_TRUE(backlog.empty());
  ResetMachine();
}

// Written inside a signal handler and read outside it, hence the volatile sig_atomic_t.
volatile std::sig_atomic_t caught = 0;
void Catch(int signal) {
  caught = signal;
}
// Only its address matters: a handler that is neither the default nor Catch, to stand for one
// installed earlier.
void Other(int) {}

TEST(EndSignalGuard, TakesWhatItMayAndGivesEverySignalBack) {
  enum class Before { kDefault, kIgnored, kHandled };
  struct Case {
    const char* name;
    Before before;
    EndSignalGuard::Take take;
    bool taken;
  } cases[] = {
      {"default, all", Before::kDefault, EndSignalGuard::Take::kAll, true},
      {"ignored, all", Before::kIgnored, EndSignalGuard::Take::kAll, true},
      {"handled, all", Before::kHandled, EndSignalGuard::Take::kAll, true},
      {"default, where default", Before::kDefault, EndSignalGuard::Take::kWhereDefault, true},
      {"ignored, where default", Before::kIgnored, EndSignalGuard::Take::kWhereDefault, false},
      {"handled, where default", Before::kHandled, EndSignalGuard::Take::kWhereDefault, false},
  };
  // A null new action makes sigaction report the current handler without changing it.
  const auto handlerOf = [](int signal) {
    struct sigaction now = {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction set = {};
    set.sa_handler = c.before == Before::kDefault   ? SIG_DFL
                     : c.before == Before::kIgnored ? SIG_IGN
                                                    : &Other;
    sigemptyset(&set.sa_mask);
    // Holds the process's own SIGUSR1 action, put back at the end of each pass so that no case
    // inherits another's.
    struct sigaction saved = {};
    ASSERT_EQ(::sigaction(SIGUSR1, &set, &saved), 0);
    {
      // The inner scope ends the guard's life before the checks below it. SIGUSR2 is left at its
      // default, so either kind of take must claim it.
      const EndSignalGuard guard({SIGUSR1, SIGUSR2}, &Catch, c.take);
      EXPECT_EQ(handlerOf(SIGUSR1) == &Catch, c.taken);
      EXPECT_EQ(handlerOf(SIGUSR2), &Catch);  // at its default
      if (c.taken) {
        // Cleared first, so a value left by an earlier case cannot pass for this one. The handler
        // has run by the time raise returns.
        caught = 0;
        ::raise(SIGUSR1);
        EXPECT_EQ(caught, SIGUSR1);
      }
    }
    EXPECT_EQ(handlerOf(SIGUSR1), set.sa_handler);
    EXPECT_EQ(handlerOf(SIGUSR2), SIG_DFL);
    ::sigaction(SIGUSR1, &saved, nullptr);
  }
}

std::vector<std::pair<int, std::string>> written;
// Each call becomes its own entry, so the comparison sees the stream, the order and how the text
// was split between calls.
bool Keep(int fd, std::string_view bytes) {
  written.emplace_back(fd, std::string(bytes));
  return true;
}

TEST(PrintRunEnd, EachPartOnceOnItsStreamInOrder) {
  const auto noDevices = [] {};
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<std::pair<int, std::string>> lines;
  } cases[] = {
      {"an end with nothing to say", [] { throw ProgramEnded{}; }, {}},
      {"a run that returns", [] {}, {}},
      {"a run-time error",
       [] {
         // The second value goes to stream 1 as it is, the third to stream 2 behind the program's
         // name; the exit code itself is not printed.
         throw ProgramEnded{2, "Runtime error 2", "OXL-0893.TX1: No such file or directory"};
       },
       {{1, "Runtime error 2\n"}, {2, "oxlview: OXL-0893.TX1: No such file or directory\n"}}},
      {"Ctrl+Break",
       [] {
         throw ProgramEnded{255, "^C"};
       },
       {{1, "^C\n"}}},
      {"an exception inside",
       [] { throw std::runtime_error("no memory left"); },
       {{2, "oxlview: no memory left\n"}}},
      {"something else thrown", [] { throw 3; }, {{2, "oxlview: unexpected internal error\n"}}},
  };
  for (const Case& c : cases) {
    // The list outlives a case, so it must start empty for each.
    written.clear();
    PrintRunEnd(RunToEnd(c.run, noDevices), Keep);
    EXPECT_EQ(written, c.lines) << c.name;
  }
}

}  // namespace

// The lines go out through the C streams, as the report before them did, and
// say whether all of them went.
TEST(WriteThroughStreams, WritesAllAndSaysSo) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool out = WriteThroughStreams(STDOUT_FILENO, "to stdout\n");
  const bool err = WriteThroughStreams(STDERR_FILENO, "to stderr\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n");
  EXPECT_TRUE(out);
  EXPECT_TRUE(err);
}
