// The terminal host on a real pseudo-terminal: what it sends, what the
// program receives, and that every way out leaves the terminal as found.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/terminal/user_palette.h"
#include "machine/keyboard.h"
#include "machine/text_memory.h"
#include "music/module_player.h"
#include "screen/console.h"
#include "tests/hosts/terminal/pty_child.h"

using pty_test::PtyChild;
using pty_test::Report;

namespace {

constexpr const char* kEnterScreen = "\x1b[?1049h";
constexpr const char* kLeaveScreen = "\x1b[?1049l";

// Reports where the cursor started, then every NextKey result, until '#'.
void EchoKeys() {
  Report(std::to_string(screen::CursorColumn()) + "," + std::to_string(screen::CursorRow()) + ":");
  for (;;) {
    const std::uint8_t key = screen::NextKey();
    if (key == '#') screen::EndProgram(0);
    Report(std::to_string(key) + " ");
  }
}

// Draws a marker and waits for keys forever (or until a signal ends it).
void WaitForever() {
  screen::textOutput.currentAttribute = 0x1E;
  screen::PlaceCursor(30, 12);
  screen::WriteText("HOST-TEST");
  Report("ready");
  for (;;) screen::NextKey();
}

// Busy without ever reaching a yield point.
void NeverYield() {
  Report("ready");
  for (;;) ::usleep(1000);
}

// Changes the whole screen at every display frame until Ctrl+C: a steady
// stream of output that a terminal must keep reading.
void FloodScreen() {
  Report("ready");
  for (std::uint32_t n = 0;; ++n) {
    if (machine::BreakRaised()) screen::NextKey();  // ends the run as Ctrl+C does
    for (int i = 0; i < machine::kVisibleScreenBytes; i += 2) {
      machine::TextMemory[i] = static_cast<std::uint8_t>('A' + (n + i / 2) % 26);
      machine::TextMemory[i + 1] = static_cast<std::uint8_t>(1 + (n + i) % 15);
    }
    screen::WaitForDisplayFrame();
  }
}

void Crash() {
  Report("ready");
  std::raise(SIGSEGV);
}

void ExitMidRun() {
  screen::WaitMilliseconds(20);
  std::exit(3);
}

void Throw() {
  throw std::runtime_error("the disk caught fire");
}

void FailWithReport() {
  screen::OpenTextFile("/nonexistent/OXL-0893.NFO");
  screen::CheckIo();
}

// The run ended by itself with that status (WEXITSTATUS alone takes a
// timeout's -1 for 255).
void ExpectExitStatus(int status, int expected) {
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), expected);
}

// The terminal's modes compare equal in what raw mode changes.
void ExpectModesRestored(const PtyChild& child) {
  const struct termios now = child.Modes();
  EXPECT_EQ(now.c_lflag, child.before.c_lflag);
  EXPECT_EQ(now.c_iflag, child.before.c_iflag);
  EXPECT_EQ(now.c_oflag, child.before.c_oflag);
  EXPECT_EQ(now.c_cc[VMIN], child.before.c_cc[VMIN]);
}

// The terminal was taken over and given back, with nothing drawn after.
void ExpectScreenGivenBack(const PtyChild& child) {
  const std::size_t enter = child.output.find(kEnterScreen);
  const std::size_t leave = child.output.rfind(kLeaveScreen);
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, leave);
  const std::string tail = child.output.substr(0, leave);
  EXPECT_NE(tail.rfind("\x1b[?25h"), std::string::npos);
  EXPECT_GT(tail.rfind("\x1b[?7h"), tail.rfind("\x1b[?7l"));
}

// A terminal that takes the palette technique (rxvt-unicode by its DA2) and
// tells 15 of its 16 colours, each in another form than ours.
void AnswerAsAPaletteTerminal(PtyChild& child) {
  child.secondaryAnswer = "\x1b[>85;95;0c";
  for (int n = 0; n < 16; ++n) {
    if (n == 5) continue;  // no answer: reset instead
    const std::string part = n < 8 ? "cd" : "f";
    std::string& answer = child.paletteAnswers[n];
    answer = "\x1b]4;" + std::to_string(n);
    answer += ";rgb:" + part;
    answer += "/0" + part;
    answer += "/" + std::to_string(n % 10);
    answer += n % 2 ? "\x07" : "\x1b\\";
  }
}

// After the last colour the run set, the user's colours as answered, written
// anew (16 bits a part), the unanswered entry reset; no answer echoed.
void ExpectPaletteGivenBack(const PtyChild& child) {
  hosts::terminal::UserPalette user;  // the answers as the parser, tested on its own, reads them
  for (int n = 0; n < 16; ++n) {
    std::string answer = child.paletteAnswers[n];
    if (answer.empty()) continue;
    answer = answer.substr(2, answer.find_first_of("\x07\x1b", 2) - 2);
    const auto parsed = hosts::terminal::ParsePaletteAnswer(answer);
    ASSERT_TRUE(parsed.has_value()) << answer;
    user.entries[static_cast<std::size_t>(n)] = parsed->rgb;
  }
  const std::string restore = hosts::terminal::PaletteRestore(user);
  const std::size_t back = child.output.rfind(restore);
  ASSERT_NE(back, std::string::npos) << "the user's colours not put back";
  // The run's own colours: OSC 4 with two hex digits a part.
  std::size_t lastSet = 0;
  for (std::size_t at = child.output.find("\x1b]4;"); at != std::string::npos;
       at = child.output.find("\x1b]4;", at + 1)) {
    const std::size_t spec = child.output.find("rgb:", at);
    if (spec != std::string::npos && child.output.compare(spec + 6, 1, "/") == 0) lastSet = at;
  }
  EXPECT_GT(back, lastSet);
  EXPECT_NE(restore.find("\x1b]104;5\x1b\\"), std::string::npos);
  EXPECT_EQ(child.output.find("rgb:cd/0cd/"), std::string::npos) << "an answer echoed";
}

TEST(TerminalHost, KeysReachTheProgramInOrderAndTheCursorStartsWhereTheTerminalSaid) {
  PtyChild child;
  ASSERT_TRUE(child.Start(EchoKeys, 80, 25));
  ASSERT_TRUE(child.WaitForOutput(kEnterScreen));
  // More than the BIOS queue holds, at once: none may be lost.
  child.Send("abcdefghijklmnopqrstuvwxyz\x1b[A\x1b[6~\r");
  child.Send("\x1b");
  child.Pump(150);  // the lone ESC becomes Esc only after its timeout
  child.Send("#");
  const int status = child.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string want = "10,5:";
  for (char c = 'a'; c <= 'z'; ++c) want += std::to_string(c) + " ";
  want += "0 72 0 81 13 27 ";
  EXPECT_EQ(child.reports, want);
  ExpectScreenGivenBack(child);
  ExpectModesRestored(child);
}

TEST(TerminalHost, NoCursorAnswerStartsAtTheTopLeft) {
  PtyChild child;
  child.cursorAnswer = "";
  ASSERT_TRUE(child.Start(EchoKeys, 100, 40));
  ASSERT_TRUE(child.WaitForReports(4));
  child.Send("#");
  EXPECT_EQ(child.WaitForExit(), 0);
  EXPECT_EQ(child.reports, "1,1:");
}

// Every way out of a run gives the terminal back, modes and screen, before
// anything is reported: the program's own ends, signals that end the run,
// signals nobody handles (which end the process by default, as a crash does),
// an escaping exception and exit() called mid-run.
TEST(TerminalHost, EveryWayOutRestoresTheTerminal) {
  struct WayOut {
    std::string what;
    void (*program)();
    const char* keys = nullptr;    // typed once the program is ready
    int signal = 0;                // sent once the program is ready
    bool diesOfSignal = false;     // else it exits
    int status = 0;                // the exit status, or the signal it dies of
    const char* after = nullptr;   // on the terminal after the give-back
    const char* errors = nullptr;  // on stderr
  };
  std::vector<WayOut> cases = {
      {"Ctrl+C", WaitForever, "\x03", 0, false, 255, "^C\r\n"},
      {"run-time error", FailWithReport, nullptr, 0, false, 2, "Runtime error 002 at "},
      {"crash", Crash, nullptr, 0, true, SIGSEGV},
      {"exception", Throw, nullptr, 0, false, 70, nullptr, "the disk caught fire"},
      {"exit()", ExitMidRun, nullptr, 0, false, 3},
  };
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    cases.push_back(
        {"end signal " + std::to_string(sig), WaitForever, nullptr, sig, false, 128 + sig});
  }
  for (const int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,
                        SIGTRAP, SIGPWR, SIGRTMIN, SIGRTMAX}) {
    cases.push_back(
        {"unhandled signal " + std::to_string(sig), WaitForever, nullptr, sig, true, sig});
  }
  for (const WayOut& c : cases) {
    SCOPED_TRACE(c.what);
    PtyChild child;
    AnswerAsAPaletteTerminal(child);
    ASSERT_TRUE(child.Start(c.program, 80, 25));
    if (c.keys || c.signal) {
      ASSERT_TRUE(child.WaitForReports(5));
      ASSERT_TRUE(child.WaitForOutput("HOST-TEST"));
      if (c.keys) child.Send(c.keys);
      if (c.signal) ::kill(child.pid, c.signal);
    }
    const int status = child.WaitForExit();
    if (c.diesOfSignal) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.status);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
    ExpectScreenGivenBack(child);
    ExpectModesRestored(child);
    if (c.keys || c.signal) ExpectPaletteGivenBack(child);
    if (c.after) {
      const std::string after = child.output.substr(child.output.rfind(kLeaveScreen));
      EXPECT_NE(after.find(c.after), std::string::npos) << after;
    }
    if (c.errors) {
      EXPECT_NE(child.errors.find(c.errors), std::string::npos) << child.errors;
    }
  }
}

TEST(TerminalHost, SecondEndSignalRestoresAtOnceWhenTheFirstWasNotActedOn) {
  PtyChild child;
  ASSERT_TRUE(child.Start(NeverYield, 80, 25));
  ASSERT_TRUE(child.WaitForReports(5));
  ::kill(child.pid, SIGTERM);
  child.Pump(50);
  EXPECT_EQ(child.output.find(kLeaveScreen), std::string::npos);  // noted, not yet acted on
  ::kill(child.pid, SIGTERM);
  const int status = child.WaitForExit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ExpectScreenGivenBack(child);
  ExpectModesRestored(child);
}

// A terminal that stops reading fills up and the host's write cannot go on.
// An end signal must still end the run at once, and the terminal's modes
// must come back; once the terminal reads again, the restore is what it gets.
TEST(TerminalHost, EndSignalEndsTheRunWhileTheTerminalTakesNoOutput) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    PtyChild child;
    ASSERT_TRUE(child.Start(FloodScreen, 80, 25));
    ASSERT_TRUE(child.WaitForReports(5));
    // Stop reading: the pseudo-terminal's buffers fill within a second.
    int status = 0;
    ::usleep(1'500'000);
    ASSERT_EQ(::waitpid(child.pid, &status, WNOHANG), 0);
    ::kill(child.pid, sig);
    const std::uint64_t sent = pty_test::MillisNow();
    pid_t ended = 0;
    while (ended == 0 && pty_test::MillisNow() - sent < 3000) {
      ::usleep(2000);
      ended = ::waitpid(child.pid, &status, WNOHANG);
    }
    const std::uint64_t took = pty_test::MillisNow() - sent;
    ASSERT_EQ(ended, child.pid) << "signal " << sig << ": still running after " << took << " ms";
    child.pid = -1;
    EXPECT_LT(took, 1000u) << "signal " << sig;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    ExpectModesRestored(child);
    child.Pump(100);
    EXPECT_TRUE(child.output.ends_with("\x1b[?25h\x1b[?1049l")) << "signal " << sig;
  }
}

// The refusals' lines are host_policy_test's table; tests/e2e/refusals.sh
// runs the terminal checks end to end. A terminal too small is not refused:
// the screen is taken over as for any run, the size notice stands in it,
// and the program itself starts (its device menu drawn) only once a resize
// has made room.
constexpr const char* kSmallNotice = "oxlview needs an 80x25 terminal: this one is 80x24";
// One of the device menu's lines (its heading goes out in pieces, colour by colour).
constexpr const char* kDeviceMenu = "Disney Sound Source on LPT1";

TEST(TerminalHost, TooSmallAtTheStartWaitsForTheSizeThenRunsTheProgram) {
  PtyChild child;
  child.releaseDevices = music::StopPlayer;
  ASSERT_TRUE(child.Start(driver::RunProgram, 80, 24));
  ASSERT_TRUE(child.WaitForOutput(kSmallNotice));
  EXPECT_LT(child.output.find(kEnterScreen), child.output.find(kSmallNotice));
  child.Pump(300);
  EXPECT_EQ(child.output.find(kDeviceMenu), std::string::npos);
  EXPECT_EQ(child.WaitForExit(10), -1) << "ended instead of waiting";
  EXPECT_EQ(child.errors, "");
  const std::size_t noticed = child.output.size();
  child.Resize(80, 25);
  ASSERT_TRUE(child.WaitForOutput(kDeviceMenu, noticed));
  child.Send("\x03");
  ExpectExitStatus(child.WaitForExit(), 255);
  ExpectScreenGivenBack(child);
  ExpectModesRestored(child);
}

// While the notice stands the program has not run (it reports nothing), and
// every way out of the wait gives the terminal back as a way out of the run
// does: Ctrl+C with "^C" and 255, end signals with 128 + the signal, the
// terminal gone with SIGHUP's.
TEST(TerminalHost, EveryWayOutWhileWaitingForTheSizeRestoresTheTerminal) {
  struct WayOut {
    const char* what;
    const char* keys = nullptr;  // typed while the notice stands
    int signal = 0;              // sent then
    bool hangUp = false;         // the terminal goes away then
    int status = 0;
    const char* after = nullptr;  // on the terminal after the give-back
  } cases[] = {
      {"Ctrl+C", "\x03", 0, false, 255, "^C\r\n"},
      {"keys, then Ctrl+C", "ab\x1b[A\x03", 0, false, 255, "^C\r\n"},
      {"SIGTERM", nullptr, SIGTERM, false, 128 + SIGTERM},
      {"SIGHUP", nullptr, SIGHUP, false, 128 + SIGHUP},
      {"SIGQUIT", nullptr, SIGQUIT, false, 128 + SIGQUIT},
      {"SIGINT", nullptr, SIGINT, false, 128 + SIGINT},
      {"the terminal gone", nullptr, 0, true, 128 + SIGHUP},
  };
  for (const WayOut& c : cases) {
    SCOPED_TRACE(c.what);
    PtyChild child;
    ASSERT_TRUE(child.Start(WaitForever, 80, 24));
    ASSERT_TRUE(child.WaitForOutput(kSmallNotice));
    child.Pump(100);
    if (c.keys) child.Send(c.keys);
    if (c.signal) ::kill(child.pid, c.signal);
    if (c.hangUp) child.HangUp();
    const int status = child.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(child.reports, "") << "the program ran";
    if (c.hangUp) continue;  // the terminal, its modes and screen, went with it
    ExpectModesRestored(child);
    ExpectScreenGivenBack(child);
    EXPECT_EQ(child.output.find("HOST-TEST"), std::string::npos);
    if (c.after) {
      const std::string after = child.output.substr(child.output.rfind(kLeaveScreen));
      EXPECT_NE(after.find(c.after), std::string::npos) << after;
    }
  }
}

// A terminal that does not tell its size (0x0) is drawn for as 80x25, at once.
TEST(TerminalHost, UnknownSizeRunsAsOnAn80x25Terminal) {
  PtyChild child;
  ASSERT_TRUE(child.Start(WaitForever, 0, 0));
  ASSERT_TRUE(child.WaitForOutput("HOST-TEST"));
  EXPECT_EQ(child.output.find("oxlview needs"), std::string::npos);
  child.Send("\x03");
  ExpectExitStatus(child.WaitForExit(), 255);
  ExpectModesRestored(child);
}

// The test's child leads its own session: no shell could continue it, so
// the stop is ignored (as under "ssh host oxlview"); the terminal is given
// back and taken over again. The stop itself under a shell: tests/e2e/suspend.sh.
void ExpectGivenBackAndTakenAgain(PtyChild& child, std::size_t mark) {
  ASSERT_TRUE(child.WaitForOutput(kLeaveScreen, mark));
  const std::size_t left = child.output.find(kLeaveScreen, mark);
  ASSERT_TRUE(child.WaitForOutput(kEnterScreen, left));
  EXPECT_TRUE(child.WaitForOutput("HOST-TEST", left));  // everything again
  EXPECT_EQ(child.WaitForExit(100, WUNTRACED), -1) << "stopped with no shell to continue it";
  EXPECT_EQ(child.Modes().c_lflag & (ECHO | ICANON), 0u);
  child.Send("\x03");
  ExpectExitStatus(child.WaitForExit(), 255);
  ExpectModesRestored(child);
}

TEST(TerminalHost, CtrlZWithoutJobControlGivesBackAndTakesOverAgain) {
  PtyChild child;
  ASSERT_TRUE(child.Start(WaitForever, 80, 25));
  ASSERT_TRUE(child.WaitForOutput("HOST-TEST"));
  const std::size_t mark = child.output.size();
  child.Send("\x1a");
  ExpectGivenBackAndTakenAgain(child, mark);
}

TEST(TerminalHost, SigtstpFromOutsideActsLikeCtrlZ) {
  PtyChild child;
  ASSERT_TRUE(child.Start(WaitForever, 80, 25));
  ASSERT_TRUE(child.WaitForOutput("HOST-TEST"));
  const std::size_t mark = child.output.size();
  ::kill(child.pid, SIGTSTP);
  ExpectGivenBackAndTakenAgain(child, mark);
}

TEST(TerminalHost, CtrlZWhileWaitingForTheSizeGivesBackAndWaitsAgain) {
  PtyChild child;
  ASSERT_TRUE(child.Start(WaitForever, 70, 20));
  const std::string notice = "oxlview needs an 80x25 terminal: this one is 70x20";
  ASSERT_TRUE(child.WaitForOutput(notice));
  const std::size_t mark = child.output.size();
  child.Send("\x1a");
  ASSERT_TRUE(child.WaitForOutput(kLeaveScreen, mark));
  const std::size_t left = child.output.find(kLeaveScreen, mark);
  ASSERT_TRUE(child.WaitForOutput(kEnterScreen, left));
  ASSERT_TRUE(child.WaitForOutput(notice, left));
  child.Pump(100);
  EXPECT_EQ(child.reports, "");
  child.Resize(80, 25);
  EXPECT_TRUE(child.WaitForOutput("HOST-TEST", left));
  child.Send("\x03");
  ExpectExitStatus(child.WaitForExit(), 255);
  ExpectModesRestored(child);
}

TEST(TerminalHost, TooSmallAfterAResizeShowsANoticeUntilLargeEnough) {
  PtyChild child;
  ASSERT_TRUE(child.Start(WaitForever, 80, 25));
  ASSERT_TRUE(child.WaitForOutput("HOST-TEST"));
  const std::size_t mark = child.output.size();
  child.Resize(70, 20);
  ASSERT_TRUE(child.WaitForOutput("oxlview needs an 80x25 terminal: this one is 70x20", mark));
  const std::size_t noticed = child.output.size();
  child.Pump(100);
  EXPECT_EQ(child.output.find("HOST-TEST", noticed), std::string::npos);
  child.Resize(90, 30);
  EXPECT_TRUE(child.WaitForOutput("HOST-TEST", noticed));
  child.Send("\x03");
  ExpectExitStatus(child.WaitForExit(), 255);
}

}  // namespace

namespace {

// A box character, a full block and a double corner, then waits for '#'.
void DrawBox() {
  screen::textOutput.currentAttribute = 0x1E;
  screen::PlaceCursor(10, 5);
  screen::WriteText("\xC4\xDB\xC9");  // ─ █ ╔
  Report("ready");
  while (screen::NextKey() != '#') {
  }
  screen::EndProgram(0);
}

// The output after the screen was entered (the probe itself left out).
std::string AfterProbe(const std::string& output) {
  const std::size_t probe = output.find("\xC3\xA9\x1b[6n");
  const std::size_t from = probe == std::string::npos ? output.find(kEnterScreen) : probe + 6;
  return from == std::string::npos ? "" : output.substr(from);
}

TEST(TerminalHost, Utf8FromTheLocaleOrTheTerminalElseSevenBit) {
  struct Case {
    const char* lcAll;
    const char* probeAnswer;
    bool utf8, probed;
  } cases[] = {
      {"C", "\x1b[1;2R", true, true},    // LANG=C in a UTF-8 terminal
      {"C", "\x1b[1;3R", false, true},   // an 8-bit terminal: é took two columns
      {"C", "", false, true},            // no answer
      {"en_GB.UTF-8", "", true, false},  // the locale says so: no probe
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + " " + (c.probeAnswer[0] ? c.probeAnswer + 1 : "-"));
    PtyChild child;
    child.lcAll = c.lcAll;
    child.probeAnswer = c.probeAnswer;
    ASSERT_TRUE(child.Start(DrawBox, 80, 25));
    ASSERT_TRUE(child.WaitForReports(5));
    child.Pump(100);
    child.Send("#");
    EXPECT_EQ(child.WaitForExit(), 0);
    EXPECT_EQ(child.output.find("\xC3\xA9") != std::string::npos, c.probed);
    const std::string drawn = AfterProbe(child.output);
    const bool high = std::any_of(drawn.begin(), drawn.end(),
                                  [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    if (c.utf8) {
      EXPECT_NE(drawn.find("\xE2\x94\x80"), std::string::npos);  // ─
      EXPECT_EQ(child.errors.find("UTF-8"), std::string::npos) << child.errors;
    } else {
      EXPECT_FALSE(high) << "a byte above 0x7F without UTF-8";
      EXPECT_NE(drawn.find("\x1b(0q"), std::string::npos);  // ─ from the line-drawing set
      EXPECT_NE(child.errors.find("does not take UTF-8"), std::string::npos) << child.errors;
    }
    ExpectModesRestored(child);
  }
}

// Inside GNU screen the alternate screen is there only with "altscreen on":
// found out by where leaving it puts the cursor. Without it the run ends on
// a clean screen, the cursor at the top, and says why.
TEST(TerminalHost, GnuScreenWithoutAltscreenEndsOnACleanScreenAndSaysWhy) {
  for (const bool altscreen : {false, true}) {
    SCOPED_TRACE(altscreen ? "altscreen on" : "altscreen off");
    PtyChild child;
    child.secondaryAnswer = "\x1b[>83;40900;0c";
    child.lcAll = "C.UTF-8";  // no UTF-8 probe: the one later cursor answer is the probe's
    child.probeAnswer = altscreen ? child.cursorAnswer : "\x1b[1;1R";
    ASSERT_TRUE(child.Start(WaitForever, 80, 25, "screen-256color"));
    ASSERT_TRUE(child.WaitForReports(5));
    ASSERT_TRUE(child.WaitForOutput("HOST-TEST"));
    ::kill(child.pid, SIGTERM);
    const int status = child.WaitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    ExpectModesRestored(child);
    // The probe's own enter and leave come before anything is drawn.
    const std::size_t drawn = child.output.find("HOST-TEST");
    const std::size_t enter = child.output.find(kEnterScreen, child.output.find("\x1b[6n", 4));
    if (altscreen) {
      EXPECT_LT(enter, drawn);
      EXPECT_TRUE(child.output.ends_with(kLeaveScreen));
      EXPECT_EQ(child.errors, "");
    } else {
      EXPECT_GT(enter, drawn);  // none after the probe's
      EXPECT_TRUE(child.output.ends_with("\x1b[H\x1b[2J"));
      EXPECT_NE(child.errors.find("\"altscreen on\""), std::string::npos) << child.errors;
    }
  }
}

TEST(TerminalHost, LinuxConsoleGetsItsOwnPaletteAndNoAlternateScreen) {
  PtyChild child;
  ASSERT_TRUE(child.Start(DrawBox, 80, 25, "linux"));
  ASSERT_TRUE(child.WaitForReports(5));
  child.Pump(100);
  child.Send("#");
  EXPECT_EQ(child.WaitForExit(), 0);
  EXPECT_EQ(child.output.find("1049"), std::string::npos);
  EXPECT_EQ(child.output.find("rgb:"), std::string::npos);  // OSC 4 asked, never set
  EXPECT_NE(child.output.find("\x1b]P"), std::string::npos);
  // The console's palette reset on the way out, after the last frame.
  EXPECT_GT(child.output.rfind("\x1b]R"), child.output.rfind("\x1b]P"));
  ExpectModesRestored(child);
}

// Pictures where the terminal says it draws sixel and the pty gives its
// pixels (10x20 cells), never where tmux answers for it, unless forced.
TEST(TerminalHost, PicturesWhereTheTerminalSaysItDrawsThemNeverThroughTmuxUnlessForced) {
  struct Case {
    const char* name;
    const char* xtversion;
    const char* graphics;
    bool pictures;
  } cases[] = {
      {"a VT340", "", "", true},
      {"tmux in between", "\x1bP>|tmux 3.3a\x1b\\", "", false},
      {"tmux, forced", "\x1bP>|tmux 3.3a\x1b\\", "sixel", true},
      {"forbidden", "", "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child;
    child.primaryAnswer = "\x1b[?63;1;2;4;6c";
    child.nameAnswer = c.xtversion;
    child.pixelWidth = 800, child.pixelHeight = 500;
    child.settings.graphics = c.graphics;
    ASSERT_TRUE(child.Start(DrawBox, 80, 25));
    ASSERT_TRUE(child.WaitForReports(5));
    // The first frame: the box's glyphs as text, or a picture.
    child.WaitForOutput(c.pictures ? "\x1bP0;1;0q" : "\xE2\x95\x94");
    const std::size_t sixel = child.output.find("\x1bP0;1;0q");
    EXPECT_EQ(sixel != std::string::npos, c.pictures);
    if (c.pictures) {
      // At the cell the 4:3 picture starts in (633x475 centred in 800x475:
      // 83 pixels in, column 9); and no glyph of the box as text.
      EXPECT_NE(child.output.find("\x1b[1;9H\x1bP0;1;0q\"1;1;633;"), std::string::npos);
      EXPECT_EQ(child.output.find("\xE2\x95\x94"), std::string::npos);  // ╔
    }
    child.Send("#");
    EXPECT_EQ(child.WaitForExit(), 0);
    // Every image ended before the screen is given back.
    const std::size_t leave = child.output.rfind(kLeaveScreen);
    ASSERT_NE(leave, std::string::npos);
    if (c.pictures) {
      EXPECT_LT(child.output.rfind("\x1bP"), leave);
      EXPECT_LT(child.output.rfind("\x1bP"), child.output.rfind("\x1b\\"));
    }
    ExpectModesRestored(child);
  }
}

// The size notice in place of the picture, and after a resize the picture
// again, in the cells' new pixels as the pty gives them (another font).
TEST(TerminalHost, PicturesGiveWayToTheSizeNoticeAndComeBackInTheNewCells) {
  PtyChild child;
  child.primaryAnswer = "\x1b[?63;1;2;4;6c";
  child.pixelWidth = 800, child.pixelHeight = 500;
  ASSERT_TRUE(child.Start(WaitForever, 80, 25));
  ASSERT_TRUE(child.WaitForOutput("\x1bP0;1;0q"));
  std::size_t mark = child.output.size();
  child.Resize(70, 20, 700, 400);
  ASSERT_TRUE(child.WaitForOutput("oxlview needs an 80x25 terminal: this one is 70x20", mark));
  EXPECT_EQ(child.output.find("\x1bP", mark), std::string::npos);
  mark = child.output.size();
  // 100x30 cells of 8x16: 612x459 in 800x459, 94 pixels in: column 12.
  child.Resize(100, 30, 800, 480);
  EXPECT_TRUE(child.WaitForOutput("\x1b[1;12H\x1bP0;1;0q\"1;1;612;", mark));
  child.Send("\x03");
  ExpectExitStatus(child.WaitForExit(), 255);
  ExpectModesRestored(child);
}

std::size_t Count(const std::string& text, std::string_view what, std::size_t from = 0) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what, from); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

// A picture's frame waits for the terminal's answer to the DA1 after the last:
// while none comes, one frame is on its way and no more (for half a second);
// once answers come again, so do the frames.
TEST(TerminalHost, PicturesWaitForTheTerminalToTakeEachFrame) {
  PtyChild child;
  child.primaryAnswer = "\x1b[?63;1;2;4;6c";
  child.pixelWidth = 800, child.pixelHeight = 500;
  ASSERT_TRUE(child.Start(FloodScreen, 80, 25));
  ASSERT_TRUE(child.WaitForReports(5));
  ASSERT_TRUE(child.PumpUntil(10000, [&] { return Count(child.output, "\x1bP0;1;0q") >= 3; }));
  child.primaryAnswer = "";  // the terminal stops answering
  child.Pump(50);
  const std::size_t stopped = child.output.size();
  child.Pump(300);
  EXPECT_LE(Count(child.output, "\x1b[1;9H\x1bP", stopped), 1u);
  child.primaryAnswer = "\x1b[?63;1;2;4;6c";
  const std::size_t resumed = child.output.size();
  EXPECT_TRUE(
      child.PumpUntil(10000, [&] { return Count(child.output, "\x1b[1;9H\x1bP", resumed) >= 3; }));
  child.Send("\x03");
  ExpectExitStatus(child.WaitForExit(), 255);
}

// Kitty answered the last frame's DA1 only after the run had ended: given
// back at once, the answer reached the shell and was echoed on the user's
// screen. The host takes it in before it gives the terminal back.
TEST(TerminalHost, TheLastFramesAnswerIsTakenInBeforeTheTerminalIsGivenBack) {
  constexpr std::string_view kGiveBack = "\x1b[?1049l";
  constexpr std::string_view kDa1 = "\x1b[?63;1;2;4;6c";
  PtyChild child;
  child.primaryAnswer = std::string(kDa1);
  child.pixelWidth = 800, child.pixelHeight = 500;
  ASSERT_TRUE(child.Start(FloodScreen, 80, 25));
  ASSERT_TRUE(child.WaitForReports(5));
  ASSERT_TRUE(child.PumpUntil(10000, [&] { return Count(child.output, "\x1bP0;1;0q") >= 3; }));
  child.primaryAnswer = "";  // the terminal answers late from now on
  const std::size_t stopped = child.output.size();
  ASSERT_TRUE(child.PumpUntil(5000, [&] { return Count(child.output, "\x1b[c", stopped) >= 1; }));
  child.Send("\x03");
  child.Pump(100);
  EXPECT_EQ(child.output.find(kGiveBack, stopped), std::string::npos)
      << "given back with the frame's DA1 still unanswered";
  const std::size_t answered = child.output.size();
  child.Send(kDa1);
  ExpectExitStatus(child.WaitForExit(), 255);
  EXPECT_NE(child.output.find(kGiveBack, answered), std::string::npos);
}

}  // namespace
