// TEMPORARY scaffold: replaced by the real implementation.
#include "screen/fader.h"
DacPalette savedPalette = {};
void ReadDacEntry(std::uint8_t, std::uint8_t&, std::uint8_t&, std::uint8_t&) {}
void WriteDacEntry(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void SavePalette() {}
void SetPaletteLevel(std::uint8_t) {}
void FadeIn(std::uint8_t) {}
void FadeOut(std::uint8_t) {}
void ResetFaderState() {}
