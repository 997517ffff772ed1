// When the terminal host presents a frame: the emulated display as it stands,
// once it differs from the frame presented last and the 70 Hz pace allows.
// The host and the tests that record the program's frames both go through it.
#pragma once

#include <array>
#include <cstdint>

#include "hosts/terminal/host_policy.h"
#include "hosts/terminal/renderer.h"
#include "machine/text_memory.h"

namespace hosts::terminal {

class FrameGate {
 public:
  // The display as it stands now (its cells point into text memory).
  static DisplayFrame Capture(std::uint64_t now);
  // Whether any visible cell has the blink bit.
  static bool AnyBlinking();

  // Whether the display differs from the frame presented last (always before
  // the first one and after Invalidate). A blink phase change counts only
  // while something blinks.
  bool Changed(std::uint64_t now) const;
  // Presents the display as it stands and remembers it, whatever the pace.
  void Present(std::uint64_t now, Renderer& renderer);
  // Presents when the display changed and the pace allows; says whether it did.
  bool PresentIfDue(std::uint64_t now, Renderer& renderer);
  // The next Changed is true: the terminal lost what it showed.
  void Invalidate() { mustPresent_ = true; }
  // The earliest time the next frame may go out.
  std::uint64_t NextAllowed() const { return pacer_.NextAllowed(); }
  // The frames are pictures, which draw the cursor themselves: its shape and
  // its blink phase (while it shows on the screen) change the display too.
  void DrawsCursor(bool draws) { drawsCursor_ = draws; }
  // Whether the cursor blinks on the screen now, so a picture changes when its phase does.
  bool CursorBlinks() const;

 private:
  FramePacer pacer_;
  bool mustPresent_ = true;
  // The frame presented last, for the cheap "anything changed?" test (the
  // renderer keeps no copy of its own: it is handed changed frames only).
  std::array<std::uint8_t, machine::kVisibleScreenBytes> shownCells_ = {};
  std::uint32_t shownDacGeneration_ = 0;
  int shownCursorCell_ = 0;
  bool shownCursorHidden_ = false;
  bool shownBlinkVisible_ = true;
  bool drawsCursor_ = false;
  int shownCursorStart_ = 0, shownCursorEnd_ = 0;
  bool shownCursorPhase_ = true;
};

}  // namespace hosts::terminal
