// Palette fades through the VGA DAC's ports. The user's 64 colours are read
// once and every level is computed afresh from that copy, so the last fade-in
// of a run gives back exactly the colours the user had.
#include "screen/fader.h"

#include "machine/ports.h"
#include "machine/vga_dac.h"
#include "screen/console.h"

namespace screen {

FaderState fader;

namespace {

constexpr int kFadedEntries = 64;
constexpr std::uint8_t kFullLevel = 63;

// floor(component * level / 63): multiply first, then truncate.
std::uint8_t Scale(std::uint8_t component, std::uint8_t level) {
  return static_cast<std::uint8_t>(component * level / kFullLevel);
}

}  // namespace

void ReadDacEntry(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  machine::PortOut(machine::kDacReadIndexPort, index);
  red = machine::PortIn(machine::kDacDataPort);
  green = machine::PortIn(machine::kDacDataPort);
  blue = machine::PortIn(machine::kDacDataPort);
}

void WriteDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  machine::PortOut(machine::kDacWriteIndexPort, index);
  machine::PortOut(machine::kDacDataPort, red);
  machine::PortOut(machine::kDacDataPort, green);
  machine::PortOut(machine::kDacDataPort, blue);
}

void SavePalette() {
  for (int i = 0; i < kFadedEntries; ++i) {
    std::uint8_t* entry = fader.savedPalette + 3 * i;
    ReadDacEntry(static_cast<std::uint8_t>(i), entry[0], entry[1], entry[2]);
  }
}

void SetPaletteLevel(std::uint8_t level) {
  for (int i = 0; i < kFadedEntries; ++i) {
    const std::uint8_t* entry = fader.savedPalette + 3 * i;
    WriteDacEntry(static_cast<std::uint8_t>(i), Scale(entry[0], level), Scale(entry[1], level),
                  Scale(entry[2], level));
  }
}

void FadeIn(std::uint8_t delayMs) {
  for (int level = 0; level <= kFullLevel; ++level) {
    SetPaletteLevel(static_cast<std::uint8_t>(level));
    WaitMilliseconds(delayMs);
  }
}

void FadeOut(std::uint8_t delayMs) {
  for (int level = kFullLevel; level >= 0; --level) {
    SetPaletteLevel(static_cast<std::uint8_t>(level));
    WaitMilliseconds(delayMs);
  }
}

void ResetFaderState() {
  fader = FaderState{};
}

}  // namespace screen
