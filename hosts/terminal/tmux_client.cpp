// Asking tmux about its client.
#include "hosts/terminal/tmux_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

// Runs a short-lived tmux child with its output on a pipe, gathers what it prints until the pipe
// closes, the deadline passes or the text reaches 4096 bytes, and reaps the child before
// returning. The text counts as an answer only when the child closed its output and exited with
// status 0. The comma-separated list that comes back is in the form FeaturesSayRgb searches for
// 24-bit colour.
extern char** environ;

namespace hosts::terminal {

std::optional<std::string> TmuxClientFeatures(int timeoutMillis) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 loses close-on-exec, so tmux keeps its stdout while both original pipe
  // ends vanish at the exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The signals the terminal session catches are back to their defaults in
  // the child (posix_spawn resets caught ones); none is blocked there.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  char tmux[] = "tmux", display[] = "display-message", print[] = "-p",
       format[] = "#{client_termfeatures}";
  char* argv[] = {tmux, display, print, format, nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, tmux, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  bool ended = false;  // the pipe closed: tmux has written all it will
  // One deadline covers the whole exchange, not each read: with 200 ms allowed and output after
  // 150, the next poll gets at most 50.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (!ended && text.size() < 4096) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    struct pollfd fd = {out[0], POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
    } else {
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(out[0]);
  // The kill has to come before waitpid, which has no timeout and would wait as long as a hanging
  // tmux runs.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool FeaturesSayRgb(std::string_view features) {
  while (!features.empty()) {
    const std::size_t comma = features.find(',');
    const std::string_view feature = features.substr(0, comma);
    // Whole items are compared, so "RGB" inside a longer name does not count.
    if (feature == "RGB" || feature == "Tc") return true;
    if (comma == std::string_view::npos) break;
    features.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace hosts::terminal
