// The renderer's colour techniques and their names, the one table that the
// command line, --terminal-info and the terminal host read them from.
// Header only: the command line's checks use it without the terminal host.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace hosts::terminal {

enum class ColourMode {
  kTrueColour,  // 24-bit SGR 38;2 / 48;2
  kIndexed256,  // nearest of the xterm 256-colour cube and greys
  kIndexed16,   // the terminal's 16 colours
  // The terminal's 16 colours, each text colour in its own one, redefined to
  // the DAC's colours with OSC 4: a palette fade costs a few hundred bytes a
  // step. For terminals that take OSC 4 (not the Linux console, not mosh).
  kPalette16,
};

struct ColourModeRow {
  ColourMode mode;
  const char* name;  // what --colours takes
  const char* help;  // for --help
};

inline constexpr ColourModeRow kColourModes[] = {
    {ColourMode::kTrueColour, "direct", "24-bit"},
    {ColourMode::kIndexed256, "256", "the nearest of the 256-colour cube and greys"},
    {ColourMode::kIndexed16, "16", "the nearest of the terminal's 16 colours"},
    {ColourMode::kPalette16, "palette", "its 16 colours set to the VGA's with OSC 4"},
};

// "direct", "256", "16", "palette": the names of --colours.
inline std::optional<ColourMode> ColourModeNamed(std::string_view name) {
  for (const ColourModeRow& row : kColourModes) {
    if (name == row.name) return row.mode;
  }
  return std::nullopt;
}

inline const char* ColourModeName(ColourMode mode) {
  for (const ColourModeRow& row : kColourModes) {
    if (row.mode == mode) return row.name;
  }
  return "?";
}

// "direct, 256, 16 or palette"
inline std::string ColourModeNames() {
  std::string out;
  constexpr std::size_t kCount = std::size(kColourModes);
  for (std::size_t i = 0; i < kCount; ++i) {
    if (i > 0) out += i + 1 == kCount ? " or " : ", ";
    out += kColourModes[i].name;
  }
  return out;
}

}  // namespace hosts::terminal
