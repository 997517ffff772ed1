#include "hosts/terminal/frame_gate.h"

#include <cstring>

#include "machine/crtc.h"
#include "machine/vga_dac.h"

namespace platform {

DisplayFrame FrameGate::Capture(std::uint64_t now) {
  DisplayFrame frame;
  frame.cells = TextMemory;
  for (int c = 0; c < 16; ++c) frame.textColours[c] = TextColour(c);
  frame.cursorCell = CrtcCursorCell();
  frame.cursorHidden = CrtcCursorHidden();
  frame.blinkVisible = BlinkVisible(now);
  return frame;
}

bool FrameGate::AnyBlinking() {
  for (int i = 1; i < kVisibleScreenBytes; i += 2) {
    if (TextMemory[i] & 0x80) return true;
  }
  return false;
}

bool FrameGate::Changed(std::uint64_t now) const {
  if (mustPresent_ || DacGeneration() != shownDacGeneration_ ||
      CrtcCursorCell() != shownCursorCell_ || CrtcCursorHidden() != shownCursorHidden_ ||
      std::memcmp(shownCells_.data(), TextMemory, shownCells_.size()) != 0) {
    return true;
  }
  return BlinkVisible(now) != shownBlinkVisible_ && AnyBlinking();
}

void FrameGate::Present(std::uint64_t now, Renderer& renderer) {
  const DisplayFrame frame = Capture(now);
  renderer.Present(frame);
  std::memcpy(shownCells_.data(), TextMemory, shownCells_.size());
  shownDacGeneration_ = DacGeneration();
  shownCursorCell_ = frame.cursorCell;
  shownCursorHidden_ = frame.cursorHidden;
  shownBlinkVisible_ = frame.blinkVisible;
  mustPresent_ = false;
  pacer_.Presented(now);
}

bool FrameGate::PresentIfDue(std::uint64_t now, Renderer& renderer) {
  if (!pacer_.MayPresent(now) || !Changed(now)) return false;
  Present(now, renderer);
  return true;
}

}  // namespace platform
