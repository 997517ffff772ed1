// The row painter: brings one row of the terminal to what it should show,
// with erase runs, REP, rewriting instead of moving, and row shifts (DCH/ICH).
#pragma once

#include "hosts/terminal/escape_writer.h"
#include "hosts/terminal/render_cells.h"

namespace hosts::terminal {

// Which cells a pass paints: all, or only those that show right in one
// pair of colours (so that a pass sets its colours once).
struct Filter {
  bool active = false;
  std::uint32_t fg = kAnyColour, bg = kAnyColour;
  bool Takes(Cell c) const {
    return !active ||
           ((FgOf(c) == kAnyColour || FgOf(c) == fg) && (BgOf(c) == kAnyColour || BgOf(c) == bg));
  }
};

// Brings one row of the terminal from `shown` to `want` (the cells `filter`
// takes), left to right, choosing for each change between moving and
// rewriting the cells in between, and erasing runs of blanks with ECH or EL.
void PaintRow(Emitter& e, int row, Cell* shown, const Cell* want, const Filter& filter = {});

// The cells of [from, to) that differ.
int Mismatches(const Cell* a, const Cell* b, int from, int to);

// The shift (cells moved left > 0, right < 0, by up to kMaxShift) after which
// the row needs clearly fewer cells painted, starting at its first changed
// column (`first`); 0 when there is none. Right shifts only if `mayInsert`.
int FindShift(const Cell* shown, const Cell* want, std::uint32_t bg, bool mayInsert, int* first);

// DCH (shift > 0) or ICH at column `first`, and the model shifted with it.
void ApplyShift(Emitter& e, int row, Cell* shown, int first, int shift);

}  // namespace hosts::terminal
