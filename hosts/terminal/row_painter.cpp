// The row painter.
#include "hosts/terminal/row_painter.h"

#include <algorithm>

namespace hosts::terminal {
namespace {

// A row with this few changed cells is painted as it is: a shift would not
// pay for its DCH and the move to it.
constexpr int kShiftWorthFrom = 9;
// The scroller moves one cell a frame; shifts by more than this are not tried.
constexpr int kMaxShift = 4;
// A shift must leave at least this many fewer cells to paint: the move to the
// shift's column and DCH cost about as many bytes as that many cells.
constexpr int kShiftMustSave = 6;

// Gets to column c of the row: a cursor move, or rewriting the cells in
// between when they show right in the current (or the needed) colours.
void ReachColumn(Emitter& e, int row, int c, Cell* shown, const Cell* want) {
  const Cell w = want[c];
  const TerminalState& t = e.state();
  const int moveCost = e.MoveToCost(row, c);
  if (moveCost > 0 && t.row == row && t.column >= 0 && t.column < c) {
    const std::uint32_t fg2 = FgOf(w) == kAnyColour ? t.fg : FgOf(w);
    const std::uint32_t bg2 = BgOf(w) == kAnyColour ? t.bg : BgOf(w);
    bool fitsNow = true, fitsNext = true;
    int bytes = 0;
    for (int j = t.column; j < c && bytes < moveCost; ++j) {
      const std::uint32_t f = FgOf(want[j]), b = BgOf(want[j]);
      fitsNow = fitsNow && (f == kAnyColour || f == t.fg) && (b == kAnyColour || b == t.bg);
      fitsNext = fitsNext && (f == kAnyColour || f == fg2) && (b == kAnyColour || b == bg2);
      bytes += e.GlyphBytes(want[j]);
    }
    if ((fitsNow || fitsNext) && bytes < moveCost) {
      if (!fitsNow) e.SetColours(FgOf(w), BgOf(w));
      for (int j = t.column; j < c; ++j) {
        e.Glyph(want[j]);
        shown[j] = want[j];
      }
    }
  }
  e.MoveTo(row, c);
}

// A run of blanks in one background from column c, the cursor there: erased
// where that costs less than writing it. The column after what was erased,
// or c when nothing was.
int EraseBlanks(Emitter& e, int c, Cell* shown, const Cell* want) {
  const Cell w = want[c];
  if (!IsBlankCell(w) || (!e.bce() && BgOf(w) != kDefaultColour)) return c;
  const std::uint32_t bg = BgOf(w);
  int end = c;
  while (end + 1 < kColumns && want[end + 1] == w) ++end;
  int last = end;
  while (shown[last] == want[last]) --last;
  const int count = last - c + 1;
  // EL reaches the terminal's right edge: only where that is ours.
  const bool toEnd = end == kColumns - 1 && !e.geometry().OutsideRight();
  const int eraseCost = toEnd ? 3 : MoveCost(count);
  if (eraseCost >= count) return c;
  e.SetColours(kAnyColour, bg);
  if (toEnd) {
    e.out() += "\x1b[K";
    last = end;
  } else {
    e.Csi(count, 'X');
  }
  std::fill(shown + c, shown + last + 1, w);
  return last + 1;
}

// Writes the cell at column c, the cursor there, and with REP the same cells
// after it. The column after what was written.
int WriteCells(Emitter& e, int c, Cell* shown, const Cell* want) {
  const Cell w = want[c];
  e.SetColours(FgOf(w), BgOf(w));
  e.Glyph(w);
  shown[c] = w;
  ++c;
  if (e.MayRepeat(w)) {
    // The same cell again: REP repeats the glyph just written.
    int end = c;
    while (end < kColumns && want[end] == w) ++end;
    const int count = end - c;
    if (count > 0 && MoveCost(count) < count * e.GlyphBytes(w)) {
      e.Csi(count, 'b');
      std::fill(shown + c, shown + end, w);
      e.Advance(count);
      c = end;
    }
  }
  return c;
}

}  // namespace

void PaintRow(Emitter& e, int row, Cell* shown, const Cell* want, const Filter& filter) {
  int c = 0;
  while (true) {
    while (c < kColumns && (shown[c] == want[c] || !filter.Takes(want[c]))) ++c;
    if (c == kColumns) return;
    ReachColumn(e, row, c, shown, want);
    const int erasedTo = EraseBlanks(e, c, shown, want);
    c = erasedTo > c ? erasedTo : WriteCells(e, c, shown, want);
  }
}

int Mismatches(const Cell* a, const Cell* b, int from, int to) {
  int n = 0;
  for (int i = from; i < to; ++i) n += a[i] != b[i];
  return n;
}

int FindShift(const Cell* shown, const Cell* want, std::uint32_t bg, bool mayInsert, int* first) {
  int f = 0;
  while (f < kColumns && shown[f] == want[f]) ++f;
  *first = f;
  if (f == kColumns) return 0;
  const int before = Mismatches(shown, want, f, kColumns);
  if (before < kShiftWorthFrom) return 0;
  int bestShift = 0, bestMismatches = before;
  const Cell blank = MakeCell(kBlank, kAnyColour, bg);
  for (int k = 1; k <= kMaxShift && k < kColumns - f; ++k) {
    int left = 0, right = 0;
    for (int j = f; j < kColumns; ++j) {
      left += want[j] != (j + k < kColumns ? shown[j + k] : blank);
      right += want[j] != (j - k >= f ? shown[j - k] : blank);
    }
    if (left < bestMismatches) bestMismatches = left, bestShift = k;
    if (mayInsert && right < bestMismatches) bestMismatches = right, bestShift = -k;
  }
  return bestMismatches + kShiftMustSave > before ? 0 : bestShift;
}

// DCH (shift > 0) or ICH at column `first`; the cells pulled in are blanks in
// the current background. Both reach the terminal's right edge: where cells
// lie beyond our column 80, DCH pulls in theirs, so it runs in the default
// background (they stay blank and we get default blanks), and ICH is not used
// (it would push our cells out into them).
void ApplyShift(Emitter& e, int row, Cell* shown, int first, int shift) {
  if (e.geometry().OutsideRight() || !e.bce()) e.SetColours(kAnyColour, kDefaultColour);
  e.MoveTo(row, first);
  const int k = shift > 0 ? shift : -shift;
  e.Csi(k, shift > 0 ? 'P' : '@');
  const Cell blank = MakeCell(kBlank, kAnyColour, e.state().bg);
  if (shift > 0) {
    std::copy(shown + first + k, shown + kColumns, shown + first);
    std::fill(shown + kColumns - k, shown + kColumns, blank);
  } else {
    std::copy_backward(shown + first, shown + kColumns - k, shown + kColumns);
    std::fill(shown + first, shown + first + k, blank);
  }
}

}  // namespace hosts::terminal
