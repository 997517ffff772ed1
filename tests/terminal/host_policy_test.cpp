// The terminal host's decisions: refusals, colours, start cursor, notices, pacing.
#include "platform/terminal/host_policy.h"

#include <gtest/gtest.h>

#include "platform/host.h"

using namespace platform;

namespace {

TEST(HostPolicy, RefusesWhatCannotShowTheScreen) {
  struct Case {
    TerminalFacts facts;
    const char* want;  // null: runs
  } cases[] = {
      {{true, true, "xterm", 80, 25}, nullptr},
      {{true, true, "tmux-256color", 200, 60}, nullptr},
      {{false, true, "xterm", 80, 25}, "oxlview: standard input is not a terminal"},
      {{true, false, "xterm", 80, 25}, "oxlview: standard output is not a terminal"},
      {{true, true, nullptr, 80, 25},
       "oxlview: TERM is not set; run it in a terminal that shows colour text"},
      {{true, true, "", 80, 25},
       "oxlview: TERM is not set; run it in a terminal that shows colour text"},
      {{true, true, "dumb", 80, 25}, "oxlview: this terminal (TERM=dumb) cannot show the screen"},
      {{true, true, "xterm", 70, 20}, "oxlview: the terminal is 70x20; 80x25 is needed"},
      {{true, true, "xterm", 79, 40}, "oxlview: the terminal is 79x40; 80x25 is needed"},
      {{true, true, "xterm", 132, 24}, "oxlview: the terminal is 132x24; 80x25 is needed"},
      {{true, true, "xterm", 0, 0},
       "oxlview: the terminal does not tell its size; 80x25 is needed"},
  };
  for (const Case& c : cases) {
    const auto refusal = Refusal(c.facts);
    const std::string term = c.facts.term ? c.facts.term : "(unset)";
    if (c.want == nullptr) {
      EXPECT_FALSE(refusal) << term << " " << *refusal;
    } else {
      ASSERT_TRUE(refusal) << c.want;
      EXPECT_EQ(*refusal, c.want);
    }
  }
}

TEST(HostPolicy, ColourModeFromTheEnvironment) {
  struct Case {
    const char* colorterm;
    const char* term;
    ColourMode want;
  } cases[] = {
      {"truecolor", "xterm", ColourMode::kTrueColour},
      {"24bit", "screen", ColourMode::kTrueColour},
      {"truecolor", nullptr, ColourMode::kTrueColour},
      {"yes", "xterm-256color", ColourMode::kIndexed256},
      {nullptr, "tmux-256color", ColourMode::kIndexed256},
      {nullptr, "xterm", ColourMode::kIndexed16},
      {nullptr, "linux", ColourMode::kIndexed16},
      {nullptr, nullptr, ColourMode::kIndexed16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseColourMode(c.colorterm, c.term), c.want)
        << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
  }
}

TEST(HostPolicy, StartCursorIsTheReportedOneClampedToTheScreen) {
  EXPECT_EQ(StartCursorCell(std::nullopt, std::nullopt), 0);
  EXPECT_EQ(StartCursorCell(1, 1), 0);
  EXPECT_EQ(StartCursorCell(5, 10), 4 * 80 + 9);
  EXPECT_EQ(StartCursorCell(25, 80), 24 * 80 + 79);
  EXPECT_EQ(StartCursorCell(50, 200), 24 * 80 + 79);  // a larger terminal
  EXPECT_EQ(StartCursorCell(0, 0), 0);
}

TEST(HostPolicy, SizeNoticeIsCentredAndFitsTheTerminal) {
  const std::string text = "oxlview needs an 80x25 terminal: this one is 70x20";
  const std::string notice = SizeNotice(70, 20);
  // Row 10, centred over 70 columns.
  const std::string place = "\x1b[10;" + std::to_string((70 - text.size()) / 2 + 1) + "H";
  EXPECT_NE(notice.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(notice.find(place + text), std::string::npos) << notice;

  // Narrower than the text: cut at the right edge, never wrapping.
  const std::string narrow = SizeNotice(20, 5);
  EXPECT_NE(narrow.find("\x1b[3;1H" + text.substr(0, 20)), std::string::npos);
  EXPECT_EQ(narrow.find(text.substr(0, 21)), std::string::npos);
}

TEST(HostPolicy, GiveBackUndoesEveryTakeOverMode) {
  const std::string take(TakeOverSequence());
  const std::string back = GiveBackSequence("<renderer>");
  EXPECT_NE(take.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(take.find("\x1b[?7l"), std::string::npos);
  for (const char* mode : {"\x1b[?1049l", "\x1b[?7h", "\x1b[?25h", "\x1b[0m", "<renderer>"}) {
    EXPECT_NE(back.find(mode), std::string::npos) << mode + 1;
  }
  // The main screen comes back last, after everything else is reset.
  EXPECT_EQ(back.rfind("\x1b[?1049l"), back.size() - 8);
}

TEST(HostPolicy, BlinkTogglesEveryHalfPeriod) {
  EXPECT_TRUE(BlinkVisible(0));
  EXPECT_TRUE(BlinkVisible(kBlinkHalfPeriodMicros - 1));
  EXPECT_FALSE(BlinkVisible(kBlinkHalfPeriodMicros));
  EXPECT_TRUE(BlinkVisible(2 * kBlinkHalfPeriodMicros));
  EXPECT_EQ(NextBlinkChange(0), kBlinkHalfPeriodMicros);
  EXPECT_EQ(NextBlinkChange(kBlinkHalfPeriodMicros), 2 * kBlinkHalfPeriodMicros);
}

TEST(HostPolicy, FramePacerAllowsOneFramePerDisplayFrame) {
  FramePacer pacer;
  EXPECT_TRUE(pacer.MayPresent(0));
  pacer.Presented(1000);
  EXPECT_EQ(pacer.NextAllowed(), NextFrameBoundary(1000));
  EXPECT_FALSE(pacer.MayPresent(NextFrameBoundary(1000) - 1));
  EXPECT_TRUE(pacer.MayPresent(NextFrameBoundary(1000)));
  // Over a second of presenting whenever allowed: at most 70 frames.
  FramePacer busy;
  int frames = 0;
  for (std::uint64_t t = 0; t < 1000000; t += 100) {
    if (busy.MayPresent(t)) {
      busy.Presented(t);
      ++frames;
    }
  }
  EXPECT_LE(frames, 70);
  EXPECT_GE(frames, 69);
}

}  // namespace
