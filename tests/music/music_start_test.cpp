// Music start and fade-out on the headless machine: the messages of a failed
// start, the out-of-memory screen and its key wait, the fall-back start, and
// the volume ramp's steps and pauses on the virtual clock.
#include "music/music_start.h"

#include <string>

#include "hosts/headless_host.h"
#include "machine/keyboard.h"
#include "screen/cell_offset.h"
#include "screen/console.h"
#include "screen/text_screen.h"
#include "tests/support/music_fixture.h"
#include "tests/support/screen_text.h"

namespace {

using test_support::Attr;

// A screen row without its trailing spaces and NULs.
std::string RowText(int row) {
  const std::string s = test_support::RowText(row);
  // The explicit length 2 keeps the NUL in the set; built from the bare literal, the string would
  // end before it and only spaces would be trimmed.
  const std::size_t end = s.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

// Each test starts from a Sound Blaster choice at 22000 Hz with both pack modules copied, so a
// test sets only what it wants different.
class MusicStartTest : public music_test::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    // The music start state is global and the out-of-memory test leaves this flag false, so it is
    // set again before each test.
    music::musicStart.moduleMemoryOk = true;
    music::musicStart.deviceChoice = {music::kDeviceSoundBlaster, 22000, 0};
    CopyPackFile("QW-TRANS.MOD");
    CopyPackFile("OXL1.DAT");
  }
  hosts::HeadlessHost host;
};

TEST_F(MusicStartTest, FailedStartWritesItsLineWhereTheCursorStands) {
  struct Case {
    const char* file;
    bool playFirst;
    const char* message;
  } cases[] = {{"MISSING.MOD", false, "Not a mod"}, {"OXL1.DAT", true, "Already playing"}};
  for (const Case& c : cases) {
    // The second case needs a player that is already busy, so that even a good module is refused.
    if (c.playFirst) music::StartModule("QW-TRANS.MOD");
    screen::textOutput.currentAttribute = 0x70;
    screen::PlaceCursor(1, 12);
    music::StartModule(c.file);
    EXPECT_EQ(RowText(12), c.message);
    EXPECT_EQ(Attr(12, 1), 0x70);
    EXPECT_EQ(screen::CursorRow(), 13);
    // Neither failure is one of memory, so the flag that reports a lack of memory must stay true.
    EXPECT_TRUE(music::musicStart.moduleMemoryOk);
    EXPECT_EQ(host.KeysNotYetTyped(), 0u);
    // The second case leaves its first module playing; stopping it keeps one case from deciding
    // the next.
    music::StopPlayer();
  }
}

TEST_F(MusicStartTest, StartPlaysTheChoiceAtFullVolumeAndSaysNothing) {
  // Low levels beforehand, so that the full volume checked below can only come from the start
  // itself.
  music::SetChannelVolumes(3, 3, 3, 3);
  music::musicStart.deviceChoice = {music::kDeviceSoundBlaster, 44000, 1};
  screen::PlaceCursor(1, 12);
  music::StartModule("QW-TRANS.MOD");
  EXPECT_EQ(music::player_testing::ChannelLevels(), 0xFFFFFFFFu);
  EXPECT_EQ(music::player_testing::PlayingModel().channels, 2);
  // The chosen 44000 is not the rate that plays: with sbPro 1 the model has two channels at 22050.
  EXPECT_EQ(music::player_testing::PlayingModel().rateHz, 22050);
  EXPECT_EQ(RowText(12), "");
}

TEST_F(MusicStartTest, OutOfMemoryScreenWaitsForAKeyThenTheSmallModulePlays) {
  // 16384 bytes are too few for QW-TRANS.MOD but enough for OXL1.DAT, which the fall-back start
  // below relies on.
  music::player_testing::SetMemoryBudget(16 * 1024);
  music::musicStart.deviceChoice = {music::kDevicePcSpeaker, 12000, 0};
  // An extended key: only its first code is read; the scan code stays waiting.
  host.TypeExtended(72, 500000);
  std::string shown[3];
  std::uint8_t attrs[3] = {};
  // The messages are gone once the key is read, so the rows are copied at each yield before the
  // key's time; the last copy before 500000 microseconds is the one checked.
  host.onYield = [&](hosts::HeadlessHost& h) {
    if (h.NowMicros() >= 500000) return;
    for (int r = 0; r < 3; ++r) {
      shown[r] = RowText(r + 1);
      attrs[r] = Attr(r + 1, 1);
    }
  };
  music::StartModule("QW-TRANS.MOD");
  EXPECT_EQ(shown[0], "Cannot start MOD, out of memory.");
  EXPECT_EQ(shown[1], "Switching to alternate shitty 9K MOD.");
  EXPECT_EQ(shown[2], "Press a key to continue with demo.");
  EXPECT_EQ(attrs[0], 15);
  EXPECT_EQ(attrs[1], 7);
  EXPECT_EQ(attrs[2], 8);
  EXPECT_GE(host.NowMicros(), 500000u);  // it waited for the key
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(RowText(r), "") << r;
  EXPECT_EQ(Attr(1, 1), 8);
  EXPECT_EQ(screen::textOutput.currentAttribute, 8);
  EXPECT_FALSE(music::musicStart.moduleMemoryOk);
  // The failed start plays nothing in its place: starting the small module is left to the caller.
  EXPECT_EQ(music::player_testing::CurrentRoute(), music::player_testing::Route::kNone);
  ASSERT_TRUE(screen::KeyAvailable());
  EXPECT_EQ(screen::NextKey(), 72);
  // The driver's fall-back: same device and rate, and it fits.
  host.onYield = nullptr;
  music::StartModule("OXL1.DAT");
  EXPECT_EQ(music::player_testing::CurrentRoute(), music::player_testing::Route::kOffline);
  // Whole-number division: 1193180 / 12000 gives 99 levels, which also shows that the chosen rate
  // was kept.
  EXPECT_EQ(music::player_testing::PlayingModel().levels, 1193180 / 12000);
  EXPECT_EQ(RowText(1), "");
  EXPECT_FALSE(music::musicStart.moduleMemoryOk);  // never set back here
}

TEST_F(MusicStartTest, NoSoundRunsTheMenuAndStartsNothing) {
  host.TypeChar(13);  // the bar starts on "No  Sound"
  const std::uint64_t calls = music::player_testing::VolumeCalls();
  music::SetUpMusic("QW-TRANS.MOD");
  EXPECT_EQ(music::musicStart.deviceChoice.deviceCode, music::kNoSound);
  // The fixture chose 22000, so 10000 shows that the menu's own result was stored.
  EXPECT_EQ(music::musicStart.deviceChoice.mixingRate, 10000);
  EXPECT_EQ(music::player_testing::CurrentRoute(), music::player_testing::Route::kNone);
  EXPECT_EQ(music::player_testing::VolumeCalls(), calls);
  EXPECT_TRUE(music::musicStart.moduleMemoryOk);
}

TEST_F(MusicStartTest, ChosenDeviceStartsTheModule) {
  host.TypeExtended(80);  // PC speaker
  host.TypeExtended(77);  // 11,000 Hz
  host.TypeChar(13);
  music::SetUpMusic("QW-TRANS.MOD");
  EXPECT_EQ(music::musicStart.deviceChoice.deviceCode, music::kDevicePcSpeaker);
  EXPECT_EQ(music::player_testing::CurrentRoute(), music::player_testing::Route::kOffline);
  // 11000 is the menu's opening 10000 plus one step right, so the start used the menu's choice and
  // not the fixture's 22000.
  EXPECT_EQ(music::player_testing::PlayingModel().rateHz, 11000);
}

// What one yield of the ramp sees: the virtual time, the level the ramp has recorded and the four
// channel levels, one in each byte.
struct Step {
  std::uint64_t atMicros;
  std::int16_t level;
  std::uint32_t packed;
};

TEST_F(MusicStartTest, RampSetsEveryLevelWithAPauseAfterEach) {
  struct Case {
    std::int16_t finalLevel, firstLevel, pauseMs;
    // Both ends count, so 255 down to 1 takes 255 steps and 2 up to 5 takes 4; equal levels are
    // the exception and take none.
    int steps;
  } cases[] = {{1, 255, 2, 255}, {5, 2, 3, 4}, {40, 40, 2, 0}, {0, 1, 0, 2}};
  for (const Case& c : cases) {
    std::vector<Step> steps;
    host.onYield = [&](hosts::HeadlessHost& h) {
      steps.push_back(
          {h.NowMicros(), music::musicStart.currentVolume, music::player_testing::ChannelLevels()});
    };
    const std::uint64_t calls = music::player_testing::VolumeCalls();
    const std::uint64_t start = host.NowMicros();
    // No case ends at 77, so finding it afterwards proves that a ramp of no steps left the volume
    // alone.
    music::musicStart.currentVolume = 77;
    music::RampVolume(c.finalLevel, c.firstLevel, c.pauseMs);
    // The hook holds a reference to this round's steps, so it must go before they do.
    host.onYield = nullptr;
    EXPECT_EQ(music::player_testing::VolumeCalls() - calls, static_cast<std::uint64_t>(c.steps));
    // The last level is followed by a pause too: 255 steps of 2 ms take 510000 microseconds.
    EXPECT_EQ(host.NowMicros() - start, std::uint64_t(c.steps) * c.pauseMs * 1000);
    if (c.steps == 0) {
      EXPECT_EQ(music::musicStart.currentVolume, 77);
      continue;
    }
    EXPECT_EQ(music::musicStart.currentVolume, c.finalLevel);
    // Without a pause no time passes between the levels, so only the call count and the final
    // volume are checked.
    if (c.pauseMs == 0) continue;
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(c.steps));
    const int direction = c.finalLevel < c.firstLevel ? -1 : 1;
    for (int i = 0; i < c.steps; ++i) {
      const auto level = static_cast<std::uint32_t>(c.firstLevel + direction * i);
      // The pause comes after the level was set.
      EXPECT_EQ(steps[i].level, static_cast<std::int16_t>(level)) << i;
      // The multiplication copies the level into all four bytes: 5 becomes 0x05050505.
      EXPECT_EQ(steps[i].packed, level * 0x01010101u) << i;
      // The yield comes when its pause is over, so with 3 ms pauses step 0 is seen at 3000
      // microseconds and step 3 at 12000.
      EXPECT_EQ(steps[i].atMicros, start + (i + 1) * c.pauseMs * 1000u) << i;
    }
  }
}

TEST_F(MusicStartTest, FadeFallsStepByStepToLevelOne) {
  // One square tone: its peak is its level exactly.
  music_test::WriteFile("HELD.MOD", modmaker::WriteMod(music_test::HeldNotes(-1, 1)));
  music::musicStart.deviceChoice = {99, 20000, 0};  // unquantised, to see every step
  music::StartModule("HELD.MOD");
  ASSERT_EQ(music::player_testing::CurrentRoute(), music::player_testing::Route::kOffline);
  // These frames are thrown away, so the full level is not measured at the note's very start.
  Render(4000);
  const double full = music_test::Peak(Render(400));
  std::vector<double> heard;
  std::vector<bool> restart;  // the window holds the song's restart, where the note strikes again
  host.onYield = [&](hosts::HeadlessHost&) {
    // The song repeats every 51200 frames (2.56 seconds at 20000 Hz), and the remainder is the
    // place within it. The 255 windows of 400 frames cross that restart, so windows that touch it
    // or begin less than 400 frames after it are marked.
    const std::uint64_t at = music::player_testing::FramesRendered() % (20000 * 256 / 100);
    restart.push_back(at + 400 > 20000 * 256 / 100 || at < 400);
    // The ramp yields once in each step, so each window is rendered at a single level.
    heard.push_back(music_test::Peak(Render(400)));
  };
  music::RampVolume(1, 255, 2);
  host.onYield = nullptr;
  ASSERT_EQ(heard.size(), 255u);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    if (restart[i]) continue;
    // Dividing by the full peak leaves only the level: 1 at step 0, and 1/255 at step 254.
    EXPECT_NEAR(heard[i] / full, (255.0 - i) / 255.0, 1e-4) << "step " << i;
  }
  EXPECT_GT(heard.back(), 0.0);  // level 1, not silence
}

}  // namespace
