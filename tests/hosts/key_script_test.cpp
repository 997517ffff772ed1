// Key scripts: what they say, what they refuse, and when their keys come.
#include "hosts/key_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "browser/file_menu.h"
#include "browser/viewer.h"
#include "driver/program.h"
#include "driver/show_script.h"
#include "hosts/headless_host.h"
#include "machine/keyboard.h"
#include "music/device_table.h"
#include "music/music_start.h"
#include "music/player_testing.h"
#include "tests/support/reset.h"
#include "tests/support/scratch_folder.h"

using namespace machine;
using namespace hosts;

namespace {

TEST(KeyScript, ReadsKeysWaitsShotsAndBreaks) {
  const auto steps = ParseKeyScript(
      "# a comment\n\nkey Down Enter*2 q F10  # after a step\nwait 1.5s\nwait 20ms\n"
      "shot title_1\nbreak\n",
      "t");
  using K = ScriptStep::Kind;
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_EQ(steps[0].kind, K::kKey);
  EXPECT_EQ(steps[0].key.scanCode, 80);
  EXPECT_EQ(steps[1].key.character, 13);
  EXPECT_EQ(steps[2].key.character, 13);
  EXPECT_EQ(steps[3].key.character, 'q');
  EXPECT_EQ(steps[4].key.scanCode, 68);
  EXPECT_EQ(steps[5].kind, K::kWait);
  EXPECT_EQ(steps[5].micros, 1'500'000u);
  EXPECT_EQ(steps[6].micros, 20'000u);
  EXPECT_EQ(steps[7].kind, K::kShot);
  EXPECT_EQ(steps[7].name, "title_1");
  EXPECT_EQ(steps[8].kind, K::kBreak);
  // Each step knows its line, for the message where a script runs out.
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(steps[4].line, 3);
  EXPECT_EQ(steps[5].line, 4);
  EXPECT_EQ(steps[8].line, 7);
}

TEST(KeyScript, AHashIsACommentButAsAKeyStepsLastWord) {
  // The characters each line types ('#' typed by name, not by comment).
  const struct {
    const char* text;
    const char* typed;
  } cases[] = {
      {"key #", "#"},     {"key #  \r", "#"},  {"  key\t#*3", "###"}, {"key a #", "a#"},
      {"key a # b", "a"}, {"key a #b", "a"},   {"key a#", "a"},       {"# key b", ""},
      {"wait 1s #", ""},  {"keys #", nullptr},  // no such step, and no key
  };
  for (const auto& c : cases) {
    try {
      std::string typed;
      for (const ScriptStep& step : ParseKeyScript(c.text, "t"))
        if (step.kind == ScriptStep::Kind::kKey) typed += static_cast<char>(step.key.character);
      EXPECT_NE(c.typed, nullptr) << c.text << " was taken";
      if (c.typed) {
        EXPECT_EQ(typed, c.typed) << c.text;
      }
    } catch (const ScriptError& e) {
      EXPECT_EQ(c.typed, nullptr) << c.text << ": " << e.what();
    }
  }
}

TEST(KeyScript, RefusesWhatItCannotReadNamingTheLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"key Foo", "t line 1: unknown key 'Foo'"},
      {"\nkey", "t line 2: 'key' needs at least one key name"},
      {"key Down*0", "bad repeat count"},
      {"wait 5", "'wait' needs one time"},
      {"wait -1s", "'wait' needs one time"},
      {"shot ../x", "a shot's name"},
      {"break now", "'break' takes nothing"},
      {"press Enter", "unknown step 'press'"},
      // Outside bytes are written out, never sent to the terminal.
      {"\x1b]0;PWNED\a", "unknown step '\\x1b]0;PWNED\\x07'"},
      {"key \x9b"
       "2J",
       "unknown key '\\x9b2J'"},
      {"key A*\x1b", "bad repeat count in 'A*\\x1b'"},
  };
  for (const Case& c : cases) {
    try {
      ParseKeyScript(c.text, "t");
      ADD_FAILURE() << c.text << " was taken";
    } catch (const ScriptError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(c.message)) << c.text;
      EXPECT_EQ(std::string(e.what()).find('\x1b'), std::string::npos) << c.text;
    }
  }
  EXPECT_THROW(ReadKeyScript("/nonexistent/keys"), ScriptError);
}

TEST(KeyScript, AScriptOfTheLimitIsReadOneByteMoreIsRefused) {
  const test_support::ScratchFolder folder("key-limit");
  const std::string head = "key Enter\n";
  for (const std::size_t size : {kMaxKeyScriptBytes, kMaxKeyScriptBytes + 1}) {
    SCOPED_TRACE(size);
    folder.Write("limit.keys", head + std::string(size - head.size(), '#'));
    if (size == kMaxKeyScriptBytes) {
      EXPECT_EQ(ReadKeyScript(folder.Path("limit.keys")).size(), 1u);
    } else {
      EXPECT_THROW(ReadKeyScript(folder.Path("limit.keys")), ScriptError);
    }
  }
}

// Runs the program in the sample pack; the virtual time of each shot.
std::uint64_t lastRunMicros = 0;  // how long the last run took, in show time
music::DeviceChoice lastChoice;   // what the last run chose at the device menu

std::map<std::string, std::uint64_t> RunScript(
    std::string_view script, int& exitCode,
    const std::function<void(HeadlessHost&)>& watch = nullptr) {
  std::map<std::string, std::uint64_t> shots;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  {
    HeadlessHost host;
    test_support::ResetEverything();
    music::PlayOffline(true);
    ScriptPlayer player(ParseKeyScript(script, "test"),
                        [&](const std::string& name) { shots[name] = host.NowMicros(); });
    host.onYield = [&](HeadlessHost& h) {
      // A script whose keys never come leaves the program in a loop.
      if (h.NowMicros() > 600'000'000) throw std::runtime_error("ten minutes of show");
      if (watch) watch(h);
      player.Step(h);
    };
    exitCode = -1;
    try {
      driver::RunProgram();
    } catch (const ProgramEnded& end) {
      exitCode = end.exitCode;
    }
    lastRunMicros = host.NowMicros();
    lastChoice = music::musicStart.deviceChoice;
    test_support::ResetEverything();
  }
  std::filesystem::current_path(previous);
  return shots;
}

TEST(KeyScript, KeysComeWhenTheProgramWaitsAndAfterAWaitAtItsEnd) {
  int exitCode = 0;
  const auto shots = RunScript(
      "shot menu\nkey Enter\nwait 2s\nshot title\nkey Space\nshot files\nkey Up Enter\n", exitCode);
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(shots.size(), 3u);
  // The title ran its two seconds (give or take one pass of its loop), and
  // the key after the shot still came: the title never waits for one.
  EXPECT_GE(shots.at("title") - shots.at("menu"), 2'000'000u);
  EXPECT_LT(shots.at("title") - shots.at("menu"), 2'050'000u);
  EXPECT_GT(shots.at("files"), shots.at("title"));
}

TEST(KeyScript, TheDefaultShowPlaysToTheEnd) {
  int exitCode = -1;
  // Each file the viewer showed, and the top lines it showed it from.
  std::vector<std::pair<std::string, std::vector<int>>> viewed;
  RunScript(driver::DefaultShowScript(), exitCode, [&](HeadlessHost&) {
    if (browser::viewer.LineStore == nullptr) return;
    const std::string& name = browser::fileMenu.chosenFileName;
    if (viewed.empty() || viewed.back().first != name) viewed.push_back({name, {}});
    std::vector<int>& tops = viewed.back().second;
    if (tops.empty() || tops.back() != browser::viewer.topLine)
      tops.push_back(browser::viewer.topLine);
  });
  EXPECT_EQ(exitCode, 0);
  // Every file in the menu's order, the first paged four times, the others twice.
  ASSERT_EQ(viewed.size(), 3u);
  EXPECT_EQ(viewed[0].first, "OXL-0893.NFO");
  EXPECT_EQ(viewed[1].first, "OXL-0893.TX2");
  EXPECT_EQ(viewed[2].first, "OXL-0893.TX1");
  for (const auto& [name, tops] : viewed) {
    EXPECT_EQ(tops.size(), name == "OXL-0893.NFO" ? 5u : 3u)
        << name << " from lines " << testing::PrintToString(tops);
  }
  // Half a minute of title, then the three files' pages and the menus between.
  EXPECT_GT(lastRunMicros, 55'000'000u);
  EXPECT_LT(lastRunMicros, 70'000'000u);
}

TEST(KeyScript, KeysWithoutAWaitComeAtTheNextPollAGapApart) {
  // The title polls the keyboard and never waits for it: the Space still
  // comes, and the whole run needs no wait at all.
  int exitCode = -1;
  std::vector<std::uint64_t> typedAt;  // when each key reached the queue
  std::uint32_t waiting = 0;
  RunScript("key Down Down Down Up Up Up Enter Space Up Enter\n", exitCode, [&](HeadlessHost& h) {
    const std::uint32_t now = KeysWaiting();
    if (now > waiting) typedAt.push_back(h.NowMicros());
    waiting = now;
  });
  EXPECT_EQ(exitCode, 0);
  ASSERT_GE(typedAt.size(), 7u);
  // In the device menu, which waits for its keys, each comes exactly the
  // gap after the one before.
  for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(typedAt[i] - typedAt[i - 1], kKeyGapMicros) << i;
  EXPECT_LT(lastRunMicros, 10'000'000u);
}

TEST(KeyScript, TheDeviceMenuKeysChooseEachItemAndRate) {
  // The command line's names stand for the menu's items in the menu's own
  // order: the keys that move the bar there choose that item's device.
  for (std::size_t item = 0; item < std::size(music::kSoundDevices); ++item) {
    for (const int rate : {int{music::kMinMixingRate}, 22000, int{music::kMaxMixingRate}}) {
      const int steps = (rate - music::kStartMixingRate) / music::kMixingRateStep;
      const std::string keys = driver::DeviceMenuKeys(static_cast<int>(item), steps);
      EXPECT_NE(driver::DefaultShowScript(keys, "x").find("\nkey " + keys + " Enter\n"),
                std::string::npos);
      int exitCode = 0;
      RunScript("key " + keys + " Enter\nwait 100ms\nbreak\n", exitCode);
      EXPECT_EQ(exitCode, 255);
      const music::SoundDevice& want = music::kSoundDevices[item];
      EXPECT_EQ(lastChoice.deviceCode, want.code) << want.name << " " << keys;
      EXPECT_EQ(lastChoice.sbPro, want.sbPro ? 1 : 0) << want.name;
      EXPECT_EQ(lastChoice.mixingRate, rate) << want.name << " " << keys;
    }
  }
  EXPECT_EQ(driver::DeviceMenuKeys(0, 0), "");
  EXPECT_EQ(driver::DeviceMenuKeys(1, -2), "Down Left*2");
}

TEST(KeyScript, BreakEndsTheRunAsCtrlBreakDoes) {
  int exitCode = 0;
  RunScript("key Enter\nwait 1s\nbreak\n", exitCode);
  EXPECT_EQ(exitCode, 255);
}

}  // namespace
