// The cells a frame should show on a terminal.
#include "tests/hosts/terminal/expected_cells.h"

#include <algorithm>
#include <vector>

#include "hosts/terminal/charset.h"
#include "machine/cp437.h"

namespace renderer_test {
namespace {

using hosts::terminal::ColourMode;
using machine::DacRgb;

// Works out by plain search what a frame should look like on a terminal, so that a drawn screen
// can be compared with it. ExpectCells first turns the frame's sixteen colours into terminal
// colours through Expected, then gives each cell its glyph and colours from its character and
// attribute bytes. Expected widens the DAC's 6-bit components to eight bits (63 becomes 255, 42
// becomes 170) and, for the indexed modes, searches the codes for the one to use. Shows then
// compares one drawn cell with one expected cell, allowing for different forms that look the same.
int Eight(int v) {
  return (v << 2) | (v >> 4);
}
int Distance(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

}  // namespace

TermColour Expected(ColourMode mode, DacRgb rgb) {
  const int r = Eight(rgb.red), g = Eight(rgb.green), b = Eight(rgb.blue);
  if (mode == ColourMode::kTrueColour || mode == ColourMode::kPalette16) {
    return {TermColour::kDirect, static_cast<std::uint32_t>((r << 16) | (g << 8) | b)};
  }
  // The largest distance possible is 3 * 255 * 255 = 195,075, so the first candidate beats 1 << 30
  // and best never stays -1.
  int best = -1, bestDistance = 1 << 30;
  if (mode == ColourMode::kIndexed256) {
    // A fade's in-between colours (a component not 0, 85, 170 or 255): the
    // cube and the codes the 16 standard colours take.
    const auto between = [](int v) { return v != 0 && v != 85 && v != 170 && v != 255; };
    const bool inFade = between(r) || between(g) || between(b);
    if (inFade && r == g && g == b) {
      // A grey: the dimmest grey of the 256 colours (cube or ramp) at or
      // above it, so that greys of one fade step stay apart.
      int code = 231, value = 255;
      // A DAC grey of 32 widens to 130: the ramp's 128 is below it and its 138 above, but the
      // cube's 135 is closer, so the answer is code 102.
      for (int i = 16; i < 256; ++i) {
        const int c = i - 16;
        const bool cubeGrey = i < 232 && c / 36 == c / 6 % 6 && c / 6 % 6 == c % 6;
        if (i < 232 && !cubeGrey) continue;
        const int v = i >= 232 ? 8 + 10 * (i - 232) : (c % 6 == 0 ? 0 : 55 + 40 * (c % 6));
        if (v >= r && v < value) value = v, code = i;
      }
      return {TermColour::kIndexed, static_cast<std::uint32_t>(code)};
    }
    std::vector<int> standardCodes;
    // In a fade the ramp is closed except for codes a standard colour takes at full strength, as
    // light grey (170) takes 248, whose level is 168.
    if (inFade) {
      for (const DacRgb s : StandardColours()) {
        standardCodes.push_back(
            static_cast<int>(Expected(mode, s).value));  // standard colours are never in between
      }
    }
    for (int i = 16; i < 256; ++i) {
      if (inFade && i >= 232 &&
          std::find(standardCodes.begin(), standardCodes.end(), i) == standardCodes.end()) {
        continue;
      }
      int rr = 0, gg = 0, bb = 0;
      if (i < 232) {
        auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
        rr = level((i - 16) / 36), gg = level((i - 16) / 6 % 6), bb = level((i - 16) % 6);
      } else {
        rr = gg = bb = 8 + 10 * (i - 232);
      }
      const int d = Distance(r, g, b, rr, gg, bb);
      if (d < bestDistance) bestDistance = d, best = i;
    }
  } else {
    // ANSI slot n stands for the VGA colour of the same meaning.
    constexpr int kVgaOfAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    const auto standard = StandardColours();
    for (int i = 0; i < 16; ++i) {
      // The result is the ANSI slot, not the VGA number: VGA red, colour 4, comes out as slot 1.
      // On equal distances the lower slot stays.
      const DacRgb s = standard[kVgaOfAnsi[i]];
      const int d = Distance(r, g, b, Eight(s.red), Eight(s.green), Eight(s.blue));
      if (d < bestDistance) bestDistance = d, best = i;
    }
  }
  return {TermColour::kIndexed, static_cast<std::uint32_t>(best)};
}

bool IsBlank(char32_t ch) {
  return ch == U' ' || ch == U'\u00A0';
}

std::string Describe(TermColour c) {
  if (c.kind == TermColour::kDefault) return "default";
  return (c.kind == TermColour::kDirect ? "#" : "idx ") + std::to_string(c.value);
}

std::vector<ExpectedCell> ExpectCells(const Frame& frame, ColourMode mode, bool utf8) {
  // Sixteen colours: each worked out once, not once a cell.
  TermColour colours[16];
  for (int c = 0; c < 16; ++c) colours[c] = Expected(mode, frame.colours[c]);
  const TermColour black = mode == ColourMode::kPalette16 ? colours[0] : Expected(mode, DacRgb{});
  std::vector<ExpectedCell> cells(kScreenCells);
  for (int i = 0; i < kScreenCells; ++i) {
    std::uint8_t glyph = frame.cells[2 * i];
    const std::uint8_t attr = frame.cells[2 * i + 1];
    // Bit 7 of the attribute is blink, which leaves three bits for the background: 0x87 is a
    // blinking glyph in colour 7 on colour 0.
    if ((attr & 0x80) && !frame.blinkVisible) glyph = ' ';
    ExpectedCell& want = cells[i];
    want.ch = machine::Cp437ToUnicode(glyph);
    // The full block keeps its Unicode value even without UTF-8, because Shows looks for that
    // value before it accepts a coloured blank instead.
    if (!utf8 && glyph != 0xDB && !IsBlank(want.ch)) {
      const hosts::terminal::SevenBitGlyph seven = hosts::terminal::Cp437To7Bit(glyph);
      want.ch = seven.lineDrawing ? DecLineDrawing(static_cast<unsigned char>(seven.ch))
                                  : static_cast<char32_t>(seven.ch);
    }
    want.fg = colours[attr & 15];
    want.bg = colours[(attr >> 4) & 7];
    want.black = black;
  }
  return cells;
}

bool Shows(const TermCell& got, const ExpectedCell& want, bool utf8) {
  if (IsBlank(want.ch)) return IsBlank(got.ch) && got.bg == want.bg;
  // A full block hides its background, so a wrong one there makes no difference.
  if (got.ch == want.ch && got.fg == want.fg && (want.ch == U'\u2588' || got.bg == want.bg)) {
    return true;
  }
  const bool plainColour = want.fg == want.black || want.fg == want.bg || !utf8;
  return want.ch == U'\u2588' && plainColour && IsBlank(got.ch) && got.bg == want.fg;
}

}  // namespace renderer_test
