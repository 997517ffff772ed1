// The VGA DAC (colour look-up table) and the attribute controller's palette.
//
//   0x3C7 (W): read index  - the next data reads start at this entry.
//   0x3C7 (R): DAC state   - 0 after a write index, 3 after a read index.
//   0x3C8 (W/R): write index - the next data writes start at this entry.
//   0x3C9 (R/W): data      - red, green, blue in turn, 6 bits each; after the
//                            third access the index moves on to the next entry.
// At power-on the DAC holds the standard text-mode palette: entry i has
// red   = 42 * bit2 + 21 * bit5, green = 42 * bit1 + 21 * bit4,
// blue  = 42 * bit0 + 21 * bit3.
// In text mode the attribute controller sends colour c (0-15) to DAC entry
// kTextColourToDac[c]: 0, 1, 2, 3, 4, 5, 20, 7, 56-63.
#pragma once

#include <cstdint>

namespace machine {

inline constexpr std::uint16_t kDacReadIndexPort = 0x3C7;
inline constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr std::uint16_t kDacDataPort = 0x3C9;
inline constexpr int kDacEntries = 256;

inline constexpr std::uint8_t kTextColourToDac[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                                      56, 57, 58, 59, 60, 61, 62, 63};

struct DacRgb {
  std::uint8_t red = 0, green = 0, blue = 0;  // 0-63 each
  bool operator==(const DacRgb&) const = default;
};

// A 6-bit DAC component as the 8 bits a display of today gets: (v << 2) | (v >> 4),
// so 0 is 0 and 63 is 255.
constexpr std::uint32_t DacLevel8(std::uint8_t v) {
  return ((v & 63u) << 2) | ((v & 63u) >> 4);
}

void DacWriteReadIndex(std::uint8_t index);
void DacWriteWriteIndex(std::uint8_t index);
std::uint8_t DacReadState();
std::uint8_t DacReadWriteIndex();
void DacWriteData(std::uint8_t value);
std::uint8_t DacReadData();

// For hosts and tests: one entry as it stands, without touching the ports' state.
DacRgb DacEntry(int index);
// The colour that text colour c (0-15) shows now.
inline DacRgb TextColour(int c) {
  return DacEntry(kTextColourToDac[c & 15]);
}
// Rises every time an entry's third component is written: a host repaints when it moves.
std::uint32_t DacGeneration();

// Power-on state: the standard text-mode palette in every entry (i mod 64).
void ResetDac();
// For tests: set an entry directly.
void SetDacEntry(int index, DacRgb rgb);

}  // namespace machine
