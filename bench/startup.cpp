// What a start costs, beside tmux -V in the same run: `oxlview --version`'s
// wall time and peak memory (ru_maxrss), and a terminal run on a
// pseudo-terminal: the time from exec to the device menu's first frame, and
// the run's peak memory once Ctrl+C has ended it. The terminal's part is
// played here: cursor reports and device attributes are answered at once.
// Each counter is the median over the iterations (others' work on the
// machine only slows a start down now and then).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
  double wallMs = 0;
  double firstFrameMs = 0;
  long maxRssKib = 0;
  bool ok = false;
};

[[noreturn]] void Exec(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// A plain command, its output thrown away.
Outcome RunPlain(const std::vector<std::string>& args) {
  Outcome outcome;
  const auto start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    Exec(args);
  }
  int status = 0;
  struct rusage usage = {};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return outcome;
  outcome.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  outcome.maxRssKib = usage.ru_maxrss;
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

// oxlview on an 80x25 pseudo-terminal until the device menu shows, then Ctrl+C.
Outcome RunOnPty(const std::string& binary, const std::string& pack) {
  Outcome outcome;
  struct winsize size = {};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const auto start = Clock::now();
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (::chdir(pack.c_str()) != 0) ::_exit(126);
    Exec({binary});
  }
  if (child < 0) return outcome;
  std::string seen;
  bool shown = false;
  const auto limit = start + std::chrono::seconds(10);
  while (!shown && Clock::now() < limit) {
    struct pollfd fd = {master, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    // The terminal's answers, as soon as asked.
    for (std::size_t at = seen.find("\x1b[6n"); at != std::string::npos;
         at = seen.find("\x1b[6n")) {
      seen.erase(at, 4);
      (void)!::write(master, "\x1b[1;2R", 6);
    }
    for (std::size_t at = seen.find("\x1b[c"); at != std::string::npos; at = seen.find("\x1b[c")) {
      seen.erase(at, 3);
      (void)!::write(master, "\x1b[?62;22c", 9);
    }
    if (seen.find("Sound Source") != std::string::npos) {
      shown = true;
      outcome.firstFrameMs =
          std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  (void)!::write(master, "\x03", 1);
  // Keep reading so the host's last writes never block it.
  int status = 0;
  struct rusage usage = {};
  for (;;) {
    const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    struct pollfd fd = {master, POLLIN, 0};
    if (::poll(&fd, 1, 20) > 0) {
      char buffer[65536];
      if (::read(master, buffer, sizeof buffer) <= 0) ::usleep(1000);
    }
    if (Clock::now() > limit + std::chrono::seconds(5)) ::kill(child, SIGKILL);
  }
  ::close(master);
  outcome.maxRssKib = usage.ru_maxrss;
  outcome.ok = shown;
  return outcome;
}

const std::string kBinary = std::string(OXL_BINARY_DIR) + "/oxlview";
const std::string kPack = std::string(OXL_SOURCE_DIR) + "/pack";

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 != 0 ? values[half] : (values[half - 1] + values[half]) / 2;
}

double MiB(long kib) {
  return static_cast<double>(kib) / 1024;
}

void VersionBesideTmux(benchmark::State& state) {
  std::vector<double> wall, tmuxWall, rss, tmuxRss;
  for (auto _ : state) {
    const Outcome ours = RunPlain({kBinary, "--version"});
    const Outcome peer = RunPlain({"tmux", "-V"});
    if (!ours.ok || !peer.ok) {
      state.SkipWithError("a command failed (is tmux installed?)");
      return;
    }
    state.SetIterationTime(ours.wallMs / 1000);
    wall.push_back(ours.wallMs);
    tmuxWall.push_back(peer.wallMs);
    rss.push_back(MiB(ours.maxRssKib));
    tmuxRss.push_back(MiB(peer.maxRssKib));
  }
  state.counters["wall_ms"] = Median(wall);
  state.counters["tmux_wall_ms"] = Median(tmuxWall);
  state.counters["wall_ratio"] = Median(wall) / Median(tmuxWall);
  state.counters["maxrss_MiB"] = Median(rss);
  state.counters["tmux_maxrss_MiB"] = Median(tmuxRss);
}

void TerminalRunBesideTmux(benchmark::State& state) {
  std::vector<double> firstFrame, tmuxWall, rss, tmuxRss;
  for (auto _ : state) {
    const Outcome ours = RunOnPty(kBinary, kPack);
    const Outcome peer = RunPlain({"tmux", "-V"});
    if (!ours.ok || !peer.ok) {
      state.SkipWithError("no device menu on the pseudo-terminal");
      return;
    }
    state.SetIterationTime(ours.firstFrameMs / 1000);
    firstFrame.push_back(ours.firstFrameMs);
    tmuxWall.push_back(peer.wallMs);
    rss.push_back(MiB(ours.maxRssKib));
    tmuxRss.push_back(MiB(peer.maxRssKib));
  }
  state.counters["first_frame_ms"] = Median(firstFrame);
  state.counters["tmux_wall_ms"] = Median(tmuxWall);
  state.counters["maxrss_MiB"] = Median(rss);
  state.counters["tmux_maxrss_MiB"] = Median(tmuxRss);
}

BENCHMARK(VersionBesideTmux)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TerminalRunBesideTmux)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
