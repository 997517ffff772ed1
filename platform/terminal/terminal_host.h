// Running the program on the user's terminal.
#pragma once

namespace platform {

// Checks that stdin and stdout are a terminal of at least 80x25 (refusing with
// one line on stderr and exit status 1 otherwise), takes the terminal over,
// runs `program` on the emulated machine shown there, and gives the terminal
// back exactly as it was on every way out. `releaseDevices` runs before the
// terminal is given back, also after an abrupt end, so nothing of the music
// player outlives the program. Returns the process exit status.
int RunOnTerminal(void (*program)(), void (*releaseDevices)());

}  // namespace platform
