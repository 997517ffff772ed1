// The 7-bit form of the code page 437 glyphs, for terminals that do not take
// UTF-8: every byte is printable ASCII, so nothing of the art can ever act as
// a control (an 8-bit terminal takes 0x80-0x9F as C1 controls, and the UTF-8
// forms of 78 of the glyphs contain such bytes).
#pragma once

#include <cstdint>

namespace hosts::terminal {

struct SevenBitGlyph {
  char ch = ' ';             // 0x20-0x7E
  bool lineDrawing = false;  // shown from the DEC line-drawing set (ESC ( 0)
};

// Box characters (single and double alike) and the shades come from the DEC
// line-drawing set, the rest is the nearest ASCII character. The full block is
// not here: the renderer sends it as a blank in its colour, which looks the same.
SevenBitGlyph Cp437To7Bit(std::uint8_t b);

}  // namespace hosts::terminal
