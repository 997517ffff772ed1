// The terminal session: modes, redirections, the waits for input and output.
// The signal handlers, and the record they read, are in session_signals.cpp.
#include "platform/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/terminal/session_signals.h"

namespace platform {
namespace {

// How long the terminal may take to accept the bytes that give it back.
constexpr int kGiveBackMillis = 50;

using session_signals::EmergencyRestore;
using session_signals::InstallHandlers;
using session_signals::RawWrite;
using session_signals::RemoveHandlers;
using session_signals::RestoreAtExit;
using session_signals::state;
using session_signals::Wake;

// A descriptor of its own for the terminal on fd, that never blocks: a
// terminal that stops reading must not hold the program (or its end) in a
// write. The terminal is opened again by its name, so that the user's own
// descriptors (shared with the shell) keep their blocking mode; where it has
// no name, a copy of fd does.
int OpenNonBlocking(int fd) {
  char name[256];
  struct stat was = {}, now = {};
  if (::ttyname_r(fd, name, sizeof name) == 0 && ::fstat(fd, &was) == 0) {
    const int own = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (own >= 0 && ::fstat(own, &now) == 0 && now.st_rdev == was.st_rdev && own > 2) return own;
    if (own >= 0) ::close(own);
  }
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor (inherited so): wait until the terminal takes more.
      struct pollfd out = {fd, POLLOUT, 0};
      if (::poll(&out, 1, 1000) < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

TerminalSession::TerminalSession(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd) {}

TerminalSession::~TerminalSession() {
  Close();
}

bool TerminalSession::ApplyRawMode() {
  struct termios raw = state.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;  // reads never wait: poll() does the waiting
  raw.c_cc[VTIME] = 0;
  state.raw = raw;
  // TCSADRAIN, not TCSAFLUSH: keys typed ahead are kept.
  if (::tcsetattr(inputFd_, TCSADRAIN, &raw) != 0) return false;
  state.rawMode = 1;
  return true;
}

bool TerminalSession::Open() {
  if (open_) return true;
  if (::tcgetattr(inputFd_, &state.saved) != 0) return false;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  for (const int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  state.pipeRead = fds[0];
  state.pipeWrite = fds[1];

  // The terminal keeps a private descriptor; stdout and stderr go to /dev/null
  // for the run, so that no library's message lands in the screen.
  std::fflush(stdout);
  std::fflush(stderr);
  state.inputFd = inputFd_;
  state.outputFd = outputFd_ = OpenNonBlocking(outputFd_);
  state.savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  state.endSignal = 0;
  state.endSignalCount = 0;
  state.stop = state.resumed = state.resized = false;
  stalled_ = false;
  open_ = true;
  static const bool atExitRegistered = std::atexit(RestoreAtExit) == 0;
  (void)atExitRegistered;
  InstallHandlers();
  if (!ApplyRawMode()) {
    const int error = errno;
    Close();
    errno = error;
    return false;
  }
  return true;
}

void TerminalSession::EnterScreen(std::string_view takeOver, std::string_view giveBack) {
  takeOver_.assign(takeOver);
  giveBack_.assign(giveBack);
  const std::size_t length = std::min(giveBack.size(), sizeof state.restore);
  std::memcpy(state.restore, giveBack.data(), length);
  state.restoreLength = length;
  Write(takeOver_);
  state.screen = 1;
}

void TerminalSession::GiveBack() {
  if (!open_) return;
  bool delivered = true;
  if (state.screen) {
    delivered = !stalled_ && Send(giveBack_, kGiveBackMillis);
    if (!delivered) {
      // The terminal has stopped reading: what it has not taken is dropped so
      // that the restore fits, after a CAN that cuts off a half-sent sequence.
      ::tcflush(outputFd_, TCOFLUSH);
      RawWrite(outputFd_, "\x18", 1);
      RawWrite(outputFd_, giveBack_.data(), giveBack_.size());
    }
    state.screen = 0;
  }
  if (state.rawMode) {
    // TCSADRAIN would wait for a stalled terminal for ever.
    ::tcsetattr(inputFd_, delivered ? TCSADRAIN : TCSANOW, &state.saved);
    state.rawMode = 0;
  }
}

void TerminalSession::Resume() {
  if (!open_) return;
  // The modes saved at the start stay the ones to give back: some shells put
  // a stopped job's own (raw) modes back on resume, and those must not be
  // taken for the user's.
  ApplyRawMode();
  if (!takeOver_.empty()) {
    Write(takeOver_);
    state.screen = 1;
  }
}

void TerminalSession::ReapplyRawMode() {
  if (open_ && state.rawMode) ::tcsetattr(inputFd_, TCSADRAIN, &state.raw);
}

void TerminalSession::Close() {
  if (!open_) return;
  GiveBack();
  RemoveHandlers();
  std::fflush(stdout);  // anything a library buffered goes to /dev/null
  std::fflush(stderr);
  if (state.savedStderr >= 0) ::dup2(state.savedStderr, STDERR_FILENO);
  if (outputFd_ >= 0) ::dup2(outputFd_, STDOUT_FILENO);
  CloseFd(state.savedStderr);
  CloseFd(state.pipeRead);
  CloseFd(state.pipeWrite);
  CloseFd(outputFd_);
  state.outputFd = -1;
  open_ = false;
}

void TerminalSession::Write(std::string_view bytes) {
  if (outputFd_ < 0 || stalled_) return;
  if (!Send(bytes, -1) && state.endSignal.load() != 0) stalled_ = true;
}

bool TerminalSession::Send(std::string_view bytes, int giveUpMillis) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool drained = false;  // the signal pipe was emptied here: wake the host again after
  const auto start = std::chrono::steady_clock::now();
  bool sent = true;
  while (left > 0) {
    const ssize_t n = ::write(outputFd_, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      sent = false;
      break;
    }
    // The terminal takes no more for now: wait for it, but not past an end signal.
    int timeout = -1;
    if (giveUpMillis >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      if (spent >= giveUpMillis) {
        sent = false;
        break;
      }
      timeout = giveUpMillis - static_cast<int>(spent);
    }
    if (giveUpMillis < 0 && state.endSignal.load() != 0) {
      sent = false;
      break;
    }
    struct pollfd fds[2] = {{outputFd_, POLLOUT, 0}, {state.pipeRead, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
      sent = false;
      break;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      sent = false;
      break;
    }
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(state.pipeRead, drain, sizeof drain) > 0) {
      }
      drained = true;
    }
  }
  if (drained) Wake();
  return sent;
}

Readiness TerminalSession::Wait(std::uint64_t timeoutMicros) {
  struct pollfd fds[2] = {{inputFd_, POLLIN, 0}, {state.pipeRead, POLLIN, 0}};
  const std::uint64_t ms = (timeoutMicros + 999) / 1000;
  Readiness ready;
  if (::poll(fds, 2, ms > INT_MAX ? INT_MAX : static_cast<int>(ms)) > 0) {
    ready.input = fds[0].revents;
    ready.signals = fds[1].revents != 0;
  }
  return ready;
}

InputState TerminalSession::ReadInput(const Readiness& ready, std::string& bytes) {
  if (ready.input == 0) return InputState::kNothing;
  if (ready.input & POLLNVAL) return InputState::kHungUp;
  char buffer[4096];
  bool gotAny = false;
  for (;;) {
    const ssize_t n = ::read(inputFd_, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      gotAny = true;
      if (static_cast<std::size_t>(n) == sizeof buffer) continue;
      return InputState::kBytes;
    }
    if (n < 0 && errno == EINTR) continue;
    if (gotAny) return InputState::kBytes;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return InputState::kNothing;
    // Nothing to read although poll said so: the terminal has gone.
    if (n < 0 || (ready.input & (POLLHUP | POLLERR))) return InputState::kHungUp;
    return InputState::kNothing;
  }
}

SignalNotes TerminalSession::TakeSignals() {
  char drain[64];
  while (::read(state.pipeRead, drain, sizeof drain) > 0) {
  }
  SignalNotes notes;
  notes.endSignal = state.endSignal.load();
  notes.stop = state.stop.exchange(false);
  notes.resumed = state.resumed.exchange(false);
  notes.resized = state.resized.exchange(false);
  return notes;
}

void TerminalSession::Size(int& columns, int& rows) const {
  TerminalSize(outputFd_, columns, rows);
}

bool TerminalSize(int fd, int& columns, int& rows) {
  struct winsize size = {};
  columns = rows = 0;
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace platform
