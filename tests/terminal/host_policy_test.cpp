// The terminal host's decisions: refusals, the size, colours, start cursor, notices, pacing.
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
      {{true, true, "xterm"}, nullptr},
      {{true, true, "tmux-256color"}, nullptr},
      {{false, true, "xterm"}, "oxlview: standard input is not a terminal"},
      {{true, false, "xterm"}, "oxlview: standard output is not a terminal"},
      {{true, true, nullptr},
       "oxlview: TERM is not set; run it in a terminal that shows colour text"},
      {{true, true, ""}, "oxlview: TERM is not set; run it in a terminal that shows colour text"},
      {{true, true, "dumb"}, "oxlview: this terminal (TERM=dumb) cannot show the screen"},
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

// Too small is never a refusal: the host shows the size notice until the
// terminal is large enough, at the start as during the run. A size the
// terminal does not tell is drawn for as 80x25.
TEST(HostPolicy, LargeEnoughFromTheSizeTheTerminalTells) {
  struct Case {
    int columns, rows;
    bool large;
  } cases[] = {
      // clang-format off
      {80, 25, true}, {200, 60, true}, {81, 26, true},
      {80, 24, false}, {79, 25, false}, {79, 40, false}, {132, 24, false}, {1, 1, false},
      // Unknown, also when only one half is 0.
      {0, 0, true}, {0, 24, true}, {80, 0, true},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LargeEnough(c.columns, c.rows), c.large) << c.columns << "x" << c.rows;
  }
}

TEST(HostPolicy, CapabilitiesFromTheEnvironmentAndTerminfo) {
  const TerminfoFacts none;
  const TerminfoFacts xterm256{.found = true, .colors = 256, .rep = true};
  const TerminfoFacts tmux256{.found = true, .colors = 256};
  const TerminfoFacts direct{.found = true, .colors = 1 << 24, .directColour = true};
  const TerminfoFacts eight{.found = true, .colors = 8};
  struct Case {
    TerminalEnvironment env;
    TerminfoFacts info;
    ColourMode mode;
    bool rep, consolePalette, scrollUpDown, alternateScreen;
  } cases[] = {
      // clang-format off
      // The Linux console, whatever else is set.
      {{.term = "linux", .colorterm = "truecolor"}, eight, ColourMode::kPalette16, false, true, false, false},
      {{.term = "linux-16color"}, none, ColourMode::kPalette16, false, true, false, false},
      // Known to take OSC 4: the terminal's own palette.
      {{.term = "tmux-256color", .tmux = "/tmp/tmux-0/default,1,0"}, tmux256, ColourMode::kPalette16, false, false, true, true},
      {{.term = "xterm-256color", .vteVersion = "7200"}, xterm256, ColourMode::kPalette16, true, false, true, true},
      {{.term = "xterm-256color", .xtermVersion = "XTerm(379)"}, xterm256, ColourMode::kPalette16, true, false, true, true},
      {{.term = "xterm-kitty"}, none, ColourMode::kPalette16, false, false, true, true},
      {{.term = "foot"}, none, ColourMode::kPalette16, false, false, true, true},
      {{.term = "xterm-256color", .termProgram = "WezTerm"}, xterm256, ColourMode::kPalette16, true, false, true, true},
      // GNU screen inside a VTE terminal passes no OSC 4.
      {{.term = "screen-256color", .vteVersion = "7200"}, tmux256, ColourMode::kIndexed256, false, false, true, true},
      // Otherwise colour depth from COLORTERM and terminfo; REP from terminfo.
      {{.term = "xterm-256color", .colorterm = "truecolor"}, xterm256, ColourMode::kTrueColour, true, false, true, true},
      {{.term = "xterm-direct"}, direct, ColourMode::kTrueColour, false, false, true, true},
      {{.term = "xterm-256color"}, xterm256, ColourMode::kIndexed256, true, false, true, true},
      {{.term = "xterm"}, eight, ColourMode::kIndexed16, false, false, true, true},
      // No terminfo entry: TERM's name.
      {{.term = "odd-256color"}, none, ColourMode::kIndexed256, false, false, true, true},
      {{.term = "odd"}, none, ColourMode::kIndexed16, false, false, true, true},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env.term) + " " + (c.env.colorterm ? c.env.colorterm : "-"));
    const TerminalCapabilities caps = ChooseCapabilities(c.env, c.info);
    EXPECT_EQ(caps.mode, c.mode);
    EXPECT_EQ(caps.features.repeatCharacter, c.rep);
    EXPECT_EQ(caps.features.consolePalette, c.consolePalette);
    EXPECT_EQ(caps.features.scrollUpDown, c.scrollUpDown);
    EXPECT_EQ(caps.alternateScreen, c.alternateScreen);
  }
}

// The entries Debian ships, read through terminfo itself.
TEST(HostPolicy, TerminfoEntries) {
  const TerminfoFacts xterm = ReadTerminfo("xterm-256color");
  ASSERT_TRUE(xterm.found);
  EXPECT_EQ(xterm.colors, 256);
  EXPECT_TRUE(xterm.rep);
  EXPECT_FALSE(xterm.directColour);
  const TerminfoFacts tmux = ReadTerminfo("tmux-256color");
  ASSERT_TRUE(tmux.found);
  EXPECT_FALSE(tmux.rep);
  const TerminfoFacts linux = ReadTerminfo("linux");
  ASSERT_TRUE(linux.found);
  EXPECT_EQ(linux.colors, 8);
  EXPECT_FALSE(ReadTerminfo("no-such-terminal-anywhere").found);
  const TerminfoFacts direct = ReadTerminfo("xterm-direct");
  if (direct.found) {
    EXPECT_TRUE(direct.directColour);  // from ncurses-term
  }
}

TEST(HostPolicy, Utf8FromTheLocaleOrTheProbe) {
  EXPECT_TRUE(LocaleSaysUtf8(nullptr, nullptr, "en_GB.UTF-8"));
  EXPECT_TRUE(LocaleSaysUtf8(nullptr, "C.utf8", "C"));
  EXPECT_TRUE(LocaleSaysUtf8("de_DE.UTF-8", "C", "C"));
  EXPECT_FALSE(LocaleSaysUtf8("C", "en_GB.UTF-8", "en_GB.UTF-8"));  // LC_ALL wins
  EXPECT_FALSE(LocaleSaysUtf8("", "", "en_GB.ISO-8859-1"));
  EXPECT_FALSE(LocaleSaysUtf8(nullptr, nullptr, nullptr));
  // The probe never sends a C1 byte: an 8-bit terminal shows two characters.
  for (const char ch : Utf8Probe()) {
    const auto byte = static_cast<unsigned char>(ch);
    EXPECT_FALSE(byte >= 0x80 && byte <= 0x9F) << int{byte};
  }
  EXPECT_TRUE(ProbeSaysUtf8(2));
  EXPECT_FALSE(ProbeSaysUtf8(3));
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

TEST(HostPolicy, WithoutAlternateScreenNoneIsAskedFor) {
  EXPECT_EQ(TakeOverSequence(false).find("1049"), std::string::npos);
  const std::string back = GiveBackSequence("<renderer>", false);
  EXPECT_EQ(back.find("1049"), std::string::npos);
  EXPECT_NE(back.find("<renderer>"), std::string::npos);
  EXPECT_NE(back.find("\x1b[?25h"), std::string::npos);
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
