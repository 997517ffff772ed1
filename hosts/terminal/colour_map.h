// Text colours (the DAC's 6-bit RGB) as the output mode's colour codes.
#pragma once

#include <cstdint>

#include "hosts/terminal/renderer.h"
#include "machine/vga_dac.h"

namespace hosts::terminal {

// kPalette16: the terminal colour (ANSI order) that shows text colour c.
inline constexpr int kAnsiOfText[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// The nearest of the xterm cube (16-231) and greys (232-255), never 0-15.
std::uint32_t Nearest256(int r, int g, int b);
// The nearest of the cube alone (16-231).
std::uint32_t NearestCube(int r, int g, int b);
// For a fade's in-between colours: the nearest of the cube and of the codes
// of the 16 standard colours.
std::uint32_t NearestInFade(int r, int g, int b);
// A fade's in-between grey (0-255): the first grey of the 256 colours (16,
// the ramp 232-255, the cube's greys) at or above it.
std::uint32_t FadeGrey(int v);
// Squared distance of xterm-256 colour `code` (16-255) from r, g, b.
int Distance256(std::uint32_t code, int r, int g, int b);
// The nearest ANSI colour, each standing for the VGA colour of its meaning.
std::uint32_t Nearest16(int r, int g, int b);

// The code text colour `textColour` showing `rgb` is drawn in: 0xRRGGBB, an
// xterm-256 index (the VGA's standard colours the nearest of cube and greys,
// a fade's in-between colours the nearest of the cube), an ANSI index
// (nearest), or the ANSI slot it owns (kPalette16).
std::uint32_t ColourCode(ColourMode mode, int textColour, const machine::DacRgb& rgb);

}  // namespace hosts::terminal
