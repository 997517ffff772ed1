/*
 * Keeps the controller's registers behind a selected index: a data access reaches whichever
 * register the last index write chose. The cursor queries read the registers directly and leave
 * that index alone.
 */
#include "machine/crtc.h"

#include "machine/ports.h"

namespace machine {
namespace {

constexpr int kRegisterCount = 0x19;

struct CrtcState {
  std::uint8_t index = 0;
  std::uint8_t registers[kRegisterCount] = {};
};

CrtcState crtc;

}  // namespace

void CrtcWriteIndex(std::uint8_t index) {
  crtc.index = index;
}

void CrtcWriteData(std::uint8_t value) {
  if (crtc.index < kRegisterCount) crtc.registers[crtc.index] = value;
}

std::uint8_t CrtcReadIndex() {
  return crtc.index;
}

std::uint8_t CrtcReadData() {
  // Indices past the last register float high on real cards.
  return crtc.index < kRegisterCount ? crtc.registers[crtc.index] : 0xFF;
}

// Cell 1999 is 0x07CF, so 0x07 goes out first, then 0xCF. The cursor low register is the last one
// selected.
void CrtcPlaceCursor(int cell) {
  PortOut(kCrtcIndexPort, kCrtcCursorHigh);
  PortOut(kCrtcDataPort, static_cast<std::uint8_t>(cell >> 8));
  PortOut(kCrtcIndexPort, kCrtcCursorLow);
  PortOut(kCrtcDataPort, static_cast<std::uint8_t>(cell & 0xFF));
}

bool CrtcCursorHidden() {
  return (crtc.registers[kCrtcCursorStart] & kCursorOffBit) != 0;
}

int CrtcCursorCell() {
  return (crtc.registers[kCrtcCursorHigh] << 8) | crtc.registers[kCrtcCursorLow];
}

int CrtcCursorStartLine() {
  return crtc.registers[kCrtcCursorStart] & 0x1F;
}

int CrtcCursorEndLine() {
  return crtc.registers[kCrtcCursorEnd] & 0x1F;
}

void ResetCrtc() {
  // Clears the selected index too.
  crtc = CrtcState{};
  crtc.registers[kCrtcCursorStart] = 0x0D;
  crtc.registers[kCrtcCursorEnd] = 0x0E;
}

}  // namespace machine
