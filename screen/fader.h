// Palette fades through the VGA DAC, entries 0 to 63 only.
//
// The user's colours are read once (SavePalette) and every level is computed
// from that copy: component * level / 63, truncated.
#pragma once

#include <cstdint>

namespace screen {

// 64 entries of red, green, blue, 6 bits each (entry i at bytes 3i..3i+2).
using DacPalette = std::uint8_t[64 * 3];

// The fader's module-level state, reset by assigning a fresh one.
struct FaderState {
  DacPalette savedPalette = {};  // the user's colours, all zero until SavePalette
};
extern FaderState fader;

// Writes the index to port 0x3C7, then reads red, green, blue from 0x3C9.
void ReadDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
// Writes the index to port 0x3C8, then red, green, blue to 0x3C9.
void WriteDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// Copies DAC entries 0-63 into savedPalette.
void SavePalette();
// Sends savedPalette scaled to level (0 black, 63 unchanged) to entries 0-63.
void SetPaletteLevel(std::uint8_t level);
// Levels 0..63, each followed by a pause of delay ms.
void FadeIn(std::uint8_t delayMs);
// Levels 63..0, each followed by a pause of delay ms.
void FadeOut(std::uint8_t delayMs);

void ResetFaderState();

}  // namespace screen
