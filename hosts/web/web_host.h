// Running the program in a web page (WebAssembly, under emscripten's Asyncify).
#pragma once

#include <cstdint>

namespace hosts::web {

// A number of the program's own that the page's test reads with every picture
// (the title's frame count), so it can find the same picture on the headless
// machine. Set before the run.
void SetPictureStamp(std::uint32_t (*stamp)());

// Sets up the machine as the terminal host does (a blank screen, the cursor at
// the top left), runs `program` with the page's keyboard as its keys and the
// page's canvas as its screen, then `releaseDevices`, and tells the page how
// the run ended (exit code, report and what failed). Returns the exit code.
int RunOnWebPage(void (*program)(), void (*releaseDevices)());

}  // namespace hosts::web
