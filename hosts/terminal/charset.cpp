// The 7-bit forms of the code page 437 glyphs.
#include "hosts/terminal/charset.h"

namespace hosts::terminal {
namespace {

// Bytes 0x00-0x1F: smileys, suits, arrows. (0x04, the diamond, is drawn.)
constexpr char kLow[] = " oO*`**.oOomfdd*><|!PS_|^v><L-^v";

// Bytes 0x80-0xFF: a character of the DEC line-drawing set where kDrawn has
// one, else the nearest ASCII character in kAscii.
constexpr char kAscii[] =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"  // 0x80-0x9F: accented letters, currency
    "aiounNao?--%%!<>"                  // 0xA0-0xAF
    "                "                  // 0xB0-0xBF: shades and boxes, drawn
    "                "                  // 0xC0-0xCF: boxes, drawn
    "            _[]\""                 // 0xD0-0xDF: boxes, then █ ▄ ▌ ▐ ▀
    "aBGpSsmtFTOd8fen"                  // 0xE0-0xEF: Greek and maths
    "=   ()/~  .vn2# ";                 // 0xF0-0xFF
constexpr char kDrawn[] =
    "                                "  // 0x80-0x9F
    "                "                  // 0xA0-0xAF
    "aaaxuuukkuxkjjjk"   // 0xB0-0xBF: ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
    "mvwtqnttmlvwtqnv"   // 0xC0-0xCF: └┴┬├─┼╞╟╚╔╩╦╠═╬╧
    "vwwmmllnnjl     "   // 0xD0-0xDF: ╨╤╥╙╘╒╓╫╪┘┌
    "                "   // 0xE0-0xEF
    " gzy    f~      ";  // 0xF0-0xFF: ± ≥ ≤ ° ∙

static_assert(sizeof kLow == 33 && sizeof kAscii == 129 && sizeof kDrawn == 129);

}  // namespace

SevenBitGlyph Cp437To7Bit(std::uint8_t b) {
  if (b < 0x20) return {kLow[b], b == 0x04};
  if (b == 0x7F) return {'^', false};
  if (b < 0x7F) return {static_cast<char>(b), false};
  if (kDrawn[b - 0x80] != ' ') return {kDrawn[b - 0x80], true};
  return {kAscii[b - 0x80], false};
}

}  // namespace hosts::terminal
