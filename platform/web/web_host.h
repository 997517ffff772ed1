// Running the program in a web page (WebAssembly, under emscripten's Asyncify).
#pragma once

namespace platform {

// Sets up the machine as the terminal host does (a blank screen, the cursor at
// the top left), runs `program` with the page's keyboard as its keys and the
// page's canvas as its screen, then `releaseDevices`, and tells the page how
// the run ended (exit code and report). Returns the exit code.
int RunOnWebPage(void (*program)(), void (*releaseDevices)());

}  // namespace platform
