// The terminal host's decisions: refusals, the size, colours, start cursor, notices, pacing.
#include "hosts/terminal/host_policy.h"

#include <gtest/gtest.h>

#include "machine/host.h"
#include "machine/raster.h"

using namespace machine;
using namespace hosts::terminal;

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

// The answers of the terminals in the rig (docs/terminals.md), as they came.
TerminalAnswers Answered(const char* name, int type = -1, int version = 0) {
  TerminalAnswers a;
  a.ended = true;
  a.name = name;
  if (type >= 0) {
    a.secondary = true;
    a.type = type;
    a.version = version;
  }
  return a;
}

TEST(HostPolicy, TheTerminalsOwnAnswerBeforeEnvironmentWords) {
  const TerminalAnswers silent;
  struct Case {
    TerminalAnswers answers;
    TerminalEnvironment env;
    TerminalKind kind;
    const char* how;
  } cases[] = {
      // clang-format off
      {Answered("XTerm(379)", 41, 379), {.term = "xterm"}, TerminalKind::kXterm, "XTVERSION"},
      {Answered("", 41, 330), {.term = "xterm"}, TerminalKind::kXterm, "DA2 41"},
      {Answered("", 65, 7006), {.term = "xterm-256color"}, TerminalKind::kVte, "DA2 65"},
      {Answered("kitty(0.26.5)", 1, 4000), {.term = "xterm-kitty"}, TerminalKind::kKitty, "XTVERSION"},
      {Answered("Konsole 22.12.3", 1, 115), {.term = "xterm-256color"}, TerminalKind::kKonsole, "XTVERSION"},
      {Answered("", 85, 95), {.term = "rxvt-unicode-256color"}, TerminalKind::kRxvt, "DA2 85"},
      {Answered("", 24, 279), {.term = "xterm"}, TerminalKind::kMlterm, "DA2 24"},
      {Answered("", 83, 40900), {.term = "screen"}, TerminalKind::kScreen, "DA2 83"},
      // VT100 and VT220 name nobody: then TERM.
      {Answered("", 0, 1700), {.term = "alacritty"}, TerminalKind::kAlacritty, "TERM=alacritty"},
      {Answered(""), {.term = "st-256color"}, TerminalKind::kSt, "TERM=st-256color"},
      // Inside tmux, tmux answers for itself whatever the words say.
      {Answered("tmux 3.3a", 84, 0), {.term = "xterm-256color", .vteVersion = "7006"}, TerminalKind::kTmux, "XTVERSION"},
      {Answered("", 84, 0), {.term = "tmux-256color"}, TerminalKind::kTmux, "DA2 84"},
      // Over SSH VTE_VERSION is not passed, XTERM_VERSION may be stale: the answer wins.
      {Answered("", 65, 7006), {.term = "xterm-256color", .xtermVersion = "XTerm(379)"}, TerminalKind::kVte, "DA2 65"},
      {Answered("XTerm(379)", 41, 379), {.term = "xterm-256color", .vteVersion = "7006"}, TerminalKind::kXterm, "XTVERSION"},
      // TERM=screen set in a terminal that answered is not screen; the console does not answer DA2.
      {Answered("", 1, 115), {.term = "screen-256color"}, TerminalKind::kUnknown, ""},
      {Answered(""), {.term = "linux"}, TerminalKind::kLinuxConsole, "TERM=linux"},
      {Answered("", 65, 7006), {.term = "linux"}, TerminalKind::kVte, "DA2 65"},
      // No answer at all: only the words are left.
      {silent, {.term = "tmux-256color", .tmux = "/tmp/tmux-0/default,1,0"}, TerminalKind::kTmux, "TMUX is set"},
      {silent, {.term = "xterm-256color", .vteVersion = "7200"}, TerminalKind::kVte, "VTE_VERSION=7200"},
      {silent, {.term = "xterm-256color"}, TerminalKind::kUnknown, ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env.term) + " " + c.answers.name + " DA2 " +
                 std::to_string(c.answers.type));
    const TerminalIdentity who = IdentifyTerminal(c.answers, c.env);
    EXPECT_EQ(who.kind, c.kind);
    EXPECT_EQ(who.how, c.how);
  }
  const TerminalIdentity tmux = IdentifyTerminal(Answered("tmux 3.3a", 84, 0), {.term = "tmux"});
  EXPECT_EQ(tmux.major, 3);
  EXPECT_EQ(tmux.minor, 3);
  EXPECT_EQ(IdentifyTerminal(Answered("tmux next-3.4", 84, 0), {.term = "tmux"}).minor, 4);
  const TerminalIdentity decimal =
      IdentifyTerminal(Answered("tmux 10.19", 84, 0), {.term = "tmux"});
  EXPECT_EQ(decimal.major, 10);
  EXPECT_EQ(decimal.minor, 19);
}

TEST(HostPolicy, TechniqueFromWhoDraws) {
  const TerminfoFacts none;
  const TerminfoFacts xterm256{.found = true, .colors = 256, .rep = true};
  const TerminfoFacts tmux256{.found = true, .colors = 256};
  const TerminfoFacts direct{.found = true, .colors = 1 << 24, .directColour = true};
  const TerminfoFacts eight{.found = true, .colors = 8};
  const auto who = [](TerminalKind kind, int major = 0, int minor = 0) {
    return TerminalIdentity{kind, "", "", major, minor};
  };
  struct Case {
    TerminalIdentity who;
    TerminalEnvironment env;
    TerminfoFacts info;
    ColourMode mode;
    bool rep, consolePalette, scrollUpDown, alternateScreen;
  } cases[] = {
      // clang-format off
      // The Linux console: its own palette sequences.
      {who(TerminalKind::kLinuxConsole), {.term = "linux", .colorterm = "truecolor"}, eight, ColourMode::kPalette16, false, true, false, false},
      // xterm does not repaint on OSC 4, Konsole ignores it: 24-bit, which both take.
      {who(TerminalKind::kXterm), {.term = "xterm"}, eight, ColourMode::kTrueColour, true, false, true, true},
      {who(TerminalKind::kKonsole), {.term = "xterm-256color"}, xterm256, ColourMode::kTrueColour, true, false, true, true},
      // Terminals that repaint what is on screen when an entry changes: the palette.
      {who(TerminalKind::kVte), {.term = "xterm-256color"}, xterm256, ColourMode::kPalette16, true, false, true, true},
      {who(TerminalKind::kKitty), {.term = "xterm-kitty"}, none, ColourMode::kPalette16, true, false, true, true},
      {who(TerminalKind::kAlacritty), {.term = "alacritty"}, none, ColourMode::kPalette16, true, false, true, true},
      {who(TerminalKind::kSt), {.term = "st-256color"}, none, ColourMode::kPalette16, true, false, true, true},
      // mlterm repaints, but its default colours are palette entries: 24-bit.
      {who(TerminalKind::kMlterm), {.term = "xterm"}, eight, ColourMode::kTrueColour, true, false, true, true},
      // rxvt-unicode repaints but ignores REP, though its terminfo may say otherwise.
      {who(TerminalKind::kRxvt), {.term = "rxvt-unicode-256color"}, xterm256, ColourMode::kPalette16, false, false, true, true},
      // Inside tmux: never the palette; REP from 3.3 although its terminfo has none;
      // 24-bit where COLORTERM or terminfo says the client has it, else 256.
      {who(TerminalKind::kTmux, 3, 3), {.term = "tmux-256color"}, tmux256, ColourMode::kIndexed256, true, false, true, true},
      {who(TerminalKind::kTmux, 3, 3), {.term = "tmux-256color", .colorterm = "truecolor"}, tmux256, ColourMode::kTrueColour, true, false, true, true},
      {who(TerminalKind::kTmux, 3, 2), {.term = "tmux-256color", .colorterm = "truecolor"}, tmux256, ColourMode::kTrueColour, false, false, true, true},
      {who(TerminalKind::kTmux), {.term = "tmux-256color"}, direct, ColourMode::kTrueColour, false, false, true, true},
      {who(TerminalKind::kTmux, 4, 0), {.term = "tmux-256color"}, tmux256, ColourMode::kIndexed256, true, false, true, true},
      // tmux's own word on its client: RGB among its features.
      {who(TerminalKind::kTmux, 3, 3), {.term = "tmux-256color", .tmuxFeatures = "256,RGB,title"}, tmux256, ColourMode::kTrueColour, true, false, true, true},
      {who(TerminalKind::kTmux, 3, 3), {.term = "tmux-256color", .tmuxFeatures = "256,title"}, tmux256, ColourMode::kIndexed256, true, false, true, true},
      // Nobody else's features count.
      {who(TerminalKind::kXterm), {.term = "xterm-256color", .tmuxFeatures = "256,title"}, xterm256, ColourMode::kTrueColour, true, false, true, true},
      {who(TerminalKind::kScreen), {.term = "screen-256color", .tmuxFeatures = "RGB"}, xterm256, ColourMode::kIndexed256, false, false, true, true},
      // GNU screen: no palette, no 24-bit, no REP, whatever is outside it.
      {who(TerminalKind::kScreen), {.term = "screen-256color", .colorterm = "truecolor"}, xterm256, ColourMode::kIndexed256, false, false, true, true},
      {who(TerminalKind::kScreen), {.term = "screen"}, eight, ColourMode::kIndexed16, false, false, true, true},
      // Unknown: COLORTERM and terminfo; REP from terminfo.
      {who(TerminalKind::kUnknown), {.term = "xterm-256color", .colorterm = "truecolor"}, xterm256, ColourMode::kTrueColour, true, false, true, true},
      {who(TerminalKind::kUnknown), {.term = "xterm-direct"}, direct, ColourMode::kTrueColour, false, false, true, true},
      {who(TerminalKind::kUnknown), {.term = "xterm-256color"}, xterm256, ColourMode::kIndexed256, true, false, true, true},
      {who(TerminalKind::kUnknown), {.term = "xterm"}, eight, ColourMode::kIndexed16, false, false, true, true},
      {who(TerminalKind::kUnknown), {.term = "odd-256color"}, none, ColourMode::kIndexed256, false, false, true, true},
      {who(TerminalKind::kUnknown), {.term = "odd"}, none, ColourMode::kIndexed16, false, false, true, true},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env.term) + " kind " + std::to_string(static_cast<int>(c.who.kind)));
    const TerminalCapabilities caps = ChooseCapabilities(c.who, c.env, c.info, {});
    EXPECT_EQ(caps.mode, c.mode);
    EXPECT_EQ(caps.features.repeatCharacter, c.rep);
    EXPECT_EQ(caps.features.consolePalette, c.consolePalette);
    EXPECT_EQ(caps.features.scrollUpDown, c.scrollUpDown);
    EXPECT_EQ(caps.alternateScreen, c.alternateScreen);
    EXPECT_FALSE(caps.colourWhy.empty());
    EXPECT_FALSE(caps.repeatWhy.empty());
    // tmux 3.3 ignores REP after a UTF-8 glyph.
    EXPECT_EQ(caps.features.repeatBeyondAscii, c.who.kind != TerminalKind::kTmux);
  }
}

// The user's word over ours, and said so.
TEST(HostPolicy, ForcedTechniqueWins) {
  const TerminfoFacts xterm256{.found = true, .colors = 256, .rep = true};
  const TerminalIdentity xterm{TerminalKind::kXterm, "XTerm(379)", "XTVERSION"};
  for (const char* name : {"direct", "256", "16", "palette"}) {
    const auto mode = ColourModeNamed(name);
    ASSERT_TRUE(mode) << name;
    EXPECT_STREQ(ColourModeName(*mode), name);
    const TerminalCapabilities caps =
        ChooseCapabilities(xterm, {.term = "xterm-256color"}, xterm256, {mode, true});
    EXPECT_EQ(caps.mode, *mode);
    EXPECT_FALSE(caps.features.repeatCharacter);
    EXPECT_NE(caps.colourWhy.find(std::string("--colours ") + name), std::string::npos);
    EXPECT_NE(caps.colourWhy.find("would have chosen direct: XTerm(379)"), std::string::npos)
        << caps.colourWhy;
    EXPECT_NE(caps.repeatWhy.find("--no-rep"), std::string::npos);
  }
  EXPECT_FALSE(ColourModeNamed("truecolor"));
  EXPECT_FALSE(ColourModeNamed(""));
  // Forced to the palette on the console: its own sequences, not OSC 4.
  const TerminalCapabilities console = ChooseCapabilities(
      {TerminalKind::kLinuxConsole}, {.term = "linux"}, {}, {ColourMode::kPalette16, false});
  EXPECT_TRUE(console.features.consolePalette);
  const TerminalCapabilities consoleDirect = ChooseCapabilities(
      {TerminalKind::kLinuxConsole}, {.term = "linux"}, {}, {ColourMode::kTrueColour, false});
  EXPECT_FALSE(consoleDirect.features.consolePalette);
}

TEST(HostPolicy, DescriptionSaysWhatWasAnsweredAndWhy) {
  TerminalAnswers answers = Answered("XTerm(379)", 41, 379);
  for (int n = 0; n < 15; ++n) answers.palette.entries[static_cast<std::size_t>(n)] = TerminalRgb{};
  const TerminalIdentity who = IdentifyTerminal(answers, {.term = "xterm"});
  const TerminalCapabilities caps =
      ChooseCapabilities(who, {.term = "xterm"}, {.found = true, .colors = 8}, {});
  const std::string text = DescribeChoice(answers, who, caps, {});
  for (const char* line :
       {"XTVERSION: XTerm(379)\n", "DA2: 41;379\n", "palette: 15 of 16 entries answered\n",
        "DA1: answered\n", "terminal: XTerm(379) (from XTVERSION)\n",
        "colours: direct: ", "REP: yes: ", "alternate screen: yes\n", "forced: nothing\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_NE(text.find("OSC 4"), std::string::npos) << "why not the palette";
  const std::string silent = DescribeChoice({}, {}, caps, {ColourMode::kIndexed16, false});
  EXPECT_NE(silent.find("XTVERSION: no answer"), std::string::npos);
  EXPECT_NE(silent.find("terminal: unknown"), std::string::npos);
  EXPECT_NE(silent.find("palette: 0 of 16"), std::string::npos);
  EXPECT_EQ(silent.find("forced: nothing"), std::string::npos);
}

// GNU screen's alternate screen is found out: leaving it puts the cursor back.
TEST(HostPolicy, AlternateScreenAskedOnlyInsideGnuScreen) {
  for (const TerminalKind kind : {TerminalKind::kXterm, TerminalKind::kTmux, TerminalKind::kVte}) {
    const TerminalCapabilities caps = ChooseCapabilities({kind}, {.term = "xterm"}, {}, {});
    EXPECT_TRUE(caps.alternateScreen);
    EXPECT_FALSE(caps.askAlternateScreen);
    EXPECT_EQ(LostScreenNote(caps), "");
  }
  TerminalCapabilities screen =
      ChooseCapabilities({TerminalKind::kScreen}, {.term = "screen-256color"}, {}, {});
  EXPECT_TRUE(screen.askAlternateScreen);
  for (const auto& [row, column] : {std::pair{5, 10}, std::pair{1, 1}, std::pair{25, 80}}) {
    const std::string probe = AlternateScreenProbe(row, column);
    EXPECT_EQ(probe.find("\x1b[?1049h"), 0u);
    EXPECT_LT(probe.find("\x1b[?1049l"), probe.find("\x1b[6n"));
    // The cursor is sent to a row that is not the user's.
    const std::size_t cup = probe.find("\x1b[", 8);
    const int away = std::atoi(probe.c_str() + cup + 2);
    EXPECT_NE(away, row);
    EXPECT_TRUE(ProbeSaysAlternateScreen(row, column, row, column));
    EXPECT_FALSE(ProbeSaysAlternateScreen(row, column, away, 1));
    EXPECT_FALSE(ProbeSaysAlternateScreen(row, column, row, column + 1));
  }
  screen.alternateScreen = false;
  EXPECT_NE(LostScreenNote(screen).find("altscreen on"), std::string::npos);
  screen.alternateScreen = true;
  EXPECT_EQ(LostScreenNote(screen), "");
}

// One round trip: the cursor position first (the start's place), DA1 last.
TEST(HostPolicy, StartQuestionsEndWithDa1) {
  const std::string q(StartQuestions());
  EXPECT_EQ(q.find("\x1b[6n"), 0u);
  EXPECT_NE(q.find("\x1b[>q"), std::string::npos);
  EXPECT_NE(q.find("\x1b[>c"), std::string::npos);
  EXPECT_NE(q.find(PaletteQuestions()), std::string::npos);
  EXPECT_EQ(q.rfind("\x1b[c"), q.size() - 3);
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

// The terminal blinks by the VGA's clock: 32 frames of 70 Hz on, 32 off, as
// the raster (and so the window and the recorder) does.
TEST(HostPolicy, BlinkFollowsTheRastersFrameCount) {
  for (std::uint64_t micros = 0; micros < 3'000'000; micros += 997) {
    ASSERT_EQ(BlinkVisible(micros), BlinkPhaseOn(FrameAt(micros))) << micros;
  }
  // 32 frames at 70 Hz: 457,142.86 us.
  EXPECT_TRUE(BlinkVisible(457'142));
  EXPECT_FALSE(BlinkVisible(457'143));
  EXPECT_TRUE(BlinkVisible(914'286));
  EXPECT_EQ(NextBlinkChange(0), 457'143u);
  EXPECT_EQ(NextBlinkChange(457'142), 457'143u);
  EXPECT_EQ(NextBlinkChange(457'143), 914'286u);
  for (std::uint64_t micros = 1; micros < 2'000'000; micros += 7919) {
    const std::uint64_t next = NextBlinkChange(micros);
    ASSERT_NE(BlinkVisible(next), BlinkVisible(micros)) << micros;
    ASSERT_EQ(BlinkVisible(next - 1), BlinkVisible(micros)) << micros;
  }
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
