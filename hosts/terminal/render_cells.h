// The renderer's cells and what it knows of the terminal, shared by its parts
// (colour map, escape writer, row painter, frame planner).
//
// Every cell is kept as one 64-bit word (glyph, shown foreground, shown
// background) in the colour space of the output mode, with the colours that
// cannot show (the foreground of a blank, the background of a full block)
// replaced by kAnyColour, so "the terminal already shows this" is one compare.
#pragma once

#include <algorithm>
#include <cstdint>

namespace hosts::terminal {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCells = kColumns * kRows;

constexpr std::uint32_t kAnyColour = 1u << 24;  // a colour that does not show
// The terminal's default colour (SGR 39/49): what the cells around our 80x25
// hold on a larger terminal, and the only background that may fill them.
constexpr std::uint32_t kDefaultColour = (1u << 24) | 1u;
constexpr std::uint32_t kUnknownColour = ~0u;  // SGR state not known
constexpr int kUnknownPosition = -(1 << 20);
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kFullBlock = 0xDB;

using Cell = std::uint64_t;

constexpr Cell MakeCell(std::uint8_t glyph, std::uint32_t fg, std::uint32_t bg) {
  if (glyph == 0x00 || glyph == 0xFF) glyph = kBlank;
  if (glyph == kBlank) fg = kAnyColour;
  if (glyph == kFullBlock) bg = kAnyColour;
  // An unknown colour (kUnknownColour) becomes a code no frame asks for.
  return (Cell{glyph} << 50) | (Cell{fg & 0x1FFFFFF} << 25) | Cell{bg & 0x1FFFFFF};
}
constexpr std::uint8_t GlyphOf(Cell c) {
  return static_cast<std::uint8_t>(c >> 50);
}
constexpr std::uint32_t FgOf(Cell c) {
  return static_cast<std::uint32_t>(c >> 25) & 0x1FFFFFF;
}
constexpr std::uint32_t BgOf(Cell c) {
  return static_cast<std::uint32_t>(c) & 0x1FFFFFF;
}

constexpr bool IsBlankCell(Cell c) {
  return GlyphOf(c) == kBlank;
}

// Where our 80x25 stands on the terminal: centred, the rest left blank.
struct Geometry {
  int width = kColumns, height = kRows;  // the terminal's size
  int left = 0, top = 0;                 // our cell (0, 0) on the terminal, 0-based
  // Cells beyond our right edge exist: an erase to the end of the line, an
  // insert or a scroll would reach them.
  bool OutsideRight() const { return left + kColumns < width; }
  // Cells left or right of our columns exist.
  bool OutsideColumns() const { return width > kColumns; }
  // Our rows are the terminal's whole height.
  bool WholeHeight() const { return top == 0 && height == kRows; }
  // The last terminal column, in our columns.
  int LastColumn() const { return width - 1 - left; }
};

inline Geometry CentredGeometry(int width, int height) {
  Geometry g;
  g.width = std::max(width, kColumns);
  g.height = std::max(height, kRows);
  g.left = (g.width - kColumns) / 2;
  g.top = (g.height - kRows) / 2;
  return g;
}

// What the terminal is known to be in, besides its cells. The cursor is in
// our coordinates: it may stand left of our column 0 (after CR on a wider
// terminal) or right of column 79.
struct TerminalState {
  std::uint32_t fg = kUnknownColour;
  std::uint32_t bg = kUnknownColour;
  int row = kUnknownPosition, column = kUnknownPosition;
  int lineDrawing = -1;  // 7-bit: G0 is the DEC line-drawing set (1) or ASCII (0); -1 unknown
  bool Known() const { return row != kUnknownPosition && column != kUnknownPosition; }
};

}  // namespace hosts::terminal
