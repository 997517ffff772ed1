// The terminal session: modes, redirections, the waits for input and output.
// The signal handlers, and the part of the state they share, are in
// session_signals.cpp.
#include "hosts/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/terminal/write_all.h"

namespace hosts::terminal {
namespace {

// How long the terminal may take to accept the bytes that give it back.
constexpr int kGiveBackMillis = 50;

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

TerminalSession::~TerminalSession() {
  Close();
}

bool TerminalSession::ApplyRawMode() {
  struct termios raw = shared_.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;  // reads never wait: poll() does the waiting
  raw.c_cc[VTIME] = 0;
  raw_ = raw;
  // TCSADRAIN, not TCSAFLUSH: keys typed ahead are kept.
  if (::tcsetattr(shared_.inputFd, TCSADRAIN, &raw) != 0) return false;
  shared_.rawMode.store(true);
  return true;
}

bool TerminalSession::Open(int inputFd, int outputFd) {
  if (open_) return true;
  if (::tcgetattr(inputFd, &shared_.saved) != 0) return false;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  for (const int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  pipeRead_ = fds[0];
  shared_.pipeWrite = fds[1];

  // The terminal keeps a private descriptor; stdout and stderr go to /dev/null
  // for the run, so that no library's message lands in the screen.
  std::fflush(stdout);
  std::fflush(stderr);
  shared_.inputFd = inputFd;
  shared_.outputFd = OpenNonBlocking(outputFd);
  shared_.savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  shared_.endSignal.store(0);
  shared_.endSignalCount.store(0);
  shared_.stop.store(false);
  shared_.resumed.store(false);
  shared_.resized.store(false);
  stalled_ = false;
  open_ = true;
  static const bool atExitRegistered = std::atexit(session_signals::RestoreAtExit) == 0;
  (void)atExitRegistered;
  handlers_.Install();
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
  // Set before the screen is marked as entered, which lets a handler read it.
  const std::size_t length = std::min(giveBack.size(), sizeof shared_.restore);
  std::memcpy(shared_.restore, giveBack.data(), length);
  shared_.restoreLength = length;
  Write(takeOver_);
  shared_.screen.store(true);
}

void TerminalSession::GiveBack() {
  if (!open_) return;
  bool delivered = true;
  if (shared_.screen.load()) {
    delivered = !stalled_ && Deliver(giveBack_, kGiveBackMillis);
    if (!delivered) {
      // The terminal has stopped reading: what it has not taken is dropped so
      // that the restore fits, after a CAN that cuts off a half-sent sequence.
      ::tcflush(shared_.outputFd, TCOFLUSH);
      session_signals::WriteOverStall(shared_.outputFd, giveBack_);
    }
    shared_.screen.store(false);
  }
  if (shared_.rawMode.load()) {
    // TCSADRAIN would wait for a stalled terminal for ever.
    ::tcsetattr(shared_.inputFd, delivered ? TCSADRAIN : TCSANOW, &shared_.saved);
    shared_.rawMode.store(false);
  }
}

void TerminalSession::StopProcess() {
  // SIGTSTP with its default action, not SIGSTOP: only the former is
  // ignored in an orphaned process group. raise() delivers it to this thread
  // before returning; the stop itself takes the whole process.
  struct sigaction stop = {};
  struct sigaction ours = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp, previous;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &tstp, &previous);
  std::raise(SIGTSTP);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

void TerminalSession::Resume() {
  if (!open_) return;
  // The modes saved at the start stay the ones to give back: some shells put
  // a stopped job's own (raw) modes back on resume, and those must not be
  // taken for the user's.
  ApplyRawMode();
  if (!takeOver_.empty()) {
    Write(takeOver_);
    shared_.screen.store(true);
  }
}

void TerminalSession::ReapplyRawMode() {
  if (open_ && shared_.rawMode.load()) ::tcsetattr(shared_.inputFd, TCSADRAIN, &raw_);
}

void TerminalSession::Close() {
  if (!open_) return;
  GiveBack();
  handlers_.Remove();
  std::fflush(stdout);  // anything a library buffered goes to /dev/null
  std::fflush(stderr);
  if (shared_.savedStderr >= 0) ::dup2(shared_.savedStderr, STDERR_FILENO);
  if (shared_.outputFd >= 0) ::dup2(shared_.outputFd, STDOUT_FILENO);
  CloseFd(shared_.savedStderr);
  CloseFd(pipeRead_);
  CloseFd(shared_.pipeWrite);
  CloseFd(shared_.outputFd);
  shared_.inputFd = -1;
  open_ = false;
}

void TerminalSession::Write(std::string_view bytes) {
  if (shared_.outputFd < 0 || stalled_) return;
  if (!Deliver(bytes, -1) && shared_.endSignal.load() != 0) stalled_ = true;
}

std::size_t TerminalSession::WriteSome(std::string_view bytes) {
  if (shared_.outputFd < 0 || stalled_) return bytes.size();
  for (;;) {
    const ssize_t n = ::write(shared_.outputFd, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return bytes.size();  // the terminal is gone: the next read sees the hang-up
  }
}

bool TerminalSession::Deliver(std::string_view bytes, int giveUpMillis) {
  bool drained = false;  // the signal pipe was emptied here: wake the host again after
  const auto start = std::chrono::steady_clock::now();
  // The terminal takes no more for now: wait for it, but not past an end signal.
  const bool sent = WriteAll(shared_.outputFd, bytes, [&](int fd) {
    int timeout = -1;
    if (giveUpMillis >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      if (spent >= giveUpMillis) return false;
      timeout = giveUpMillis - static_cast<int>(spent);
    } else if (shared_.endSignal.load() != 0) {
      return false;
    }
    struct pollfd fds[2] = {{fd, POLLOUT, 0}, {pipeRead_, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return false;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (fds[1].revents & POLLIN) {
      DrainSignalPipe();
      drained = true;
    }
    return true;
  });
  if (drained) session_signals::Wake();
  return sent;
}

void TerminalSession::DrainSignalPipe() const {
  char drain[64];
  while (::read(pipeRead_, drain, sizeof drain) > 0) {
  }
}

Readiness TerminalSession::Wait(std::uint64_t timeoutMicros) {
  struct pollfd fds[2] = {{shared_.inputFd, POLLIN, 0}, {pipeRead_, POLLIN, 0}};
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
    const ssize_t n = ::read(shared_.inputFd, buffer, sizeof buffer);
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
  DrainSignalPipe();
  SignalNotes notes;
  notes.endSignal = shared_.endSignal.load();
  notes.stop = shared_.stop.exchange(false);
  notes.resumed = shared_.resumed.exchange(false);
  notes.resized = shared_.resized.exchange(false);
  return notes;
}

void TerminalSession::Size(int& columns, int& rows) const {
  TerminalSize(shared_.outputFd, columns, rows);
}

void TerminalSession::PixelSize(int& width, int& height) const {
  struct winsize size = {};
  width = height = 0;
  if (::ioctl(shared_.outputFd, TIOCGWINSZ, &size) != 0) return;
  width = size.ws_xpixel;
  height = size.ws_ypixel;
}

bool TerminalSize(int fd, int& columns, int& rows) {
  struct winsize size = {};
  columns = rows = 0;
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace hosts::terminal
