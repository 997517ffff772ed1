// The seam between the emulated machine and whatever shows it.
//
// The program never talks to a terminal or a clock itself. It draws into text
// memory, programs the CRT controller and the DAC through ports, and yields to
// the host whenever it waits or looks for a key. At those yield points, and only
// there, the host presents the screen as it stands (at most at the display's
// 70 Hz) and takes in input. Every host implements this, whether it shows the
// machine to the user on a monotonic clock or, as the headless host does,
// runs it on a virtual clock with scripted keys for tests and recordings.
// What the hosts do alike is the host toolkit (host_kit.h), and RunToEnd
// (program_run.h) runs the program on any of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace machine {

// Thrown by the program's end (normal or abrupt) and caught by whoever ran it:
// RunToEnd on every host, or a test. `report` is text that must reach
// the user once the terminal is theirs again (a run-time error report, "^C").
// `detail` says in plain words what failed ("OXL-0893.TX1: No such file or
// directory"); the host prints it on a line of its own after the report.
struct ProgramEnded {
  ProgramEnded() = default;
  ProgramEnded(int code, std::string text, std::string what = "")
      : exitCode(code), report(std::move(text)), detail(std::move(what)) {}
  int exitCode = 0;
  std::string report;
  std::string detail;
};

// Ctrl+Break's end, whoever sees it first (the program's own break check, or
// a host before the program runs): "^C" on a line of its own, status 255.
inline constexpr int kBreakExitCode = 255;
inline constexpr const char* kBreakReport = "^C";

class Host {
 public:
  virtual ~Host() = default;

  // Monotonic time in microseconds.
  virtual std::uint64_t NowMicros() = 0;

  // Yield point that waits: present when a frame is due, take in input, and
  // return when deadlineMicros has passed, or as soon as a key waits in the
  // queue if wakeOnKey is set.
  virtual void WaitUntil(std::uint64_t deadlineMicros, bool wakeOnKey) = 0;

  // Yield point that does not wait: present when a frame is due and take in
  // input that has already arrived.
  virtual void Poll() = 0;

  // Not a yield point: long work that shows nothing (skipping a very long
  // line of a file) calls this now and then, so that an end signal or
  // Ctrl+C is taken in at once. Presents nothing.
  virtual void TakeInterrupts() {}
};

// The host the console services use; set before the program runs.
void InstallHost(Host* host);
Host& CurrentHost();

// The display refreshes at 70 Hz: frame k begins at k * 1,000,000 / 70 us.
inline constexpr std::uint64_t kRefreshHz = 70;
std::uint64_t NextFrameBoundary(std::uint64_t nowMicros);

// Power-on state of the whole machine: text memory zeroed, CRT controller,
// DAC and keyboard queue as after a reset.
void ResetMachine();

}  // namespace machine
