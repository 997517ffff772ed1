// The user's terminal while the program has it.
//
// Opening a session puts the terminal into raw mode (no echo, no line
// editing, no signal keys, no flow control), sends stdout and stderr to
// /dev/null so that no library writes into the screen, and installs the
// signal handlers that make sure the terminal is given back on every way
// out: termination signals are noted on a self-pipe for the next yield point
// (a second one restores at once), crashes restore from the handler itself
// and then take their default action. Closing gives everything back as it
// was found. Only one session is open at a time: the part of its state that
// the handlers share (session_signals.h) is global, as a handler can reach
// nothing else.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/terminal/session_signals.h"

namespace hosts::terminal {

// What the signal handlers noted since the last look.
struct SignalNotes {
  int endSignal = 0;     // SIGTERM, SIGHUP, SIGQUIT or SIGINT: end the program
  bool stop = false;     // SIGTSTP: give the terminal back and stop
  bool resumed = false;  // SIGCONT
  bool resized = false;  // SIGWINCH
};

// What one look at the input found.
enum class InputState { kNothing, kBytes, kHungUp };

// What waits to be taken in, as poll() saw it.
struct Readiness {
  short input = 0;       // poll() events of the terminal
  bool signals = false;  // the signal pipe holds notes
};

class TerminalSession {
 public:
  TerminalSession() = default;
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Takes the terminal with its keys on inputFd and its screen on outputFd:
  // raw mode, redirections, signal handlers. False (with errno set) when the
  // terminal's modes cannot be read or set; nothing is left changed then.
  bool Open(int inputFd, int outputFd);
  // Enters the program's screen (alternate screen and so on) with these
  // bytes; giveBack is what leaves it, also from a signal handler.
  void EnterScreen(std::string_view takeOver, std::string_view giveBack);
  // Leaves the screen and restores the terminal's modes; the session stays
  // open (for a stop), and Resume takes the terminal over again.
  void GiveBack();
  // Stops the process as a Ctrl+Z in a shell would (returns once it is
  // continued). Where no shell could continue it (an orphaned process group,
  // as under "ssh host oxlview") the system ignores the stop and this
  // returns at once, so the user is never left with a stopped program.
  void StopProcess();
  // After a stop: raw mode and the program's screen again.
  void Resume();
  // Sets raw mode again (after someone else may have changed the modes).
  void ReapplyRawMode();
  // Gives back everything: screen, modes, stdout and stderr, signal handlers.
  void Close();

  // All bytes to the terminal, in one write where the terminal takes them.
  // While the terminal takes no more, waits for it, but an end signal stops
  // the wait: the rest is dropped, as is every later write, and the program
  // ends at its next yield point.
  void Write(std::string_view bytes);
  // As many of the bytes as the terminal takes now, never waiting: how many
  // went (all, when they are dropped as Write drops them).
  std::size_t WriteSome(std::string_view bytes);
  // Waits until input or a signal arrives, or timeoutMicros has passed (0:
  // only looks), and says which.
  Readiness Wait(std::uint64_t timeoutMicros);
  // Takes in the input that Wait found waiting (never waits).
  InputState ReadInput(const Readiness& ready, std::string& bytes);
  SignalNotes TakeSignals();
  // The terminal's size now; 0x0 when it does not say.
  void Size(int& columns, int& rows) const;
  // The terminal's size in pixels as its pty says (many do not: 0x0).
  void PixelSize(int& width, int& height) const;

 private:
  bool ApplyRawMode();
  // Writes bytes, waiting while the terminal takes no more, for at most
  // giveUpMillis (-1: until an end signal arrives). False when not all went.
  bool Deliver(std::string_view bytes, int giveUpMillis);
  // Empties the signal pipe (the notes themselves stay in `shared_`).
  void DrainSignalPipe() const;

  // The part the signal handlers share, the descriptors among it.
  session_signals::Shared& shared_ = session_signals::shared;
  session_signals::Handlers handlers_;
  int pipeRead_ = -1;  // the signal pipe's end that the waits watch
  struct termios raw_ = {};
  bool open_ = false;
  bool stalled_ = false;  // an end signal came while the terminal took no output
  std::string takeOver_;
  std::string giveBack_;
};

// The size of the terminal on fd; false (and 0x0) when it does not say.
bool TerminalSize(int fd, int& columns, int& rows);

}  // namespace hosts::terminal
