/*
 * Redraws the text screen only when what it shows has changed. PresentIfDue asks the pacer, then
 * Changed, which compares the live machine state with the shown values; Present draws a captured
 * frame and records those values for the next comparison. A value that Changed tests must also be
 * stored in Present, or one difference would cause a redraw at every turn the pacer allows.
 */
#include "hosts/terminal/frame_gate.h"

#include <cstring>

#include "machine/crtc.h"
#include "machine/raster.h"
#include "machine/vga_dac.h"

namespace hosts::terminal {

DisplayFrame FrameGate::Capture(std::uint64_t now) {
  DisplayFrame frame;
  frame.cells = machine::TextMemory;
  for (int c = 0; c < 16; ++c) frame.textColours[c] = machine::TextColour(c);
  frame.cursorCell = machine::CrtcCursorCell();
  frame.cursorHidden = machine::CrtcCursorHidden();
  frame.blinkVisible = BlinkVisible(now);
  frame.cursorStart = machine::CrtcCursorStartLine();
  frame.cursorEnd = machine::CrtcCursorEndLine();
  frame.cursorPhaseOn = machine::CursorPhaseOn(machine::FrameAt(now));
  return frame;
}

bool FrameGate::AnyBlinking() {
  return machine::AnyBlinking(machine::TextMemory);
}

bool FrameGate::Changed(std::uint64_t now) const {
  if (mustPresent_ || machine::DacGeneration() != shownDacGeneration_ ||
      machine::CrtcCursorCell() != shownCursorCell_ ||
      machine::CrtcCursorHidden() != shownCursorHidden_ ||
      std::memcmp(shownCells_.data(), machine::TextMemory, shownCells_.size()) != 0) {
    return true;
  }
  // Shape and phase count only where the renderer draws the cursor itself; its cell and hidden
  // state are compared above in either case.
  if (drawsCursor_ &&
      (machine::CrtcCursorStartLine() != shownCursorStart_ ||
       machine::CrtcCursorEndLine() != shownCursorEnd_ ||
       (CursorBlinks() && machine::CursorPhaseOn(machine::FrameAt(now)) != shownCursorPhase_))) {
    return true;
  }
  // The phase is tested first, so the cells are searched for blinking ones only after it has
  // flipped.
  return BlinkVisible(now) != shownBlinkVisible_ && AnyBlinking();
}

bool FrameGate::CursorBlinks() const {
  const int cell = machine::CrtcCursorCell();
  // A cursor outside the screen's cells shows no phase, so its blinking causes no redraw.
  return drawsCursor_ && !machine::CrtcCursorHidden() && cell >= 0 &&
         cell < machine::kScreenColumns * machine::kScreenRows;
}

void FrameGate::Present(std::uint64_t now, Renderer& renderer) {
  const DisplayFrame frame = Capture(now);
  renderer.Present(frame);
  std::memcpy(shownCells_.data(), machine::TextMemory, shownCells_.size());
  shownDacGeneration_ = machine::DacGeneration();
  shownCursorCell_ = frame.cursorCell;
  shownCursorHidden_ = frame.cursorHidden;
  shownBlinkVisible_ = frame.blinkVisible;
  shownCursorStart_ = frame.cursorStart;
  shownCursorEnd_ = frame.cursorEnd;
  shownCursorPhase_ = frame.cursorPhaseOn;
  mustPresent_ = false;
  pacer_.Presented(now);
}

bool FrameGate::PresentIfDue(std::uint64_t now, Renderer& renderer) {
  // A change refused by the pacer is not lost: the shown values stay as they were, so a later call
  // still finds the difference.
  if (!pacer_.MayPresent(now) || !Changed(now)) return false;
  Present(now, renderer);
  return true;
}

}  // namespace hosts::terminal
