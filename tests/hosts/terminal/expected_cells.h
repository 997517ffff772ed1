// What a terminal should show for a frame, cell by cell, worked out from the
// frame alone: the glyph (the 7-bit form without UTF-8, blank in a blink's
// off phase) and the colours each colour mode sends. Both terminal models the
// replays run on (ours and libvterm) are held to it.
#pragma once

#include <string>
#include <vector>

#include "hosts/terminal/renderer.h"
#include "tests/hosts/terminal/screen_frames.h"
#include "tests/hosts/terminal/terminal_model.h"

namespace renderer_test {

// The colour the terminal should hold for a DAC colour, worked out the slow
// way: 24-bit for kTrueColour and kPalette16 (through the palette), else the
// nearest of the xterm cube (in a fade, of the cube and the standard colours'
// codes) or of the 16 ANSI colours.
TermColour Expected(hosts::terminal::ColourMode mode, machine::DacRgb rgb);

// A blank in any colour: a space, or the no-break space CP437 255 shows as.
bool IsBlank(char32_t ch);

std::string Describe(TermColour c);

struct ExpectedCell {
  char32_t ch = U' ';
  TermColour fg, bg;
  // What the renderer takes for black: true black, or with kPalette16 the
  // entry text colour 0 shows, whatever the DAC has made of it.
  TermColour black;
};

// The frame's 2,000 cells as the terminal should show them.
std::vector<ExpectedCell> ExpectCells(const Frame& frame, hosts::terminal::ColourMode mode,
                                      bool utf8);

// Whether `got` looks as `want` should: a blank needs only its background, a
// glyph both colours; a full block may be sent as a blank in its colour where
// the renderer does so (in black, in its own background, or without UTF-8).
bool Shows(const TermCell& got, const ExpectedCell& want, bool utf8);

}  // namespace renderer_test
