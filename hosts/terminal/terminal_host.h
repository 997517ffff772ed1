// Running the program on the user's terminal.
#pragma once

#include <string>

namespace hosts::terminal {

// What the user said on the command line about the terminal.
struct TerminalSettings {
  std::string colours;  // "direct", "256", "16", "palette"; empty: as detected
  bool repeat = true;   // false: never REP, whatever the terminal takes
  // "sixel", "kitty": the screen as the VGA's picture in that protocol,
  // whatever the terminal said (also inside a multiplexer); "none": text
  // cells. Empty: as detected.
  std::string graphics;
  // Only print what was detected and why (to stdout), then end: the program
  // does not run and the screen is not taken over.
  bool describe = false;
};

// Checks that stdin and stdout are a terminal that can show colour text
// (refusing with one line on stderr and exit status 1 otherwise), takes the
// terminal over, runs `program` on the emulated machine shown there, and
// gives the terminal back exactly as it was on every way out. A terminal
// smaller than 80x25 shows a notice in place of the screen until it is
// resized, at the start (before `program` runs) as during the run. `releaseDevices` runs before the
// terminal is given back, also after an abrupt end, so nothing of the music
// player outlives the program. The colour technique comes from what the
// terminal answers at the start (docs/terminals.md), unless `settings` say
// otherwise; so does whether the screen goes out as the VGA's picture, where
// the terminal says it draws sixel or kitty graphics. Returns the process exit status.
int RunOnTerminal(void (*program)(), void (*releaseDevices)(),
                  const TerminalSettings& settings = TerminalSettings{});

}  // namespace hosts::terminal
