// The terminal session's signal handling: the handlers, and the part of the
// session's state that they share with it.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <string_view>
#include <vector>

namespace hosts::terminal::session_signals {

// What the handlers read to give the terminal back, and what they note for
// the session. A handler is given nothing but the signal number, so this is
// global: the one instance, `shared`, belongs to the open session (only one is
// open at a time), which alone writes it outside the handlers. A handler may
// interrupt the session anywhere, on its own thread or (for a signal sent to
// the process) on another, so every field a handler tests or changes is a
// lock-free atomic, the one kind of object both may touch with defined
// results; volatile would only cover the same thread. The plain fields are
// set before the flag that lets a handler use them (rawMode for `saved`,
// screen for `restore`) is raised, which publishes them, or before the
// handlers are installed, and are left alone while they may run.
struct Shared {
  std::atomic<bool> rawMode{false};  // the terminal's modes are ours: restore them
  std::atomic<bool> screen{false};   // the program's screen shows: leave it

  // The session's descriptors, kept here only (the handlers need them).
  int inputFd = -1;           // where the modes are set and the keys come from
  int outputFd = -1;          // the terminal: a copy of stdout made before it was redirected
  int savedStderr = -1;       // stderr as it was, for a crash's report
  int pipeWrite = -1;         // the signal pipe: a byte here wakes the session's waits
  struct termios saved = {};  // the modes found at the start
  char restore[1024] = {};    // what leaves the program's screen (the palette's 16 colours too)
  std::size_t restoreLength = 0;

  // Noted by the handlers, taken by the session.
  std::atomic<int> endSignal{0};
  std::atomic<int> endSignalCount{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> resumed{false};
  std::atomic<bool> resized{false};
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handlers rely on lock-free atomics");

extern Shared shared;

// The handlers, installed while a session is open; Remove puts back what
// they replaced.
class Handlers {
 public:
  void Install();
  void Remove();

 private:
  struct Replaced {
    int signal;
    struct sigaction previous;
  };
  std::vector<Replaced> replaced_;
  stack_t previousStack_ = {};
};

// Writes CAN (which cuts off a sequence half written), then bytes, to a
// terminal that may have stopped reading: what it has not yet sent is
// dropped to make room. Async-signal-safe.
void WriteOverStall(int fd, std::string_view bytes);
// Async-signal-safe: what every abrupt way out must still do.
void EmergencyRestore();
// Wakes the session's waits (a byte down its pipe). Async-signal-safe.
void Wake();
// Registered with atexit: a library that calls exit() mid-run must not
// leave the terminal raw.
void RestoreAtExit();

}  // namespace hosts::terminal::session_signals
