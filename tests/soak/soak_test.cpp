// Long runs of the whole program on the headless machine's virtual clock,
// with the pack's real files: hours of title show, then hours of paging
// through the three text files. As they go, the heap in use must stay where
// it was, and the screens must repeat exactly: the title's frame n and frame
// n + 23,040 (the scroller's 4,608-frame cycle and the 30 logo frames) are
// the same screen, and every view of a file at a given top line is the same.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "browser/file_menu.h"
#include "browser/viewer.h"
#include "driver/program.h"
#include "hosts/headless_host.h"
#include "machine/keyboard.h"
#include "machine/text_memory.h"
#include "tests/support/reset.h"
#include "tests/support/scratch_folder.h"
#include "title/scroller.h"

#if defined(__SANITIZE_ADDRESS__)
#define OXL_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXL_SOAK_ASAN 1
#endif
#endif
#if defined(OXL_SOAK_ASAN)
// The sanitizer runtime's count of live heap bytes (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr std::uint64_t kSecond = 1'000'000;
constexpr std::uint64_t kHour = 3600 * kSecond;
constexpr std::uint64_t kTitleCycle = 23040;  // lcm(576 characters x 8 steps, 30 frames)
// Heap growth allowed over a whole soak: far below one byte a frame.
constexpr std::size_t kHeapSlack = 16 * 1024;

// Bytes the program holds on the heap now (the sanitizer's count under ASan,
// whose freed blocks wait in quarantine).
std::size_t LiveHeapBytes() {
#if defined(OXL_SOAK_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::uint64_t ScreenHash() {
  std::uint64_t hash = 1469598103934665603ull;
  for (int i = 0; i < machine::kVisibleScreenBytes; ++i) {
    hash = (hash ^ machine::TextMemory[i]) * 1099511628211ull;
  }
  return hash;
}

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetEverything();
    std::filesystem::copy(std::filesystem::path(OXL_SOURCE_DIR) / "pack", scratch_.path());
    scratch_.Enter();
    host_.idleLimitMicros = 24 * kHour;
  }
  void TearDown() override {
    host_.onYield = nullptr;
    scratch_.Leave();
    test_support::ResetEverything();
  }

  int Run() {
    try {
      driver::RunProgram();
    } catch (const machine::ProgramEnded& end) {
      return end.exitCode;
    }
    return -1;
  }

  hosts::HeadlessHost host_;
  test_support::ScratchFolder scratch_{"soak"};
};

TEST_F(SoakTest, HoursOfTitleShowRepeatTheirCycleWithNoGrowth) {
  constexpr std::uint64_t kTitleHours = 3;
  host_.TypeChar(13);  // "No Sound": the title paces itself at 70 Hz
  host_.TypeChar(' ', kTitleHours * kHour);
  host_.TypeExtended(machine::kScanUp, kTitleHours * kHour + 10 * kSecond);  // to Exit
  host_.TypeChar(13, kTitleHours * kHour + 11 * kSecond);

  std::uint64_t frames = 0, compared = 0;
  std::uint32_t lastCounter = 0;
  std::uint64_t firstHash = 0;
  std::size_t heapAtStart = 0, heapMost = 0;
  host_.onYield = [&](hosts::HeadlessHost&) {
    if (title::scroller.titleFrameCounter == lastCounter) return;  // not a new title frame
    lastCounter = title::scroller.titleFrameCounter;
    ++frames;
    ASSERT_TRUE(title::scroller.scrollPos >= 1 && title::scroller.scrollPos <= 576)
        << "frame " << frames;
    if (frames % kTitleCycle != 1000) return;
    const std::uint64_t hash = ScreenHash();
    if (compared++ == 0) {
      firstHash = hash;
      heapAtStart = LiveHeapBytes();
    }
    EXPECT_EQ(hash, firstHash) << "frame " << frames;
    heapMost = std::max(heapMost, LiveHeapBytes());
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_GE(host_.NowMicros(), kTitleHours * kHour);
  EXPECT_GE(frames, kTitleHours * 3600 * 45);  // the pause of "No Sound": 50 frames a second
  EXPECT_GE(compared, 20u);
  EXPECT_LE(heapMost, heapAtStart + kHeapSlack);
}

TEST_F(SoakTest, HoursOfPagingShowTheSameScreensWithNoGrowth) {
  constexpr std::uint64_t kPagingHours = 8;
  host_.TypeChar(13);            // "No Sound"
  host_.TypeChar(' ', kSecond);  // the title
  // In the menu (which starts on its first item each time): each file in
  // turn, paged through and back, one key every two seconds, until the
  // hours are up; then Exit.
  std::uint64_t at = 5 * kSecond;
  auto type = [&](machine::KeyStroke key) {
    host_.TypeKey(key, at);
    at += 2 * kSecond;
  };
  const machine::KeyStroke enter{13, 0}, esc{27, 0}, down{0, machine::kScanDown},
      up{0, machine::kScanUp}, pageDown{0, machine::kScanPageDown}, pageUp{0, machine::kScanPageUp};
  std::uint64_t views = 0;
  while (at < kPagingHours * kHour) {
    for (int file = 0; file < 3; ++file) {
      for (int i = 0; i < file; ++i) type(down);
      type(enter);
      for (int i = 0; i < 6; ++i) type(pageDown);
      for (int i = 0; i < 6; ++i) type(pageUp);
      for (int i = 0; i < 20; ++i) type(down);
      for (int i = 0; i < 20; ++i) type(up);
      type(esc);
      ++views;
    }
  }
  type(up);
  type(enter);

  std::map<std::pair<std::string, int>, std::uint64_t> shown;
  std::uint64_t looks = 0, heapChecks = 0;
  std::size_t heapAtStart = 0, heapMost = 0;
  host_.onYield = [&](hosts::HeadlessHost& h) {
    if (!h.waitingForKey() || browser::viewer.LineStore == nullptr)
      return;  // only a viewer waiting
    const auto key = std::make_pair(browser::fileMenu.chosenFileName, int{browser::viewer.topLine});
    const std::uint64_t hash = ScreenHash();
    const auto [where, fresh] = shown.emplace(key, hash);
    if (!fresh) {
      EXPECT_EQ(where->second, hash)
          << browser::fileMenu.chosenFileName << " at line " << browser::viewer.topLine;
    }
    if (++looks == 200) heapAtStart = LiveHeapBytes();
    if (looks >= 200) {
      heapMost = std::max(heapMost, LiveHeapBytes());
      ++heapChecks;
    }
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_GE(host_.NowMicros(), kPagingHours * kHour);
  EXPECT_GE(views, 200u);
  EXPECT_GE(shown.size(), 3u * 10);  // every file at several top lines
  EXPECT_GT(heapChecks, 1000u);
  EXPECT_LE(heapMost, heapAtStart + kHeapSlack);
}

}  // namespace
