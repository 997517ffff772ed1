// Whole runs of the program on the headless machine: the fixed order of one
// run, the title loop's pace per device, the keys handed from screen to
// screen, and the user's screen, cursor and palette given back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "machine/crtc.h"
#include "machine/keyboard.h"
#include "machine/ports.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"
#include "music/module_player.h"
#include "music/music_start.h"
#include "music/player_testing.h"
#include "screen/text_screen.h"
#include "tests/support/reset.h"
#include "tests/support/scratch_folder.h"
#include "title/scroller.h"

namespace {

using hosts::HeadlessHost;

using machine::kEnter;
using machine::kEsc;

// Runs each test in an empty folder of its own, as if the pack were missing.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetEverything();
    scratch_.Enter();
    // The user's screen: distinct bytes over all 8,000 saved bytes, and
    // beyond them bytes the program must never touch.
    for (std::size_t i = 0; i < machine::kTextMemoryBytes; ++i) {
      machine::TextMemory[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    std::memcpy(userScreen_, machine::TextMemory, sizeof userScreen_);
    PlaceHardwareCursor(37, 12);
    for (int i = 0; i < 64; ++i) {
      userPalette_[i] =
          machine::DacRgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(63 - i),
                          static_cast<std::uint8_t>((i * 5) % 64)};
      machine::SetDacEntry(i, userPalette_[i]);
    }
    machine::SetDacEntry(200, machine::DacRgb{1, 2, 3});
  }
  void TearDown() override {
    scratch_.Leave();
    test_support::ResetEverything();
  }

  static void PlaceHardwareCursor(int column, int row) {
    machine::CrtcPlaceCursor((row - 1) * 80 + (column - 1));
  }

  // Runs the program to its end; returns how it ended.
  machine::ProgramEnded Run() {
    try {
      driver::RunProgram();
    } catch (const machine::ProgramEnded& end) {
      return end;
    }
    ADD_FAILURE() << "RunProgram returned instead of ending the program";
    return {};
  }

  void WriteFile(const char* name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  // Types `key` once the title show has drawn `frames` frames.
  void EndTitleAfter(std::uint32_t frames, machine::KeyStroke key) {
    titleFramesWanted_ = frames;
    titleKey_ = key;
    host.onYield = [this](HeadlessHost& h) {
      if (title::scroller.titleFrameCounter != lastFrame_) {
        frameTimes_.push_back(h.NowMicros());
        lastFrame_ = title::scroller.titleFrameCounter;
      }
      if (!titleKeyTyped_ && title::scroller.titleFrameCounter >= titleFramesWanted_) {
        titleKeyTyped_ = true;
        h.TypeKey(titleKey_);
        for (auto key : afterTitle_) h.TypeKey(key);
      }
    };
  }

  HeadlessHost host;
  std::uint8_t userScreen_[machine::kTextMemoryBytes] = {};
  machine::DacRgb userPalette_[64];
  std::vector<machine::KeyStroke> afterTitle_;
  std::vector<std::uint64_t> frameTimes_;
  std::uint32_t titleFramesWanted_ = 0;
  std::uint32_t lastFrame_ = 0;
  machine::KeyStroke titleKey_;
  bool titleKeyTyped_ = false;

 private:
  test_support::ScratchFolder scratch_{"run"};
};

void ExpectUserMachineBack(const RunTest& test, const std::uint8_t* userScreen,
                           const machine::DacRgb* userPalette) {
  (void)test;
  EXPECT_EQ(std::memcmp(machine::TextMemory, userScreen, machine::kTextMemoryBytes), 0)
      << "the user's screen (and what lies beyond the saved 8,000 bytes) comes back byte for byte";
  EXPECT_EQ(machine::CrtcCursorCell(), 11 * 80 + 36);
  EXPECT_FALSE(machine::CrtcCursorHidden());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(machine::DacEntry(i), userPalette[i]) << "entry " << i;
  EXPECT_EQ(machine::DacEntry(200), (machine::DacRgb{1, 2, 3}));
}

}  // namespace

TEST_F(RunTest, ANoSoundRunGivesTheMachineBackAndEndsWithZero) {
  host.TypeChar(kEnter);                 // device menu: "No  Sound"
  afterTitle_ = {{0, 72}, {kEnter, 0}};  // file menu: Up to Exit, Enter
  EndTitleAfter(40, {' ', 0});
  const machine::ProgramEnded end = Run();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.report.empty());
  EXPECT_EQ(music::musicStart.deviceChoice.deviceCode, 255);
  EXPECT_EQ(title::scroller.titleFrameCounter, 40u);
  ExpectUserMachineBack(*this, userScreen_, userPalette_);
}

TEST_F(RunTest, TitlePausePerDevice) {
  const struct {
    int downs;  // from "No  Sound"
    std::uint16_t device;
    std::uint64_t pauseMicros;  // between two title frames
  } cases[] = {
      {0, 255, 20'000},        {1, 0, 1'000'000 / 70},  // paced to the display's refresh
      {2, 1, 1'000'000 / 70},  {3, 7, 10'000},
      {4, 7, 10'000},  // Sound Blaster Pro: the same pause
      {5, 11, 1'000'000 / 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    test_support::ResetEverything();
    titleKeyTyped_ = false;
    lastFrame_ = 0;
    frameTimes_.clear();
    for (int i = 0; i < c.downs; ++i) host.TypeExtended(80);
    host.TypeChar(kEnter);
    afterTitle_ = {{kEsc, 0}, {kEnter, 0}};
    EndTitleAfter(200, {'x', 0});
    Run();
    EXPECT_EQ(music::musicStart.deviceChoice.deviceCode, c.device);
    ASSERT_GE(frameTimes_.size(), 150u);
    // Frames are drawn one pause apart (within the rounding of frame boundaries).
    const double mean =
        double(frameTimes_.back() - frameTimes_[10]) / double(frameTimes_.size() - 11);
    EXPECT_NEAR(mean, double(c.pauseMicros), 2.0);
  }
}

TEST_F(RunTest, AKeyAlreadyWaitingEndsTheTitleAfterExactlyOneFrame) {
  host.TypeChar(kEnter);
  host.TypeChar('k', 500'000);  // during the frame bars' reveal
  host.TypeChar(kEsc, 3'000'000);
  host.TypeChar(kEnter, 3'100'000);
  EXPECT_EQ(Run().exitCode, 0);
  EXPECT_EQ(title::scroller.titleFrameCounter, 1u);
}

TEST_F(RunTest, AnExtendedKeyEndingTheTitleLeavesItsScanCodeForTheFileMenu) {
  host.TypeChar(kEnter);
  // Down ends the title with its 0; its 80 reaches the file menu as a plain key
  // and does nothing, so Up then moves the bar from row 12 to Exit. Had the 80
  // been read as Down, Up would land on row 12 and Enter would open a file that
  // is not there (exit status 2).
  afterTitle_ = {{0, 72}, {kEnter, 0}};
  EndTitleAfter(5, {0, 80});
  EXPECT_EQ(Run().exitCode, 0);
}

TEST_F(RunTest, AMissingTextFileEndsWithStatusTwoAndTheReport) {
  host.TypeChar(kEnter);
  afterTitle_ = {{kEnter, 0}};  // "Information File", which is not there
  EndTitleAfter(3, {' ', 0});
  const machine::ProgramEnded end = Run();
  EXPECT_EQ(end.exitCode, 2);
  EXPECT_EQ(end.report.substr(0, 18), "Runtime error 002 ");
}

TEST_F(RunTest, CtrlBreakInAMenuEndsWithTwoHundredFiftyFive) {
  host.TypeBreak(100'000);  // while the device menu waits
  const machine::ProgramEnded end = Run();
  EXPECT_EQ(end.exitCode, 255);
  EXPECT_EQ(end.report, "^C");
}

TEST_F(RunTest, TheMusicFadesToLevelOneBeforeTheScreenComesBack) {
  host.TypeExtended(80);
  host.TypeExtended(80);
  host.TypeExtended(80);
  host.TypeChar(kEnter);  // Sound Blaster; the module is missing, so nothing plays
  afterTitle_ = {{kEsc, 0}, {kEnter, 0}};
  EndTitleAfter(2, {' ', 0});
  EXPECT_EQ(Run().exitCode, 0);
  EXPECT_EQ(music::musicStart.currentVolume, 1);
  EXPECT_TRUE(music::musicStart.moduleMemoryOk);  // "Not a mod" is not a lack of memory
  ExpectUserMachineBack(*this, userScreen_, userPalette_);
}

// A module larger than the memory left: the out-of-memory screen waits for a
// key, the pack's small module plays in its place, and the run goes on to its
// normal end.
TEST_F(RunTest, OutOfMemoryFallsBackToTheSmallModuleAndEndsWithZero) {
  for (const char* name : {"QW-TRANS.MOD", "OXL1.DAT"}) {
    std::filesystem::copy_file(std::filesystem::path(OXL_SOURCE_DIR) / "pack" / name, name);
  }
  music::PlayOffline(true);
  music::player_testing::SetMemoryBudget(16 * 1024);  // OXL1.DAT fits, QW-TRANS.MOD does not
  for (int i = 0; i < 3; ++i) host.TypeExtended(80);
  host.TypeChar(kEnter);          // Sound Blaster
  host.TypeChar('k', 2'000'000);  // the key the out-of-memory screen waits for
  bool sawScreen = false;
  double songSeconds = 0;
  EndTitleAfter(3, {' ', 0});
  afterTitle_ = {{kEsc, 0}, {kEnter, 0}};
  auto title = host.onYield;
  host.onYield = [&](HeadlessHost& h) {
    const std::string top(reinterpret_cast<const char*>(screen::TextScreen), 2 * 32);
    std::string text;
    for (std::size_t i = 0; i < top.size(); i += 2) text += top[i];
    sawScreen = sawScreen || text == "Cannot start MOD, out of memory.";
    if (title::scroller.titleFrameCounter == 1 && songSeconds == 0)
      songSeconds = music::player_testing::SongSeconds();
    title(h);
  };
  const machine::ProgramEnded end = Run();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(sawScreen);
  EXPECT_GE(host.NowMicros(), 2'000'000u);  // it waited for the key
  EXPECT_FALSE(music::musicStart.moduleMemoryOk);
  EXPECT_NEAR(songSeconds, 4 * 7.68, 0.1);  // OXL1.DAT's four patterns, not QW-TRANS.MOD
  ExpectUserMachineBack(*this, userScreen_, userPalette_);
}

namespace {

// One value at one yield of the program: a palette level or a volume.
struct Sample {
  std::uint64_t atMicros;
  int value;
};

// Every run of samples that steps by one from `from` to `to`, one sample a
// step: "from>to every N us" when the steps are evenly apart, "from>to
// uneven" when they are not.
std::vector<std::string> Ramps(const std::vector<Sample>& samples, int from, int to) {
  const int step = to > from ? 1 : -1;
  std::vector<std::string> ramps;
  for (std::size_t end = 1; end < samples.size(); ++end) {
    if (samples[end].value != to || samples[end - 1].value != to - step) continue;
    std::size_t start = end;
    while (start > 0 && samples[start - 1].value == samples[start].value - step) --start;
    if (samples[start].value != from) continue;
    const std::uint64_t gap = samples[start + 1].atMicros - samples[start].atMicros;
    bool even = true;
    for (std::size_t i = start + 1; i <= end; ++i) {
      even = even && samples[i].atMicros - samples[i - 1].atMicros == gap;
    }
    ramps.push_back(std::to_string(from) + ">" + std::to_string(to) +
                    (even ? " every " + std::to_string(gap) + " us" : " uneven"));
  }
  return ramps;
}

}  // namespace

// How long each fade and the music's ramp take, on the virtual clock: every
// fade passes through all 64 levels with its own pause after each, the
// device menu's without any, and the music comes down in 255 steps 2 ms apart.
TEST_F(RunTest, EveryFadeAndTheMusicsRampTakeTheirSteps) {
  WriteFile("OXL-0893.NFO", "a line\r\n");
  for (int i = 0; i < 3; ++i) host.TypeExtended(80);
  host.TypeChar(kEnter);  // Sound Blaster; the module is missing, so nothing plays
  afterTitle_ = {{kEnter, 0}, {kEsc, 0}, {0, 72}, {kEnter, 0}};  // the NFO, back, Exit
  EndTitleAfter(2, {' ', 0});
  std::vector<Sample> levels, volumes;
  const auto title = host.onYield;
  host.onYield = [&](HeadlessHost& h) {
    // Entry 63 of the user's palette has red 63: its red is the fade's level.
    levels.push_back({h.NowMicros(), machine::DacEntry(63).red});
    volumes.push_back({h.NowMicros(), music::musicStart.currentVolume});
    title(h);
  };
  ASSERT_EQ(Run().exitCode, 0);
  // Fades out and in, in the order of the run (a fade's last step is at its
  // end level, where the next fade out from black starts anew).
  std::vector<std::string> order;
  std::vector<std::string> outs = Ramps(levels, 63, 0), ins = Ramps(levels, 0, 63);
  for (std::size_t i = 1; i < levels.size(); ++i) {
    if (levels[i].value == 0 && levels[i - 1].value == 1) order.push_back("out");
    if (levels[i].value == 63 && levels[i - 1].value == 62) order.push_back("in");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"out", "out", "in", "out", "in", "out", "in", "out",
                                             "out", "in"}));
  EXPECT_EQ(outs, (std::vector<std::string>(6, "63>0 every 5000 us")))
      << "the title's, the browser's each time round, the ending's";
  EXPECT_EQ(ins, (std::vector<std::string>{"0>63 every 5000 us", "0>63 every 1000 us",
                                           "0>63 every 5000 us", "0>63 every 2000 us"}))
      << "the file menu's, the viewer's, the file menu's, the user's screen's";
  EXPECT_EQ(Ramps(volumes, 255, 1), (std::vector<std::string>{"255>1 every 2000 us"}));
}
