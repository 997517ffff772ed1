// The renderer: keeps a model of what the terminal shows and, for each
// frame, tries the ways of bringing it there (a plain pass of the rows with
// their shifts, colour passes, a scroll of a block of rows first) on copies
// of the model, and sends the cheapest, through one Output call.
#include "hosts/terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "hosts/terminal/colour_map.h"
#include "hosts/terminal/escape_writer.h"
#include "hosts/terminal/render_cells.h"
#include "hosts/terminal/row_painter.h"

namespace hosts::terminal {
namespace {

// A frame with fewer changed cells than this is not tried colour by colour.
constexpr int kColourPassesFrom = 32;
// Colour pairs counted for the colour passes; the rest are painted after them.
constexpr int kMaxColourPairs = 16;
// What setting a scroll region, scrolling and resetting it costs, in cells
// not painted: a scroll must save more than this.
constexpr int kScrollCostInCells = 12;

std::uint64_t RowHash(const Cell* row) {
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < kColumns; ++i) h = (h ^ row[i]) * 1099511628211ull;
  return h;
}

class TerminalRenderer final : public Renderer {
 public:
  TerminalRenderer(ColourMode mode, Output output, RendererFeatures features,
                   const UserPalette& user)
      : mode_(mode), features_(features), output_(std::move(output)) {
    // Attributes, scroll region and G0 back to the defaults; the user's
    // colours as the terminal told them (or the console's ESC ] R) give the
    // terminal its own palette back.
    restore_ = "\x1b[0m\x1b[r\x1b(B";
    if (mode_ == ColourMode::kPalette16) {
      restore_ += features_.consolePalette ? "\x1b]R" : PaletteRestore(user);
    }
    out_.reserve(64 * 1024);
    frameTrial_.reserve(64 * 1024);
    rowPlain_.reserve(4096);
    rowShifted_.reserve(4096);
    rowShiftedBg_.reserve(4096);
    plainOut_.reserve(64 * 1024);
    groupedOut_.reserve(64 * 1024);
  }

  void Present(const DisplayFrame& frame) override;
  void Invalidate() override {
    valid_ = false;
    paletteKnown_ = false;
  }
  void Resize(int columns, int rows) override {
    geometry_ = CentredGeometry(columns, rows);
    Invalidate();
  }
  std::string_view RestoreSequence() const override { return restore_; }

 private:
  struct ScrollPlan {
    int top = 0, bottom = 0;  // region, 0-based rows, inclusive
    int amount = 0;           // > 0 moves lines up (SU), < 0 down (SD)
    int score = 0;
  };

  void SetPalette(const machine::DacRgb* colours);
  void BuildDesired(const DisplayFrame& frame);
  void Clear();
  void PaintRows(Emitter& e, Cell* shown);
  void PaintFrame(Emitter& e, Cell* shown);
  void PaintRowWithShift(Emitter& e, int row, Cell* shown);
  ScrollPlan FindScroll() const;
  void Scroll(Emitter& e, Cell* shown, const ScrollPlan& plan);

  ColourMode mode_;
  RendererFeatures features_;
  Geometry geometry_;
  Output output_;
  std::string restore_;
  std::string out_, frameTrial_, rowPlain_, rowShifted_, rowShiftedBg_, plainOut_, groupedOut_;
  bool valid_ = false;

  bool cursorShown_ = false;
  bool cursorVisibilityKnown_ = false;

  std::uint32_t codes_[16] = {};      // output colour of each text colour
  machine::DacRgb palette_[16] = {};  // kPalette16: what the terminal's colours are set to
  bool slotSent_[16] = {};            // ... where it was told (not yet: the terminal's own)
  bool paletteKnown_ = false;         // slotSent_ holds since the last Invalidate
  std::array<Cell, kCells> desired_{};
  std::array<Cell, kCells> shown_{};
  std::array<Cell, kCells> trialShown_{};
  std::array<Cell, kCells> plainShown_{};
  std::array<Cell, kCells> groupedShown_{};
  TerminalState term_;
};

// Redefines the terminal colours whose DAC colour changed, in one OSC 4; only
// those some cell of the frame shows. An entry no cell shows waits until one
// does: a fade of a screen that is all black sends nothing.
void TerminalRenderer::SetPalette(const machine::DacRgb* colours) {
  static constexpr char kHex[] = "0123456789abcdef";
  bool shows[16] = {};
  for (const Cell cell : desired_) {
    if (const std::uint32_t fg = FgOf(cell); fg < 16) shows[fg] = true;
    if (const std::uint32_t bg = BgOf(cell); bg < 16) shows[bg] = true;
  }
  if (!paletteKnown_) std::fill(std::begin(slotSent_), std::end(slotSent_), false);
  paletteKnown_ = true;
  bool open = false;
  for (int c = 0; c < 16; ++c) {
    const int slot = kAnsiOfText[c];
    if (!shows[slot] || (slotSent_[slot] && palette_[slot] == colours[c])) continue;
    palette_[slot] = colours[c];
    slotSent_[slot] = true;
    const std::uint8_t parts[3] = {colours[c].red, colours[c].green, colours[c].blue};
    if (features_.consolePalette) {
      // The console's own: ESC ] P, the entry as one hex digit, rrggbb.
      out_ += "\x1b]P";
      out_.push_back(kHex[slot]);
      for (const std::uint8_t part : parts) {
        const std::uint32_t eight = machine::DacLevel8(part);
        out_.push_back(kHex[eight >> 4]);
        out_.push_back(kHex[eight & 15]);
      }
      continue;
    }
    if (open && features_.oneEntryPerOsc4) out_ += "\x1b\\";
    out_ += open && !features_.oneEntryPerOsc4 ? ";" : "\x1b]4;";
    open = true;
    AppendInt(out_, slot);
    out_ += ";rgb:";
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t eight = machine::DacLevel8(parts[k]);
      if (k > 0) out_.push_back('/');
      out_.push_back(kHex[eight >> 4]);
      out_.push_back(kHex[eight & 15]);
    }
  }
  if (open) out_ += "\x1b\\";
}

void TerminalRenderer::BuildDesired(const DisplayFrame& frame) {
  for (int i = 0; i < 16; ++i) codes_[i] = ColourCode(mode_, i, frame.textColours[i]);
  Cell byAttr[256][2];  // [attribute][hidden by blink] without the glyph
  for (int a = 0; a < 256; ++a) {
    byAttr[a][0] = MakeCell(1, codes_[a & 15], codes_[(a >> 4) & 7]);
    byAttr[a][1] = MakeCell(kBlank, kAnyColour, codes_[(a >> 4) & 7]);
  }
  const int hideBlinking = frame.blinkVisible ? 0 : 1;
  const std::uint32_t black =
      mode_ == ColourMode::kPalette16 ? codes_[0] : ColourCode(mode_, 0, machine::DacRgb{});
  for (int i = 0; i < kCells; ++i) {
    const std::uint8_t glyph = frame.cells[2 * i];
    const std::uint8_t attr = frame.cells[2 * i + 1];
    const bool hidden = (attr & 0x80) && hideBlinking;
    if (hidden || glyph == 0x00 || glyph == kBlank || glyph == 0xFF) {
      desired_[i] = byAttr[attr][1];
    } else {
      Cell c = byAttr[attr][0];
      if (glyph == kFullBlock) {
        // A full block that shows black, or the colour of its own background,
        // looks the same as a blank in that colour; the pictures use black
        // full blocks to clear.
        const std::uint32_t fg = FgOf(c);
        // Without UTF-8 there is no block glyph: the blank is exact.
        c = fg == black || fg == BgOf(c) || !features_.utf8 ? MakeCell(kBlank, kAnyColour, fg)
                                                            : MakeCell(kFullBlock, fg, kAnyColour);
        desired_[i] = c;
        continue;
      }
      desired_[i] = (c & ~(Cell{0xFF} << 50)) | (Cell{glyph} << 50);
    }
  }
}

// Puts the terminal into a known state: attributes set, screen erased with the
// background most cells want.
void TerminalRenderer::Clear() {
  std::uint32_t counts[8] = {};
  for (int i = 0; i < kCells; ++i) {
    const std::uint32_t bg = BgOf(desired_[i]);
    for (int c = 0; c < 8; ++c) {
      if (codes_[c] == bg) {
        ++counts[c];
        break;
      }
    }
  }
  const int common = static_cast<int>(std::max_element(counts, counts + 8) - counts);
  term_ = TerminalState{};
  out_ += "\x1b[0m\x1b[r";  // DECSTBM homes the cursor
  Emitter e(mode_, features_, geometry_, out_, term_);
  e.Homed();
  // ED erases the whole terminal: in our background where the terminal is
  // exactly ours, else in the default one, which what lies around us keeps.
  const std::uint32_t erased =
      geometry_.OutsideColumns() || !geometry_.WholeHeight() || !features_.backColourErase
          ? kDefaultColour
          : codes_[common];
  e.SetColours(kAnyColour, erased);
  out_ += "\x1b[2J";
  shown_.fill(MakeCell(kBlank, kAnyColour, erased));
  cursorVisibilityKnown_ = false;
}

// The row in one pass, or with its cells first moved left (DCH) or right
// (ICH) when that is cheaper: the scroller's rows move left by one a frame.
void TerminalRenderer::PaintRowWithShift(Emitter& e, int row, Cell* shown) {
  const Cell* want = &desired_[row * kColumns];
  int first = 0;
  const bool outside = geometry_.OutsideRight() || !features_.backColourErase;
  const int shift =
      FindShift(shown, want, outside ? kDefaultColour : e.state().bg, !outside, &first);
  if (shift == 0) {
    PaintRow(e, row, shown, want);
    return;
  }
  Cell plainCells[kColumns], shiftedCells[kColumns];
  std::copy(shown, shown + kColumns, plainCells);
  std::copy(shown, shown + kColumns, shiftedCells);
  TerminalState plainState = e.state(), shiftedState = e.state();
  rowPlain_.clear();
  rowShifted_.clear();
  Emitter plain(mode_, features_, geometry_, rowPlain_, plainState);
  PaintRow(plain, row, plainCells, want);

  Emitter shifted(mode_, features_, geometry_, rowShifted_, shiftedState);
  ApplyShift(shifted, row, shiftedCells, first, shift);
  PaintRow(shifted, row, shiftedCells, want);

  // The blanks the shift pulls in take the current background: setting the
  // one the new cell wants first may save writing it (the scroller's column 80).
  const Cell pulledIn = want[shift > 0 ? kColumns - 1 : first];
  if (!outside && IsBlankCell(pulledIn) && BgOf(pulledIn) != e.state().bg) {
    Cell cells[kColumns];
    std::copy(shown, shown + kColumns, cells);
    TerminalState state = e.state();
    rowShiftedBg_.clear();
    Emitter trial(mode_, features_, geometry_, rowShiftedBg_, state);
    trial.SetColours(kAnyColour, BgOf(pulledIn));
    ApplyShift(trial, row, cells, first, shift);
    PaintRow(trial, row, cells, want);
    if (rowShiftedBg_.size() < rowShifted_.size()) {
      rowShifted_.swap(rowShiftedBg_);
      shiftedState = state;
      std::copy(cells, cells + kColumns, shiftedCells);
    }
  }

  const bool useShift = rowShifted_.size() < rowPlain_.size();
  e.out() += useShift ? rowShifted_ : rowPlain_;
  e.state() = useShift ? shiftedState : plainState;
  std::copy(useShift ? shiftedCells : plainCells, (useShift ? shiftedCells : plainCells) + kColumns,
            shown);
}

void TerminalRenderer::PaintRows(Emitter& e, Cell* shown) {
  for (int row = 0; row < kRows; ++row) PaintRowWithShift(e, row, shown + row * kColumns);
}

// The rows in one pass, or colour by colour when that is cheaper: one pass
// per pair of colours, each setting its colours once and skipping the cells
// of the others. A palette fade changes the colour of every cell, and the
// one-pass order would switch colours at nearly every run.
void TerminalRenderer::PaintFrame(Emitter& e, Cell* shown) {
  struct Pair {
    std::uint32_t fg, bg;
    int count;
  };
  Pair pairs[kMaxColourPairs];
  int pairCount = 0, differing = 0;
  for (int i = 0; i < kCells; ++i) {
    const Cell w = desired_[i];
    if (shown[i] == w) continue;
    ++differing;
    const std::uint32_t fg = FgOf(w), bg = BgOf(w);
    if (fg == kAnyColour || bg == kAnyColour) continue;
    int p = 0;
    while (p < pairCount && (pairs[p].fg != fg || pairs[p].bg != bg)) ++p;
    if (p < pairCount) {
      ++pairs[p].count;
    } else if (pairCount < kMaxColourPairs) {
      pairs[pairCount++] = {fg, bg, 1};
    }
  }
  if (differing < kColourPassesFrom || pairCount < 2) {
    PaintRows(e, shown);
    return;
  }
  std::sort(pairs, pairs + pairCount,
            [](const Pair& a, const Pair& b) { return a.count > b.count; });

  TerminalState plainState = e.state();
  plainOut_.clear();
  std::copy(shown, shown + kCells, plainShown_.begin());
  Emitter plain(mode_, features_, geometry_, plainOut_, plainState);
  PaintRows(plain, plainShown_.data());

  TerminalState groupedState = e.state();
  groupedOut_.clear();
  std::copy(shown, shown + kCells, groupedShown_.begin());
  Emitter grouped(mode_, features_, geometry_, groupedOut_, groupedState);
  for (int row = 0; row < kRows; ++row) {
    Cell* cells = &groupedShown_[row * kColumns];
    int first = 0;
    const bool outside = geometry_.OutsideRight() || !features_.backColourErase;
    const int shift = FindShift(cells, &desired_[row * kColumns],
                                outside ? kDefaultColour : groupedState.bg, !outside, &first);
    if (shift != 0) ApplyShift(grouped, row, cells, first, shift);
  }
  for (int p = 0; p < pairCount; ++p) {
    const Filter filter{true, pairs[p].fg, pairs[p].bg};
    for (int row = 0; row < kRows; ++row) {
      PaintRow(grouped, row, &groupedShown_[row * kColumns], &desired_[row * kColumns], filter);
    }
  }
  PaintRows(grouped, groupedShown_.data());  // what no pair took

  const bool useGrouped = groupedOut_.size() < plainOut_.size();
  e.out() += useGrouped ? groupedOut_ : plainOut_;
  e.state() = useGrouped ? groupedState : plainState;
  const auto& result = useGrouped ? groupedShown_ : plainShown_;
  std::copy(result.begin(), result.end(), shown);
}

// The best block of rows that moved up or down together, if any: the viewer's
// line and page scrolls.
TerminalRenderer::ScrollPlan TerminalRenderer::FindScroll() const {
  ScrollPlan best;
  std::uint64_t wantHash[kRows], shownHash[kRows];
  int changed[kRows], inked[kRows];
  int changedRows = 0;
  for (int r = 0; r < kRows; ++r) {
    const Cell* want = &desired_[r * kColumns];
    wantHash[r] = RowHash(want);
    shownHash[r] = RowHash(&shown_[r * kColumns]);
    changed[r] = Mismatches(&shown_[r * kColumns], want, 0, kColumns);
    inked[r] = 0;
    for (int c = 0; c < kColumns; ++c) inked[r] += !IsBlankCell(want[c]);
    changedRows += changed[r] > 0;
  }
  if (changedRows < 2) return best;
  auto same = [&](int wantRow, int shownRow) {
    return wantHash[wantRow] == shownHash[shownRow] &&
           std::equal(&desired_[wantRow * kColumns], &desired_[(wantRow + 1) * kColumns],
                      &shown_[shownRow * kColumns]);
  };
  for (int k = 1; k < kRows; ++k) {
    for (int direction = 1; direction >= -1; direction -= 2) {
      // Up: want row r is shown row r + k; down: want row r is shown row r - k.
      int r = direction > 0 ? 0 : k;
      const int limit = direction > 0 ? kRows - k : kRows;
      while (r < limit) {
        if (!same(r, r + direction * k)) {
          ++r;
          continue;
        }
        const int start = r;
        int saved = 0;
        while (r < limit && same(r, r + direction * k)) saved += changed[r++];
        const int end = r - 1;
        ScrollPlan plan;
        plan.amount = direction * k;
        plan.top = direction > 0 ? start : start - k;
        plan.bottom = direction > 0 ? end + k : end;
        // Rows the scroll empties: what they show now, if it was right, is lost.
        const int firstEmptied = direction > 0 ? end + 1 : start - k;
        int lost = 0;
        for (int j = firstEmptied; j < firstEmptied + k; ++j) {
          if (changed[j] == 0) lost += inked[j];
        }
        plan.score = saved - lost - kScrollCostInCells;
        if (plan.score > best.score) best = plan;
      }
    }
  }
  return best;
}

void TerminalRenderer::Scroll(Emitter& e, Cell* shown, const ScrollPlan& plan) {
  const int k = plan.amount > 0 ? plan.amount : -plan.amount;
  // The lines that come in are erased in the current background: pick the
  // one most of their cells want.
  const int firstEmptied = plan.amount > 0 ? plan.bottom - k + 1 : plan.top;
  std::uint32_t bestBg = e.state().bg;
  int bestCount = -1;
  for (int c = 0; c < 8; ++c) {
    int count = 0;
    for (int i = firstEmptied * kColumns; i < (firstEmptied + k) * kColumns; ++i) {
      count += BgOf(desired_[i]) == codes_[c];
    }
    if (count > bestCount || (count == bestCount && codes_[c] == e.state().bg)) {
      bestCount = count;
      bestBg = codes_[c];
    }
  }
  // A scroll moves whole terminal lines: where cells lie left or right of
  // ours, the lines come in in the default background so that those stay
  // blank, and ours are then erased like any other change.
  if (geometry_.OutsideColumns() || !features_.backColourErase) bestBg = kDefaultColour;
  e.SetColours(kAnyColour, bestBg);
  const int first = plan.top + geometry_.top, last = plan.bottom + geometry_.top;
  const bool whole = first == 0 && last == geometry_.height - 1;
  if (!whole) {
    e.out() += "\x1b[";
    if (first > 0) AppendInt(e.out(), first + 1);
    e.out().push_back(';');
    AppendInt(e.out(), last + 1);
    e.out().push_back('r');
    e.Homed();  // DECSTBM homes the cursor
  }
  if (features_.scrollUpDown) {
    e.Csi(k, plan.amount > 0 ? 'S' : 'T');
  } else {
    // DL (IL) at the region's top line moves the lines below it up (down).
    e.MoveTo(plan.top, 0);
    e.Csi(k, plan.amount > 0 ? 'M' : 'L');
    e.state().column = kUnknownPosition;
  }
  if (!whole) {
    e.out() += "\x1b[r";
    e.Homed();
  }
  const Cell blank = MakeCell(kBlank, kAnyColour, bestBg);
  Cell* top = shown + plan.top * kColumns;
  Cell* end = shown + (plan.bottom + 1) * kColumns;
  if (plan.amount > 0) {
    std::copy(top + k * kColumns, end, top);
    std::fill(end - k * kColumns, end, blank);
  } else {
    std::copy_backward(top, end - k * kColumns, end);
    std::fill(top, top + k * kColumns, blank);
  }
}

void TerminalRenderer::Present(const DisplayFrame& frame) {
  if (frame.cells == nullptr) return;
  out_.clear();
  BuildDesired(frame);
  if (!valid_) {
    Clear();
    valid_ = true;
  }
  if (mode_ == ColourMode::kPalette16) SetPalette(frame.textColours);

  const ScrollPlan plan = FindScroll();
  if (plan.amount == 0) {
    Emitter e(mode_, features_, geometry_, out_, term_);
    PaintFrame(e, shown_.data());
  } else {
    // Try with the scroll and without; keep the cheaper.
    const std::size_t start = out_.size();
    TerminalState plainState = term_;
    Emitter plain(mode_, features_, geometry_, out_, plainState);
    trialShown_ = shown_;
    PaintFrame(plain, trialShown_.data());

    frameTrial_.clear();
    TerminalState scrolledState = term_;
    Emitter scrolled(mode_, features_, geometry_, frameTrial_, scrolledState);
    Scroll(scrolled, shown_.data(), plan);
    PaintFrame(scrolled, shown_.data());
    if (frameTrial_.size() < out_.size() - start) {
      out_.resize(start);
      out_ += frameTrial_;
      term_ = scrolledState;
    } else {
      shown_ = trialShown_;
      term_ = plainState;
    }
  }

  const int cursor = std::clamp(frame.cursorCell, 0, kCells - 1);
  Emitter e(mode_, features_, geometry_, out_, term_);
  if (!frame.cursorHidden) e.MoveTo(cursor / kColumns, cursor % kColumns);
  if (!cursorVisibilityKnown_ || cursorShown_ == frame.cursorHidden) {
    out_ += frame.cursorHidden ? "\x1b[?25l" : "\x1b[?25h";
    cursorShown_ = !frame.cursorHidden;
    cursorVisibilityKnown_ = true;
  }
  if (!out_.empty()) output_(out_);
}

}  // namespace

std::unique_ptr<Renderer> MakeRenderer(ColourMode mode, Renderer::Output output) {
  return MakeRenderer(mode, std::move(output), RendererFeatures{});
}

std::unique_ptr<Renderer> MakeRenderer(ColourMode mode, Renderer::Output output,
                                       RendererFeatures features) {
  return MakeRenderer(mode, std::move(output), features, UserPalette{});
}

std::unique_ptr<Renderer> MakeRenderer(ColourMode mode, Renderer::Output output,
                                       RendererFeatures features, const UserPalette& user) {
  return std::make_unique<TerminalRenderer>(mode, std::move(output), features, user);
}

}  // namespace hosts::terminal
