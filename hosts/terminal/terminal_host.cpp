// The terminal host: runs the program on the user's terminal.
//
// The program's thread is the only one that touches the terminal, and only at
// the yield points (WaitUntil, Poll): there the host takes in keys and
// signals, feeds the BIOS key queue and, when the screen changed and the
// 70 Hz rate allows, presents a frame through the renderer in one write.
// Between yield points the host sleeps in poll() on the terminal and the
// signal pipe, so a program waiting for a key costs next to nothing.
#include "hosts/terminal/terminal_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hosts/host_kit.h"
#include "hosts/program_run.h"
#include "hosts/terminal/frame_gate.h"
#include "hosts/terminal/graphics/graphics_choice.h"
#include "hosts/terminal/graphics/paced_writer.h"
#include "hosts/terminal/graphics/picture_renderer.h"
#include "hosts/terminal/host_policy.h"
#include "hosts/terminal/key_decoder.h"
#include "hosts/terminal/renderer.h"
#include "hosts/terminal/terminal_session.h"
#include "hosts/terminal/tmux_client.h"
#include "hosts/terminal/write_all.h"
#include "machine/crtc.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/ports.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"

namespace hosts::terminal {
namespace {

// How long the terminal may take to answer a round of questions (the start's
// ends with its DA1 answer, the UTF-8 probe's with the cursor position).
constexpr std::uint64_t kCursorQueryMicros = 150'000;
// How long tmux may take to say what its client takes.
constexpr int kTmuxAnswerMillis = 500;
// The longest sleep while a terminal too small is waited for: SIGWINCH and
// keys end it sooner, so this only bounds a wait with nothing happening.
constexpr std::uint64_t kSizeWaitMicros = 60'000'000;

std::uint64_t MonotonicMicros() {
  struct timespec ts = {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

// What one round of questions brought back.
struct Round {
  std::optional<std::pair<int, int>> cursor;  // row, column
  TerminalAnswers answers;
};

// What the host knows before the terminal has said anything.
struct StartFacts {
  TerminalEnvironment env;
  TerminfoFacts info;
  ForcedTechnique forced;
  std::optional<graphics::GraphicsMode> graphics;  // --graphics
  bool localeUtf8 = false;
};

// While the terminal is still taking a picture's frame, the host looks again
// this often to send it more (a 70 Hz frame).
constexpr std::uint64_t kPictureRetryMicros = 14'286;
// Sent after each picture's frame: every terminal answers DA1, in order. A
// terminal that has not answered in this long is not waited for further.
constexpr std::string_view kPictureSync = "\x1b[c";
constexpr std::uint64_t kPictureSyncGiveUpMicros = 500'000;

class TerminalHost final : public machine::Host {
 public:
  TerminalHost(TerminalSession& session, const StartFacts& facts)
      : session_(session),
        facts_(facts),
        localeUtf8_(facts.localeUtf8),
        origin_(MonotonicMicros()) {}

  // Asks the terminal who it is and where its cursor is, in one round trip,
  // and chooses the technique from the answers.
  Round Identify(std::vector<InputEvent>& early);
  // Identifies the terminal, sets up the machine and enters the screen;
  // on a terminal too small, shows the size notice until it is large enough.
  void Start();
  // The glyphs went out in their 7-bit forms (the terminal does not take UTF-8).
  bool SevenBit() const { return !Pictures() && !caps_.features.utf8; }
  // What the user is told after the run about a screen that could not be kept.
  std::string LostScreen() const { return LostScreenNote(caps_); }
  // Sends what is left of a picture's frame, whole, before anything else.
  void FinishPicture() { session_.Write(pictureOut_.TakeRest()); }
  // The same before the terminal is given back, and the answer to the last
  // frame's DA1 taken in: after the hand-back it would be echoed on the
  // user's screen.
  void EndPictures();

  std::uint64_t NowMicros() override { return MonotonicMicros() - origin_; }
  void WaitUntil(std::uint64_t deadlineMicros, bool wakeOnKey) override;
  void Poll() override { Service(NowMicros(), session_.Wait(0)); }
  void TakeInterrupts() override;

 private:
  // Takes in what `ready` says waits, feeds the queue, presents if due.
  void Service(std::uint64_t now, const Readiness& ready);
  void TakeInput(std::uint64_t now, const Readiness& ready);
  void MakeTheRenderer();
  // Sends `questions` and waits a moment for their answers: until DA1's when
  // `untilAttributes`, else until the cursor position's. What else arrives
  // meanwhile (keys typed ahead) is kept in `early`.
  Round Ask(std::string_view questions, bool untilAttributes, std::vector<InputEvent>& early);
  void Handle(const InputEvent& event);
  void TakeSignals();
  void FeedQueue() { backlog_.FeedQueue(); }
  void Suspend();
  void Repaint();
  void WaitForSize();
  void PresentIfDue(std::uint64_t now);
  bool Pictures() const { return graphics_.mode != graphics::GraphicsMode::kNone; }
  // The last picture's frame is still on its way: part of it waits here, or
  // the terminal has not answered the DA1 sent after it. The pty's buffer
  // holds several frames, which would queue there behind the one the terminal
  // draws; so the next waits until it has parsed this one.
  bool PictureInFlight(std::uint64_t now) const {
    return Pictures() &&
           (pictureOut_.Busy() || (syncWaiting_ && now - syncSentAt_ < kPictureSyncGiveUpMicros));
  }
  void RefreshCellPixels();

  TerminalSession& session_;
  StartFacts facts_;
  TerminalCapabilities caps_;
  bool localeUtf8_;
  std::unique_ptr<Renderer> renderer_;
  std::uint64_t origin_;
  KeyDecoder decoder_;
  std::vector<InputEvent> events_;
  std::string input_;
  KeyBacklog backlog_;
  FrameGate gate_;
  bool tooSmall_ = false;
  UserPalette userPalette_;
  std::string tmuxFeatures_;  // what tmux said of its client
  graphics::GraphicsChoice graphics_;
  bool syncWaiting_ = false;  // kPictureSync sent, its answer not yet in
  std::uint64_t syncSentAt_ = 0;
  TerminalAnswers answers_;  // the start's, for what a resize asks again
  graphics::PacedWriter pictureOut_{
      [this](std::string_view bytes) { return session_.WriteSome(bytes); }};
  std::string description_;

 public:
  const std::string& Description() const { return description_; }
};

void TerminalHost::MakeTheRenderer() {
  gate_.DrawsCursor(Pictures());
  if (Pictures()) {
    renderer_ = graphics::MakePictureRenderer(
        graphics_.terminal, [this](std::string_view bytes) { pictureOut_.Send(bytes); });
    return;
  }
  renderer_ = MakeRenderer(
      caps_.mode, [this](std::string_view bytes) { session_.Write(bytes); }, caps_.features,
      userPalette_);
}

Round TerminalHost::Ask(std::string_view questions, bool untilAttributes,
                        std::vector<InputEvent>& early) {
  session_.Write(questions);
  Round round;
  const auto done = [&] {
    return untilAttributes ? round.answers.ended : round.cursor.has_value();
  };
  const std::uint64_t until = NowMicros() + kCursorQueryMicros;
  for (std::uint64_t now = NowMicros(); now < until && !done(); now = NowMicros()) {
    const Readiness ready = session_.Wait(until - now);
    input_.clear();
    if (session_.ReadInput(ready, input_) == InputState::kBytes) {
      decoder_.Feed(input_, NowMicros(), events_);
    }
    for (const InputEvent& event : events_) {
      switch (event.kind) {
        case InputKind::kCursorReport:
          if (!round.cursor) round.cursor = std::pair{event.row, event.column};
          break;
        case InputKind::kTerminalName:
          round.answers.name = event.name;
          break;
        case InputKind::kSecondaryAttributes:
          round.answers.secondary = true;
          round.answers.type = event.type;
          round.answers.version = event.version;
          break;
        case InputKind::kPrimaryAttributes:
          round.answers.ended = true;
          break;
        case InputKind::kPaletteColour:
          round.answers.palette.entries[static_cast<std::size_t>(event.type)] = event.rgb;
          break;
        case InputKind::kDrawsSixel:
          round.answers.sixel = true;
          break;
        case InputKind::kColourRegisters:
          round.answers.colourRegisters = event.type;
          break;
        case InputKind::kTextAreaPixels:
          round.answers.areaHeight = event.row, round.answers.areaWidth = event.column;
          break;
        case InputKind::kCellPixels:
          round.answers.cellHeight = event.row, round.answers.cellWidth = event.column;
          break;
        case InputKind::kKittyGraphics:
          round.answers.kitty = true;
          break;
        default:
          early.push_back(event);  // typed ahead: kept for the program
          break;
      }
    }
    events_.clear();
    TakeSignals();
  }
  return round;
}

Round TerminalHost::Identify(std::vector<InputEvent>& early) {
  // Asked before the screen is switched: where the user's cursor stands, and
  // who answers (a multiplexer answers for itself).
  Round round = Ask(StartQuestions(), true, early);
  const TerminalIdentity who = IdentifyTerminal(round.answers, facts_.env);
  TerminalEnvironment env = facts_.env;
  // Inside tmux, tmux itself says whether its client's terminal takes 24-bit.
  if (who.kind == TerminalKind::kTmux && env.tmux != nullptr && env.tmux[0] != '\0') {
    if (const std::optional<std::string> features = TmuxClientFeatures(kTmuxAnswerMillis)) {
      tmuxFeatures_ = *features;
      env.tmuxFeatures = tmuxFeatures_.c_str();
    }
  }
  caps_ = ChooseCapabilities(who, env, facts_.info, facts_.forced);
  // The user's colours, as the terminal told them: what a palette technique
  // puts back on every way out, and while the size notice shows.
  userPalette_ = round.answers.palette;
  if (caps_.askAlternateScreen) {
    // Without an answer to the first round there is nothing to compare
    // with: taken as absent, so the end is a clean screen, never half one.
    caps_.alternateScreen = false;
    if (round.cursor) {
      const auto [row, column] = *round.cursor;
      const Round probed = Ask(AlternateScreenProbe(row, column), false, early);
      caps_.alternateScreen =
          probed.cursor &&
          ProbeSaysAlternateScreen(row, column, probed.cursor->first, probed.cursor->second);
    }
    caps_.alternateWhy = caps_.alternateScreen
                             ? "GNU screen's altscreen is on"
                             : "GNU screen's altscreen is off, so the user's screen cannot be "
                               "kept: the run ends on a clean screen (\"altscreen on\" in "
                               "~/.screenrc keeps it)";
  }
  // The sixel registers and kitty's graphics query in a round of their own,
  // where nothing between us and the terminal may take them amiss (a terminal
  // that did not answer the first round is not asked again).
  const graphics::SecondRound second = PlanSecondRound(who, round.answers, facts_.graphics);
  if (second.Any()) {
    const Round more = Ask(second.Questions(), true, early);
    round.answers.kitty = more.answers.kitty;
    round.answers.colourRegisters = more.answers.colourRegisters;
  }
  graphics::PtyPixels pty;
  session_.PixelSize(pty.width, pty.height);
  session_.Size(pty.columns, pty.rows);
  graphics_ = graphics::ChooseGraphics(who, round.answers, pty, facts_.graphics);
  answers_ = round.answers;
  description_ = DescribeChoice(round.answers, who, caps_, facts_.forced) +
                 graphics::DescribeGraphics(round.answers, graphics_, second);
  return round;
}

void TerminalHost::Start() {
  std::vector<InputEvent> early;
  const Round first = Identify(early);
  MakeTheRenderer();
  std::optional<int> row, column;
  if (first.cursor) row = first.cursor->first, column = first.cursor->second;

  ResetToPrompt(StartCursorCell(row, column));

  session_.EnterScreen(TakeOverSequence(caps_.alternateScreen),
                       GiveBackSequence(renderer_->RestoreSequence(), caps_.alternateScreen));
  // UTF-8 where the locale says so, or where the terminal shows that it
  // decodes it (LANG=C in a UTF-8 terminal); else the 7-bit forms. A terminal
  // that did not answer the first query is not asked again. The probe's
  // glyph goes with the first frame's erase.
  bool utf8 = localeUtf8_;
  if (!utf8 && first.cursor) {
    const Round probed = Ask(Utf8Probe(), false, early);
    utf8 = probed.cursor && ProbeSaysUtf8(probed.cursor->second);
  }
  if (utf8 != caps_.features.utf8) {
    caps_.features.utf8 = utf8;
    MakeTheRenderer();  // its restore sequence is the same
  }
  Repaint();
  for (const InputEvent& event : early) Handle(event);
  FeedQueue();
  WaitForSize();
}

// Before the program runs, as during the run: the notice stands until a
// resize makes room. The program starts only then, so nothing of its show
// (screen save, device menu, music) happens on a terminal that cannot show
// it. Signals, Ctrl+Z and a hang-up act as at any yield point; keys typed
// meanwhile wait for the program, as they do while the run shows the notice.
void TerminalHost::WaitForSize() {
  while (tooSmall_) {
    // Ctrl+C before the program runs ends the run as its own Ctrl+Break does.
    if (machine::TakeBreak())
      throw machine::ProgramEnded{machine::kBreakExitCode, machine::kBreakReport};
    const std::uint64_t now = NowMicros();
    std::uint64_t wake = now + kSizeWaitMicros;
    if (const auto expiry = decoder_.Deadline()) wake = std::min(wake, *expiry);  // a lone Esc
    const Readiness ready = session_.Wait(wake > now ? wake - now : 0);
    if (ready.signals) TakeSignals();
    TakeInput(NowMicros(), ready);
    FeedQueue();
  }
}

void TerminalHost::WaitUntil(std::uint64_t deadlineMicros, bool wakeOnKey) {
  // What arrived since the last yield point is seen by the first poll() of
  // the wait, which returns at once then; only a wait already over looks
  // separately. One poll() per wake-up keeps an idle key loop cheap.
  FeedQueue();
  PresentIfDue(NowMicros());
  bool looked = false;
  for (;;) {
    if (wakeOnKey && (machine::KeyWaiting() || machine::BreakRaised())) return;
    const std::uint64_t now = NowMicros();
    if (now >= deadlineMicros) {
      if (!looked) Service(now, session_.Wait(0));
      return;
    }
    std::uint64_t wake = deadlineMicros;
    if (const auto expiry = decoder_.Deadline()) wake = std::min(wake, *expiry);
    if (!tooSmall_) {
      // A frame held back by the rate limit goes out as soon as it may.
      if (gate_.Changed(now)) wake = std::min(wake, gate_.NextAllowed());
      if (FrameGate::AnyBlinking()) wake = std::min(wake, NextBlinkChange(now));
      if (gate_.CursorBlinks()) wake = std::min(wake, NextCursorChange(now));
      if (PictureInFlight(now)) wake = std::min(wake, now + kPictureRetryMicros);
    }
    const Readiness ready = session_.Wait(wake > now ? wake - now : 0);
    looked = true;
    Service(NowMicros(), ready);
  }
}

void TerminalHost::Service(std::uint64_t now, const Readiness& ready) {
  if (ready.signals) TakeSignals();
  TakeInput(now, ready);
  FeedQueue();
  PresentIfDue(now);
}

// As a yield point, but nothing is presented: the screen may be half drawn.
void TerminalHost::TakeInterrupts() {
  const Readiness ready = session_.Wait(0);
  if (ready.signals) TakeSignals();
  TakeInput(NowMicros(), ready);
  FeedQueue();
}

void TerminalHost::TakeInput(std::uint64_t now, const Readiness& ready) {
  input_.clear();
  const InputState got = session_.ReadInput(ready, input_);
  if (got == InputState::kHungUp) throw machine::ProgramEnded{128 + SIGHUP, ""};
  if (got == InputState::kBytes) decoder_.Feed(input_, now, events_);
  decoder_.Expire(now, events_);
  // Handling may stop the process (Ctrl+Z); the list is taken first.
  std::vector<InputEvent> events;
  events.swap(events_);
  for (const InputEvent& event : events) Handle(event);
}

void TerminalHost::Handle(const InputEvent& event) {
  switch (event.kind) {
    case InputKind::kKey:
      backlog_.Add(event.key);
      break;
    case InputKind::kBreak:
      machine::RaiseBreak();
      break;
    case InputKind::kSuspend:
      Suspend();
      break;
    case InputKind::kPrimaryAttributes:
      syncWaiting_ = false;  // the answer to a picture's sync (or a late one of the start's)
      break;
    case InputKind::kCursorReport:
    case InputKind::kTerminalName:
    case InputKind::kSecondaryAttributes:
    case InputKind::kPaletteColour:
    case InputKind::kDrawsSixel:
    case InputKind::kColourRegisters:
    case InputKind::kTextAreaPixels:
    case InputKind::kKittyGraphics:
      break;  // a late answer to the start's questions
    case InputKind::kCellPixels:
      // Asked again after a resize: the font may have changed with it.
      if (Pictures() && (event.column != graphics_.terminal.cellWidth ||
                         event.row != graphics_.terminal.cellHeight)) {
        graphics_.terminal.cellWidth = event.column;
        graphics_.terminal.cellHeight = event.row;
        MakeTheRenderer();
        Repaint();
      }
      break;
  }
}

void TerminalHost::TakeSignals() {
  const SignalNotes notes = session_.TakeSignals();
  if (notes.endSignal != 0) throw machine::ProgramEnded{128 + notes.endSignal, ""};
  if (notes.stop) Suspend();
  if (notes.resumed) {
    // Stopped and continued from outside: whoever had the terminal meanwhile
    // may have changed its modes and its screen.
    session_.ReapplyRawMode();
    Repaint();
  }
  if (notes.resized) {
    FinishPicture();
    RefreshCellPixels();
    Repaint();
  }
}

void TerminalHost::EndPictures() {
  FinishPicture();
  const std::uint64_t until = NowMicros() + kPictureSyncGiveUpMicros;
  for (std::uint64_t now = NowMicros(); syncWaiting_ && now < until; now = NowMicros()) {
    const Readiness ready = session_.Wait(until - now);
    input_.clear();
    const InputState got = session_.ReadInput(ready, input_);
    if (got == InputState::kHungUp) break;
    if (got != InputState::kBytes) continue;
    decoder_.Feed(input_, NowMicros(), events_);
    for (const InputEvent& event : events_) {
      if (event.kind == InputKind::kPrimaryAttributes) {
        syncWaiting_ = false;
      } else if (event.kind == InputKind::kKey) {
        backlog_.Add(event.key);  // typed meanwhile: still the program's
      }
    }
    events_.clear();
  }
}

void TerminalHost::Suspend() {
  EndPictures();
  session_.GiveBack();
  session_.StopProcess();
  // Continued (or never stopped). The SIGCONT of this resume is handled here;
  // an end signal sent while stopped (kill %1 sends SIGTERM, then SIGCONT)
  // ends the run as at any other time.
  const SignalNotes notes = session_.TakeSignals();
  if (notes.endSignal != 0) throw machine::ProgramEnded{128 + notes.endSignal, ""};
  session_.Resume();
  Repaint();
}

// Shows everything afresh at the next chance, or the size notice.
void TerminalHost::Repaint() {
  int columns = 0, rows = 0;
  session_.Size(columns, rows);
  tooSmall_ = !LargeEnough(columns, rows);
  FinishPicture();
  if (tooSmall_) {
    // The notice in the user's own colours, and no picture under it; the next
    // frame sets the run's again (the renderer forgets what it had set).
    session_.Write(renderer_->RestoreSequence());
    session_.Write(SizeNotice(columns, rows));
  }
  // Centred in whatever size it has now (0x0 when it does not say: 80x25).
  renderer_->Resize(columns, rows);
  gate_.Invalidate();
}

// A resize may come with another font. A terminal that told its cells' pixels
// is asked again (the answer comes in as keys do: Handle); else the pty's
// pixels say, where they did at the start.
void TerminalHost::RefreshCellPixels() {
  if (!Pictures()) return;
  if (answers_.cellWidth > 0) {
    session_.Write("\x1b[16t");
    return;
  }
  if (answers_.areaWidth > 0) return;
  graphics::PtyPixels pty;
  session_.PixelSize(pty.width, pty.height);
  session_.Size(pty.columns, pty.rows);
  int width = 0, height = 0;
  graphics::CellPixels(answers_, pty, width, height);
  if (width > 0 &&
      (width != graphics_.terminal.cellWidth || height != graphics_.terminal.cellHeight)) {
    graphics_.terminal.cellWidth = width;
    graphics_.terminal.cellHeight = height;
    MakeTheRenderer();
  }
}

void TerminalHost::PresentIfDue(std::uint64_t now) {
  if (tooSmall_) return;
  // A picture's frame goes out only once the last one has gone: the frames
  // meanwhile are skipped, and the next brings the picture to the latest.
  pictureOut_.Flush();
  if (PictureInFlight(now)) return;
  // The sync only where the start's DA1 was answered.
  if (gate_.PresentIfDue(now, *renderer_) && Pictures() && answers_.ended) {
    pictureOut_.Send(kPictureSync);
    syncWaiting_ = true;
    syncSentAt_ = now;
  }
}

// Lines for the user go out whole, however long stderr takes them.
bool WriteWhole(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes);
}

}  // namespace

int RunOnTerminal(void (*program)(), void (*releaseDevices)(), const TerminalSettings& settings) {
  // --terminal-info asks the controlling terminal, so that its output may go
  // to a file or a pipe.
  const int tty =
      settings.describe ? ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) : STDIN_FILENO;
  TerminalFacts facts;
  facts.inputIsTerminal = tty >= 0 && ::isatty(tty) == 1;
  facts.outputIsTerminal = settings.describe ? facts.inputIsTerminal : ::isatty(STDOUT_FILENO) == 1;
  facts.term = std::getenv("TERM");
  if (const std::optional<std::string> refusal = Refusal(facts)) {
    if (settings.describe && tty >= 0) ::close(tty);
    WriteAll(STDERR_FILENO, *refusal + "\n");
    return 1;
  }
  StartFacts start;
  TerminalEnvironment& env = start.env;
  env.term = facts.term;
  env.colorterm = std::getenv("COLORTERM");
  env.termProgram = std::getenv("TERM_PROGRAM");
  env.tmux = std::getenv("TMUX");
  env.vteVersion = std::getenv("VTE_VERSION");
  env.xtermVersion = std::getenv("XTERM_VERSION");
  env.kittyWindowId = std::getenv("KITTY_WINDOW_ID");
  start.info = ReadTerminfo(facts.term);
  start.localeUtf8 =
      LocaleSaysUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  // The command line refused any other names (driver/options.cpp).
  if (!settings.colours.empty()) start.forced.mode = ColourModeNamed(settings.colours);
  start.forced.noRepeat = !settings.repeat;
  if (!settings.graphics.empty()) start.graphics = graphics::GraphicsModeNamed(settings.graphics);
  bool sevenBit = false;
  std::string lostScreen;

  if (settings.describe) {
    // The same round of questions as a run's start, on the terminal in raw
    // mode (so the answers are not echoed), then the terminal as it was.
    std::string description;
    int status = 0;
    // The session puts its terminal on stdout when it closes; ours may be a file.
    const int savedStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    {
      TerminalSession session;
      if (!session.Open(tty, tty)) {
        status = 1;
        description = std::string("cannot set up the terminal: ") + std::strerror(errno);
      } else {
        TerminalHost host(session, start);
        std::vector<InputEvent> typed;
        try {
          host.Identify(typed);
          description = host.Description();
        } catch (const machine::ProgramEnded& ended) {  // an end signal while it waited
          status = ended.exitCode;
        }
        session.Close();
      }
    }
    if (savedStdout >= 0) {
      ::dup2(savedStdout, STDOUT_FILENO);
      ::close(savedStdout);
    }
    ::close(tty);
    if (status == 1) TellUser(description, WriteWhole);
    if (status == 0) WriteAll(STDOUT_FILENO, description);
    return status;
  }

  RunEnd end;
  {
    TerminalSession session;
    if (!session.Open(STDIN_FILENO, STDOUT_FILENO)) {
      TellUser(std::string("cannot set up the terminal: ") + std::strerror(errno), WriteWhole);
      return 1;
    }
    TerminalHost host(session, start);
    machine::InstallHost(&host);
    end = RunToEnd(
        [&] {
          host.Start();
          program();
        },
        releaseDevices);
    machine::InstallHost(nullptr);
    host.EndPictures();
    session.Close();
    sevenBit = host.SevenBit();
    lostScreen = host.LostScreen();
  }
  PrintRunEnd(end, WriteWhole);
  TellUser(lostScreen, WriteWhole);
  if (sevenBit) {
    TellUser(
        "the terminal does not take UTF-8; the pictures were drawn with "
        "line-drawing and plain ASCII characters",
        WriteWhole);
  }
  return end.exitCode;
}

}  // namespace hosts::terminal
