// Key scripts: what they say, what they refuse, and when their keys come.
#include "hosts/key_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/headless_host.h"
#include "machine/keyboard.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_run.h"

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

TEST(KeyScript, KeysComeWhenTheProgramWaitsAndAfterAWaitAtItsEnd) {
  const test_support::ScriptRun run = test_support::RunScript(
      "shot menu\nkey Enter\nwait 2s\nshot title\nkey Space\nshot files\nkey Up Enter\n");
  const auto& shots = run.shots;
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(shots.size(), 3u);
  // The title ran its two seconds (give or take one pass of its loop), and
  // the key after the shot still came: the title never waits for one.
  EXPECT_GE(shots.at("title") - shots.at("menu"), 2'000'000u);
  EXPECT_LT(shots.at("title") - shots.at("menu"), 2'050'000u);
  EXPECT_GT(shots.at("files"), shots.at("title"));
}

TEST(KeyScript, KeysWithoutAWaitComeAtTheNextPollAGapApart) {
  // The title polls the keyboard and never waits for it: the Space still
  // comes, and the whole run needs no wait at all.
  std::vector<std::uint64_t> typedAt;  // when each key reached the queue
  std::uint32_t waiting = 0;
  const test_support::ScriptRun run = test_support::RunScript(
      "key Down Down Down Up Up Up Enter Space Up Enter\n", [&](HeadlessHost& h) {
        const std::uint32_t now = KeysWaiting();
        if (now > waiting) typedAt.push_back(h.NowMicros());
        waiting = now;
      });
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_GE(typedAt.size(), 7u);
  // In the device menu, which waits for its keys, each comes exactly the
  // gap after the one before.
  for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(typedAt[i] - typedAt[i - 1], kKeyGapMicros) << i;
  EXPECT_LT(run.runMicros, 10'000'000u);
}

TEST(KeyScript, BreakEndsTheRunAsCtrlBreakDoes) {
  EXPECT_EQ(test_support::RunScript("key Enter\nwait 1s\nbreak\n").exitCode, 255);
}

}  // namespace
