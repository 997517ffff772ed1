// The terminal session's signal handling: the handlers, and the record of
// what they need to give the terminal back.
//
// The record is set up by the session (terminal_session.cpp) before any
// handler is installed and only read in the handlers, so that they stay
// within async-signal-safe calls (write, tcsetattr, dup2, signal, raise).
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstddef>

namespace platform::session_signals {

constexpr int kMaxHandled = 128;

struct HandlerState {
  volatile std::sig_atomic_t rawMode = 0;  // the terminal's modes are ours: restore them
  volatile std::sig_atomic_t screen = 0;   // the program's screen shows: leave it
  int inputFd = -1;
  int outputFd = -1;
  int savedStderr = -1;
  int pipeRead = -1;
  int pipeWrite = -1;
  struct termios saved = {};
  struct termios raw = {};
  char restore[256] = {};
  std::size_t restoreLength = 0;
  std::atomic<int> endSignal{0};
  std::atomic<int> endSignalCount{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> resumed{false};
  std::atomic<bool> resized{false};
  int handled[kMaxHandled] = {};
  int handledCount = 0;
  struct sigaction previous[kMaxHandled] = {};
  stack_t previousStack = {};
};

extern HandlerState state;

// Writes to the terminal from a handler; see session_signals.cpp.
void RawWrite(int fd, const char* bytes, std::size_t length);
// Async-signal-safe: what every abrupt way out must still do.
void EmergencyRestore();
// Wakes the session's waits (a byte down its pipe).
void Wake();
// Registered with atexit: a library that calls exit() mid-run must not
// leave the terminal raw.
void RestoreAtExit();
void InstallHandlers();
void RemoveHandlers();

}  // namespace platform::session_signals
