// One run of the program to its end, the same on every host: whatever way it
// ends (its own end, a run-time error, Ctrl+Break, an escaping exception), the
// devices are released and the host learns what to tell the user afterwards
// (PrintRunEnd in the host toolkit puts it into lines).
#pragma once

#include <functional>
#include <string>

namespace hosts {

// Exit status when a C++ exception escapes the program (EX_SOFTWARE).
inline constexpr int kInternalErrorExit = 70;
// Exit status when what the user asked for cannot be followed (the command
// line; a recording's file name, codec or key script): nothing was shown.
inline constexpr int kUsageExit = 2;

struct RunEnd {
  int exitCode = 0;
  std::string report;   // the program's own words, for stdout: a run-time error report, "^C"
  std::string detail;   // what failed, in plain words, or empty
  std::string failure;  // what went wrong inside the program, or empty
};

// Calls `run` (the host's start, then the program) and, however it ends,
// `releaseDevices`, so nothing of the music player outlives the run.
RunEnd RunToEnd(const std::function<void()>& run, void (*releaseDevices)());

}  // namespace hosts
