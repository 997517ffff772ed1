// CPU use of the terminal host while the program waits for a key: a menu
// left alone must cost next to nothing. The program runs through the real
// host on a pseudo-terminal in a child process, waits in NextKey for about
// two seconds of real time, and measures its own CPU time (getrusage) over
// the wait; the figure is that time as a percentage of one core, beside the
// bytes the host wrote meanwhile. With pictures:1 the terminal says it draws
// sixel (DA1 lists 4) and gives the pty's pixels, so the screen goes out as
// the VGA's picture; the cursor is hidden then, as the program's menus hide it
// (a shown one blinks in the picture).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "driver/screen_save.h"
#include "machine/keyboard.h"
#include "screen/console.h"
#include "tests/hosts/terminal/pty_child.h"

namespace {

constexpr int kIdleMillis = 2000;
bool drawBlinkingCell = false;
bool menuLoop = false;  // wait as the menus do: KeyAvailable in a loop, then NextKey
bool pictures = false;

std::uint64_t CpuMicros() {
  struct rusage usage = {};
  ::getrusage(RUSAGE_SELF, &usage);
  auto micros = [](const struct timeval& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000u + static_cast<std::uint64_t>(t.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// A menu's screen, then one wait for a key; reports "cpu wall" in microseconds.
void WaitForOneKey() {
  screen::textOutput.currentAttribute = drawBlinkingCell ? 0x8F : 0x70;
  screen::PlaceCursor(25, 10);
  screen::WriteText("        Information File       ");
  if (pictures) driver::HideCursor();
  screen::WaitMilliseconds(50);  // the first frame goes out before the measured wait
  pty_test::Report("ready");
  const std::uint64_t cpu = CpuMicros();
  const std::uint64_t wall = pty_test::MillisNow();
  if (menuLoop) {
    while (!screen::KeyAvailable()) {
    }
  }
  screen::NextKey();
  const std::uint64_t cpuUsed = CpuMicros() - cpu;
  const std::uint64_t wallUsed = (pty_test::MillisNow() - wall) * 1000;
  pty_test::Report(" " + std::to_string(cpuUsed) + " " + std::to_string(wallUsed) + "\n");
  screen::EndProgram(0);
}

void IdleInNextKey(benchmark::State& state) {
  drawBlinkingCell = state.range(0) != 0;
  menuLoop = state.range(1) != 0;
  pictures = state.range(2) != 0;
  double percent = 0;
  for (auto _ : state) {
    pty_test::PtyChild child;
    if (pictures) {
      child.primaryAnswer = "\x1b[?63;1;2;4;6c";
      child.pixelWidth = 800, child.pixelHeight = 500;
    }
    if (!child.Start(WaitForOneKey, 80, 25)) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    if (!child.WaitForReports(5)) {
      state.SkipWithError("the program did not start");
      return;
    }
    child.Pump(20);  // the first frame's last bytes
    if (pictures && child.output.find("\x1bP0;1;0q") == std::string::npos) {
      state.SkipWithError("no picture was drawn");
      return;
    }
    const std::size_t before = child.output.size();
    child.Pump(kIdleMillis);  // the terminal's part: take what the host writes
    state.counters["bytes_while_idle"] = static_cast<double>(child.output.size() - before);
    child.Send("x");
    if (!child.PumpUntil(5000, [&] { return child.reports.find('\n') != std::string::npos; })) {
      state.SkipWithError("no measurement came back");
      return;
    }
    child.WaitForExit();
    unsigned long long cpu = 0, wall = 0;
    std::sscanf(child.reports.c_str() + 5, " %llu %llu", &cpu, &wall);
    percent = wall > 0 ? 100.0 * static_cast<double>(cpu) / static_cast<double>(wall) : 0;
    state.SetIterationTime(static_cast<double>(wall) / 1e6);
    state.counters["cpu_us"] = static_cast<double>(cpu);
    state.counters["wall_ms"] = static_cast<double>(wall) / 1000.0;
  }
  state.counters["cpu_percent_of_core"] = percent;
}

BENCHMARK(IdleInNextKey)
    ->ArgNames({"blinking", "menu", "pictures"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
