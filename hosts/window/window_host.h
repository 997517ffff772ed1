// Running the program in a window of its own (SDL2 video): the VGA raster
// shown with the monitor's 4:3 shape, at 70 Hz, keys from the window.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/raster.h"

namespace hosts::window {

struct WindowSettings {
  bool fullscreen = false;
  machine::DotsPerCell dots = machine::DotsPerCell::kNine;
};

// Seams for tests: they type keys as SDL events and see every frame shown.
struct WindowTesting {
  // At every yield point and every wake-up inside a wait; `waitingForKey`:
  // the program waits for a key now.
  std::function<void(bool waitingForKey)> onYield;
  // After each frame is drawn: what was drawn, and the window's pixels read
  // back (0xFFRRGGBB, width x height).
  std::function<void(const machine::RasterInput& shown, const std::vector<std::uint32_t>& pixels,
                     int width, int height)>
      onPresent;
};

// The window's first size: the largest whole multiple of 720x540, eight at
// most, that leaves a tenth of the display's usable area free each way, and
// 720x540 itself where not even that fits.
struct WindowSize {
  int width = 0, height = 0;
};
WindowSize InitialWindowSize(int usableWidth, int usableHeight);

// Opens the window (refusing with one line on stderr and exit status 1 when
// there is no display), runs `program` on the emulated machine shown there,
// and closes it on every way out; `releaseDevices` runs first, also after an
// abrupt end, so nothing of the music player outlives the program. Closing
// the window is Ctrl+Break. Returns the process exit status.
int RunInWindow(void (*program)(), void (*releaseDevices)(), const WindowSettings& settings,
                WindowTesting* testing = nullptr);

}  // namespace hosts::window
