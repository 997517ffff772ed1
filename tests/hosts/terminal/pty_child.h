// Runs a program through the terminal host in a child process on a fresh
// pseudo-terminal, and plays the terminal's part from the parent: reads what
// the host writes, answers its cursor position query, types keys, resizes,
// sends signals. Shared by the host's tests and the idle benchmark.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hosts/terminal/terminal_host.h"

namespace pty_test {

// Where the child's program writes what it wants the parent to see.
inline int reportFd = -1;

inline std::uint64_t MillisNow() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

inline void NoDevices() {}

class PtyChild {
 public:
  // What the parent answers the cursor position query with.
  std::string cursorAnswer = "\x1b[5;10R";
  // What it answers the later queries with: the UTF-8 probe's glyph at
  // column 1 leaves the cursor at column 2 on a terminal that decodes UTF-8.
  std::string probeAnswer = "\x1b[1;2R";
  // What it answers XTVERSION, DA2 and DA1 with (empty: nothing, as a
  // terminal that does not know the question).
  std::string nameAnswer = "";
  std::string secondaryAnswer = "";
  std::string primaryAnswer = "\x1b[?62;22c";
  // What it answers OSC 4 ; n ; ? with (empty: nothing).
  std::string paletteAnswers[16] = {};
  // The child's LC_ALL (null: unset, so LC_CTYPE and LANG as inherited).
  const char* lcAll = "C";
  // What the host runs once the program has ended (the real program's: music::StopPlayer).
  void (*releaseDevices)() = NoDevices;
  std::string output;   // every byte the host wrote to the terminal
  std::string errors;   // what reached the child's stderr
  std::string reports;  // what the program wrote to reportFd
  int slave = -1;
  pid_t pid = -1;

  ~PtyChild() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (int fd : {master_, slave, errRead_, reportRead_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // Starts RunOnTerminal(program) in a child on a terminal of this size.
  bool Start(void (*program)(), int columns, int rows, const char* term = "xterm-256color") {
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return false;
    int errPipe[2], reportPipe[2];
    if (::pipe(errPipe) != 0 || ::pipe(reportPipe) != 0) return false;
    ::tcgetattr(slave, &before);
    pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::dup2(errPipe[1], 2);
      ::close(master_);
      ::close(errPipe[0]);
      ::close(reportPipe[0]);
      reportFd = reportPipe[1];
      if (term != nullptr) {
        ::setenv("TERM", term, 1);
      } else {
        ::unsetenv("TERM");
      }
      ::unsetenv("COLORTERM");
      // Nothing of the terminal the tests themselves run in.
      for (const char* name :
           {"TMUX", "VTE_VERSION", "XTERM_VERSION", "KITTY_WINDOW_ID", "TERM_PROGRAM"}) {
        ::unsetenv(name);
      }
      if (lcAll != nullptr) {
        ::setenv("LC_ALL", lcAll, 1);
      } else {
        ::unsetenv("LC_ALL");
      }
      ::_exit(hosts::terminal::RunOnTerminal(program, releaseDevices));
    }
    ::close(errPipe[1]);
    ::close(reportPipe[1]);
    errRead_ = errPipe[0];
    reportRead_ = reportPipe[0];
    for (int fd : {master_, errRead_, reportRead_}) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
  }

  // Takes in what the child wrote for up to ms milliseconds (returns early
  // once `until` is satisfied).
  template <typename Until>
  bool PumpUntil(int ms, Until until) {
    const std::uint64_t end = MillisNow() + static_cast<std::uint64_t>(ms);
    for (;;) {
      Drain();
      if (until()) return true;
      const std::uint64_t now = MillisNow();
      if (now >= end) return false;
      struct pollfd fds[3] = {
          {master_, POLLIN, 0}, {errRead_, POLLIN, 0}, {reportRead_, POLLIN, 0}};
      ::poll(fds, 3, static_cast<int>(std::min<std::uint64_t>(end - now, 20)));
    }
  }
  void Pump(int ms) {
    PumpUntil(ms, [] { return false; });
  }
  // Waits until the terminal output holds `text` after offset `from`.
  bool WaitForOutput(std::string_view text, std::size_t from = 0, int ms = 5000) {
    return PumpUntil(ms, [&] { return output.find(text, from) != std::string::npos; });
  }
  bool WaitForReports(std::size_t length, int ms = 5000) {
    return PumpUntil(ms, [&] { return reports.size() >= length; });
  }

  void Send(std::string_view bytes) {
    [[maybe_unused]] ssize_t n = ::write(master_, bytes.data(), bytes.size());
  }
  void Resize(int columns, int rows) {
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
    ::kill(pid, SIGWINCH);
  }

  // The terminal goes away, as when its window is closed: the child's side
  // hangs up. Nothing the child writes after this is seen.
  void HangUp() {
    Drain();
    ::close(master_);
    master_ = -1;
  }

  // Waits for the child to end (or stop, with WUNTRACED) and returns its
  // status from waitpid; -1 when it did not within ms.
  int WaitForExit(int ms = 5000, int options = 0) {
    int status = -1;
    const bool done = PumpUntil(ms, [&] {
      const pid_t r = ::waitpid(pid, &status, WNOHANG | options);
      return r == pid;
    });
    if (!done) return -1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      pid = -1;
      Pump(50);  // the last bytes
    }
    return status;
  }

  // The terminal's modes now, as the child left them.
  struct termios Modes() const {
    struct termios now = {};
    ::tcgetattr(slave, &now);
    return now;
  }
  struct termios before = {};  // the modes the child found

 private:
  void Drain() {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(master_, buffer, sizeof buffer)) > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    }
    while ((n = ::read(errRead_, buffer, sizeof buffer)) > 0) {
      errors.append(buffer, static_cast<std::size_t>(n));
    }
    while ((n = ::read(reportRead_, buffer, sizeof buffer)) > 0) {
      reports.append(buffer, static_cast<std::size_t>(n));
    }
    // Each question is answered once, in the order asked, as a terminal does.
    for (std::size_t at = output.find('\x1b', searched_); at != std::string::npos;
         at = output.find('\x1b', searched_)) {
      if (at + 1 >= output.size()) break;
      const char kind = output[at + 1];
      const std::string_view rest = std::string_view(output).substr(at + 2);
      if (kind == ']') {
        // OSC 4 ; n ; ? BEL
        const std::size_t end = rest.find('\a');
        if (end == std::string_view::npos && rest.size() < 12) break;
        searched_ = at + 2;
        int n = -1;
        if (end != std::string_view::npos && rest.substr(0, 2) == "4;" &&
            rest.substr(end - 2, 2) == ";?") {
          n = std::atoi(std::string(rest.substr(2, end - 4)).c_str());
        }
        if (n >= 0 && n < 16 && !paletteAnswers[n].empty()) Send(paletteAnswers[n]);
        continue;
      }
      if (kind != '[') {
        searched_ = at + 1;
        continue;
      }
      if (rest.size() < 2 && rest != "c") break;  // the rest of it has not come yet
      searched_ = at + 2;
      const std::string* answer = nullptr;
      if (rest.substr(0, 2) == "6n") {
        answer = queries_++ == 0 ? &cursorAnswer : &probeAnswer;
      } else if (rest.substr(0, 2) == ">q") {
        answer = &nameAnswer;
      } else if (rest.substr(0, 2) == ">c") {
        answer = &secondaryAnswer;
      } else if (rest[0] == 'c') {
        answer = &primaryAnswer;
      }
      if (answer != nullptr && !answer->empty()) Send(*answer);
    }
  }

  int master_ = -1;
  int errRead_ = -1;
  int reportRead_ = -1;
  std::size_t searched_ = 0;
  int queries_ = 0;
};

// For the child's program: tells the parent something.
inline void Report(std::string_view text) {
  [[maybe_unused]] ssize_t n = ::write(reportFd, text.data(), text.size());
}

}  // namespace pty_test
