// The colour CRT controller (ports 0x3D4 index, 0x3D5 data).
//
// Registers that matter here:
//   0x0A cursor start: bits 0-4 first scan line, bit 5 cursor off.
//   0x0B cursor end:   bits 0-4 last scan line.
//   0x0E cursor location high, 0x0F cursor location low: the cell index
//        (row * 80 + column, 0-based) at which the text cursor stands.
// Every register of the index range 0x00-0x18 reads back what was written.
#pragma once

#include <cstdint>

namespace machine {

inline constexpr std::uint16_t kCrtcIndexPort = 0x3D4;
inline constexpr std::uint16_t kCrtcDataPort = 0x3D5;
inline constexpr std::uint8_t kCrtcCursorStart = 0x0A;
inline constexpr std::uint8_t kCrtcCursorEnd = 0x0B;
inline constexpr std::uint8_t kCrtcCursorHigh = 0x0E;
inline constexpr std::uint8_t kCrtcCursorLow = 0x0F;
inline constexpr std::uint8_t kCursorOffBit = 0x20;

void CrtcWriteIndex(std::uint8_t index);
void CrtcWriteData(std::uint8_t value);
std::uint8_t CrtcReadIndex();
std::uint8_t CrtcReadData();

// Moves the text cursor to a cell index the way a program does: the location
// registers high then low, each through the index and data ports.
void CrtcPlaceCursor(int cell);

// For hosts: whether the text cursor is hidden, and where it stands (cell index).
bool CrtcCursorHidden();
int CrtcCursorCell();
// The cursor's first and last scan line within the cell (0-31).
int CrtcCursorStartLine();
int CrtcCursorEndLine();

// Power-on state: cursor scan lines 13-14, shown, at cell 0.
void ResetCrtc();

}  // namespace machine
