// The terminal renderer: keeps a model of what the terminal shows and sends
// the cheapest escape sequences that bring it to the next frame.
//
// Every cell is kept as one 64-bit word (glyph, shown foreground, shown
// background) in the colour space of the output mode, with the colours that
// cannot show (the foreground of a blank, the background of a full block)
// replaced by kAnyColour, so "the terminal already shows this" is one compare.
#include "platform/terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/terminal/charset.h"

namespace platform {
namespace {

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

int Digits(int n) {
  return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

void AppendInt(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(buf[--len]);
}

// xterm 256-colour cube levels.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The 16 ANSI colours, in ANSI order, as the VGA text palette shows them: the
// colour each slot stands for. (xterm's defaults would put the VGA light grey
// nearer to ANSI 8 than to ANSI 7, merging light and dark grey.)
constexpr std::uint8_t kAnsiRgb[16][3] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},   {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},  {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255}};

int Square(int v) {
  return v * v;
}

int NearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

std::uint32_t Nearest256(int r, int g, int b) {
  const int ri = NearestCubeLevel(r), gi = NearestCubeLevel(g), bi = NearestCubeLevel(b);
  const int cubeDistance =
      Square(kCubeLevels[ri] - r) + Square(kCubeLevels[gi] - g) + Square(kCubeLevels[bi] - b);
  int bestGrey = 0, greyDistance = 1 << 30;
  for (int i = 0; i < 24; ++i) {
    const int v = 8 + 10 * i;
    const int d = Square(v - r) + Square(v - g) + Square(v - b);
    if (d < greyDistance) greyDistance = d, bestGrey = i;
  }
  if (greyDistance < cubeDistance) return static_cast<std::uint32_t>(232 + bestGrey);
  return static_cast<std::uint32_t>(16 + 36 * ri + 6 * gi + bi);
}

std::uint32_t Nearest16(int r, int g, int b) {
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    const int d =
        Square(kAnsiRgb[i][0] - r) + Square(kAnsiRgb[i][1] - g) + Square(kAnsiRgb[i][2] - b);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return static_cast<std::uint32_t>(best);
}

// kPalette16: the terminal colour (ANSI order) that shows text colour c.
constexpr int kAnsiOfText[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

int To8Bit(std::uint8_t v) {
  return ((v & 63) << 2) | ((v & 63) >> 4);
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

Geometry CentredGeometry(int width, int height) {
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

// The UTF-8 bytes of every code page 437 glyph, looked up once.
struct GlyphTable {
  std::string_view utf8[256];
  GlyphTable() {
    for (int b = 0; b < 256; ++b) utf8[b] = Cp437ToUtf8(static_cast<std::uint8_t>(b));
    utf8[0x00] = utf8[0xFF] = " ";
  }
};
const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}

// Bytes of CSI n <final> with n left out when 1 (cursor moves, ECH).
int MoveCost(int n) {
  return n == 1 ? 3 : 3 + Digits(n);
}
// Bytes of CUP with its defaults left out.
int CupCost(int row, int column) {
  return 3 + (row > 0 ? Digits(row + 1) : 0) + (column > 0 ? 1 + Digits(column + 1) : 0);
}

// Writes escape sequences into one buffer and keeps the terminal state that
// they leave behind; trials run it on copies and keep the cheaper outcome.
class Emitter {
 public:
  Emitter(ColourMode mode, const RendererFeatures& features, const Geometry& geometry,
          std::string& out, TerminalState& term)
      : mode_(mode),
        repeat_(features.repeatCharacter),
        utf8_(features.utf8),
        g_(geometry),
        out_(out),
        t_(term) {}

  bool repeat() const { return repeat_; }
  const Geometry& geometry() const { return g_; }

  TerminalState& state() { return t_; }
  std::string& out() { return out_; }

  void Csi(int n, char final) {
    out_ += "\x1b[";
    if (n != 1) AppendInt(out_, n);
    out_.push_back(final);
  }

  // Sets the SGR colours that matter (kAnyColour leaves one as it is).
  void SetColours(std::uint32_t fg, std::uint32_t bg) {
    const bool setFg = fg != kAnyColour && fg != t_.fg;
    const bool setBg = bg != kAnyColour && bg != t_.bg;
    if (!setFg && !setBg) return;
    out_ += "\x1b[";
    if (setFg) {
      AppendColour(fg, false);
      t_.fg = fg;
    }
    if (setBg) {
      if (setFg) out_.push_back(';');
      AppendColour(bg, true);
      t_.bg = bg;
    }
    out_.push_back('m');
  }

  // Cheapest cursor move from where the cursor is (CUP when that is unknown).
  int MoveToCost(int row, int column) const { return PlanMove(row, column).cost; }
  void MoveTo(int row, int column);

  void Glyph(Cell cell) {
    if (utf8_) {
      out_ += Glyphs().utf8[GlyphOf(cell)];
    } else {
      const SevenBitGlyph g = Cp437To7Bit(GlyphOf(cell));
      const int set = g.lineDrawing ? 1 : 0;
      if (t_.lineDrawing != set && (g.ch != ' ' || t_.lineDrawing < 0)) {
        out_ += set ? "\x1b(0" : "\x1b(B";
        t_.lineDrawing = set;
      }
      out_.push_back(g.ch);
    }
    Advance(1);
  }
  // What writing the glyph costs, switching sets aside.
  int GlyphBytes(Cell cell) const {
    return utf8_ ? static_cast<int>(Glyphs().utf8[GlyphOf(cell)].size()) : 1;
  }
  // The cursor after n glyphs: autowrap is off, so it stops at the
  // terminal's last column, which may lie beyond our column 79.
  void Advance(int n) { t_.column = std::min(t_.column + n, g_.LastColumn()); }
  // The cursor after a sequence that homes it (DECSTBM).
  void Homed() {
    t_.row = -g_.top;
    t_.column = -g_.left;
  }

 private:
  int ColourCost(std::uint32_t code) const {
    switch (mode_) {
      case ColourMode::kTrueColour:
        return 5 + Digits(static_cast<int>(code >> 16)) +
               Digits(static_cast<int>((code >> 8) & 255)) + Digits(static_cast<int>(code & 255)) +
               2;
      case ColourMode::kIndexed256:
        return 5 + Digits(static_cast<int>(code));
      case ColourMode::kIndexed16:
      case ColourMode::kPalette16:
        return code < 8 ? 2 : 3;
    }
    return 0;
  }

  void AppendColour(std::uint32_t code, bool background) {
    if (code == kDefaultColour) {
      out_ += background ? "49" : "39";
      return;
    }
    switch (mode_) {
      case ColourMode::kTrueColour:
        out_ += background ? "48;2;" : "38;2;";
        AppendInt(out_, static_cast<int>(code >> 16));
        out_.push_back(';');
        AppendInt(out_, static_cast<int>((code >> 8) & 255));
        out_.push_back(';');
        AppendInt(out_, static_cast<int>(code & 255));
        break;
      case ColourMode::kIndexed256:
        out_ += background ? "48;5;" : "38;5;";
        AppendInt(out_, static_cast<int>(code));
        break;
      case ColourMode::kIndexed16:
      case ColourMode::kPalette16:
        AppendInt(out_, static_cast<int>((code < 8 ? 30 : 82) + code + (background ? 10 : 0)));
        break;
    }
  }

  enum class Vertical { kNone, kUp, kDown, kCrLf };
  enum class Horizontal { kStay, kCr, kRight, kLeft, kCrRight, kCha };
  struct MovePlan {
    int cost = 0;
    bool cup = true;
    Vertical vertical = Vertical::kNone;
    Horizontal horizontal = Horizontal::kStay;
  };

  // Picks among CUP, CR, CR LF, CUU/CUD and CUB/CUF/CR+CUF/CHA.
  MovePlan PlanMove(int row, int column) const {
    MovePlan plan;
    if (t_.row == row && t_.column == column) {
      plan.cup = false;
      return plan;
    }
    plan.cost = CupCost(row + g_.top, column + g_.left);
    if (!t_.Known()) return plan;
    // The vertical part, and the column it leaves the cursor in.
    struct Option {
      Vertical v;
      int cost;
      int fromColumn;
    } options[2] = {{Vertical::kNone, 0, t_.column}, {Vertical::kNone, 1 << 20, 0}};
    const int dy = row - t_.row;
    if (dy > 0) options[0] = {Vertical::kDown, MoveCost(dy), t_.column};
    if (dy < 0) options[0] = {Vertical::kUp, MoveCost(-dy), t_.column};
    // CR and CR LF go to the terminal's column 0, left of ours on a wider one.
    const int lineStart = -g_.left;
    if (dy == 1) options[1] = {Vertical::kCrLf, 2, lineStart};
    const int absolute = column + g_.left;  // 0-based terminal column
    for (const Option& o : options) {
      const int dx = column - o.fromColumn;
      Horizontal h = Horizontal::kStay;
      int cost = 0;
      if (dx != 0) {
        h = dx > 0 ? Horizontal::kRight : Horizontal::kLeft;
        cost = MoveCost(dx > 0 ? dx : -dx);
        if (absolute == 0) h = Horizontal::kCr, cost = 1;
        if (absolute > 0 && 1 + MoveCost(absolute) < cost) {
          h = Horizontal::kCrRight, cost = 1 + MoveCost(absolute);
        }
        if (MoveCost(absolute + 1) < cost) h = Horizontal::kCha, cost = MoveCost(absolute + 1);
      }
      if (o.cost + cost < plan.cost) plan = {o.cost + cost, false, o.v, h};
    }
    return plan;
  }

  ColourMode mode_;
  bool repeat_;
  bool utf8_;
  const Geometry& g_;
  std::string& out_;
  TerminalState& t_;
};

void Emitter::MoveTo(int row, int column) {
  const MovePlan plan = PlanMove(row, column);
  if (plan.cup) {
    const int r = row + g_.top, c = column + g_.left;
    out_ += "\x1b[";
    if (r > 0) AppendInt(out_, r + 1);
    if (c > 0) {
      out_.push_back(';');
      AppendInt(out_, c + 1);
    }
    out_.push_back('H');
  } else {
    switch (plan.vertical) {
      case Vertical::kNone:
        break;
      case Vertical::kUp:
        Csi(t_.row - row, 'A');
        break;
      case Vertical::kDown:
        Csi(row - t_.row, 'B');
        break;
      case Vertical::kCrLf:
        out_ += "\r\n";
        t_.column = -g_.left;
        break;
    }
    switch (plan.horizontal) {
      case Horizontal::kStay:
        break;
      case Horizontal::kCr:
        out_.push_back('\r');
        break;
      case Horizontal::kRight:
        Csi(column - t_.column, 'C');
        break;
      case Horizontal::kLeft:
        Csi(t_.column - column, 'D');
        break;
      case Horizontal::kCrRight:
        out_.push_back('\r');
        Csi(column + g_.left, 'C');
        break;
      case Horizontal::kCha:
        Csi(column + g_.left + 1, 'G');
        break;
    }
  }
  t_.row = row;
  t_.column = column;
}

bool IsBlankCell(Cell c) {
  return GlyphOf(c) == kBlank;
}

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
void PaintRow(Emitter& e, int row, Cell* shown, const Cell* want, const Filter& filter = {}) {
  int c = 0;
  while (true) {
    while (c < kColumns && (shown[c] == want[c] || !filter.Takes(want[c]))) ++c;
    if (c == kColumns) return;
    const Cell w = want[c];
    TerminalState& t = e.state();

    // Get to column c: a cursor move, or rewriting the cells in between when
    // they show right in the current (or the needed) colours.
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

    if (IsBlankCell(w)) {
      // A run of blanks in one background: erase it rather than write it.
      const std::uint32_t bg = BgOf(w);
      int end = c;
      while (end + 1 < kColumns && want[end + 1] == w) ++end;
      int last = end;
      while (shown[last] == want[last]) --last;
      const int count = last - c + 1;
      // EL reaches the terminal's right edge: only where that is ours.
      const bool toEnd = end == kColumns - 1 && !e.geometry().OutsideRight();
      const int eraseCost = toEnd ? 3 : MoveCost(count);
      if (eraseCost < count) {
        e.SetColours(kAnyColour, bg);
        if (toEnd) {
          e.out() += "\x1b[K";
          last = end;
        } else {
          e.Csi(count, 'X');
        }
        std::fill(shown + c, shown + last + 1, w);
        c = last + 1;
        continue;
      }
    }
    e.SetColours(FgOf(w), BgOf(w));
    e.Glyph(w);
    shown[c] = w;
    ++c;
    if (e.repeat()) {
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
  }
}

int Mismatches(const Cell* a, const Cell* b, int from, int to) {
  int n = 0;
  for (int i = from; i < to; ++i) n += a[i] != b[i];
  return n;
}

std::uint64_t RowHash(const Cell* row) {
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < kColumns; ++i) h = (h ^ row[i]) * 1099511628211ull;
  return h;
}

class TerminalRenderer final : public Renderer {
 public:
  TerminalRenderer(ColourMode mode, Output output, RendererFeatures features)
      : mode_(mode), features_(features), output_(std::move(output)) {
    // Attributes, scroll region and G0 back to the defaults; OSC 104 (or the
    // console's ESC ] R) gives the terminal its own palette back.
    restore_ = "\x1b[0m\x1b[r\x1b(B";
    if (mode_ == ColourMode::kPalette16) {
      restore_ += features_.consolePalette ? "\x1b]R" : "\x1b]104\x1b\\";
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

  std::uint32_t ColourCode(int textColour, const DacRgb& rgb) const;
  void SetPalette(const DacRgb* colours);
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

  // The last frame as given, for the unchanged-frame test.
  std::array<std::uint8_t, kCells * 2> lastCells_{};
  DacRgb lastColours_[16] = {};
  bool lastBlinkVisible_ = true;
  int lastCursorCell_ = -1;
  bool lastCursorHidden_ = false;
  bool cursorShown_ = false;
  bool cursorVisibilityKnown_ = false;

  std::uint32_t codes_[16] = {};  // output colour of each text colour
  DacRgb palette_[16] = {};       // kPalette16: what the terminal's colours are set to
  bool paletteKnown_ = false;
  std::array<Cell, kCells> desired_{};
  std::array<Cell, kCells> shown_{};
  std::array<Cell, kCells> trialShown_{};
  std::array<Cell, kCells> plainShown_{};
  std::array<Cell, kCells> groupedShown_{};
  TerminalState term_;
};

std::uint32_t TerminalRenderer::ColourCode(int textColour, const DacRgb& rgb) const {
  const int r = To8Bit(rgb.red), g = To8Bit(rgb.green), b = To8Bit(rgb.blue);
  switch (mode_) {
    case ColourMode::kTrueColour:
      return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
    case ColourMode::kIndexed256:
      return Nearest256(r, g, b);
    case ColourMode::kIndexed16:
      return Nearest16(r, g, b);
    case ColourMode::kPalette16:
      return kAnsiOfText[textColour & 15];
  }
  return 0;
}

// Redefines the terminal colours whose DAC colour changed, in one OSC 4.
void TerminalRenderer::SetPalette(const DacRgb* colours) {
  static constexpr char kHex[] = "0123456789abcdef";
  bool open = false;
  for (int c = 0; c < 16; ++c) {
    const int slot = kAnsiOfText[c];
    if (paletteKnown_ && palette_[slot] == colours[c]) continue;
    palette_[slot] = colours[c];
    const std::uint8_t parts[3] = {colours[c].red, colours[c].green, colours[c].blue};
    if (features_.consolePalette) {
      // The console's own: ESC ] P, the entry as one hex digit, rrggbb.
      out_ += "\x1b]P";
      out_.push_back(kHex[slot]);
      for (const std::uint8_t part : parts) {
        const int eight = To8Bit(part);
        out_.push_back(kHex[eight >> 4]);
        out_.push_back(kHex[eight & 15]);
      }
      continue;
    }
    out_ += open ? ";" : "\x1b]4;";
    open = true;
    AppendInt(out_, slot);
    out_ += ";rgb:";
    for (int k = 0; k < 3; ++k) {
      const int eight = To8Bit(parts[k]);
      if (k > 0) out_.push_back('/');
      out_.push_back(kHex[eight >> 4]);
      out_.push_back(kHex[eight & 15]);
    }
  }
  if (open) out_ += "\x1b\\";
  paletteKnown_ = true;
}

void TerminalRenderer::BuildDesired(const DisplayFrame& frame) {
  for (int i = 0; i < 16; ++i) codes_[i] = ColourCode(i, frame.textColours[i]);
  Cell byAttr[256][2];  // [attribute][hidden by blink] without the glyph
  for (int a = 0; a < 256; ++a) {
    byAttr[a][0] = MakeCell(1, codes_[a & 15], codes_[(a >> 4) & 7]);
    byAttr[a][1] = MakeCell(kBlank, kAnyColour, codes_[(a >> 4) & 7]);
  }
  const int hideBlinking = frame.blinkVisible ? 0 : 1;
  const std::uint32_t black = mode_ == ColourMode::kPalette16 ? codes_[0] : ColourCode(0, DacRgb{});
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
      geometry_.OutsideColumns() || !geometry_.WholeHeight() ? kDefaultColour : codes_[common];
  e.SetColours(kAnyColour, erased);
  out_ += "\x1b[2J";
  shown_.fill(MakeCell(kBlank, kAnyColour, erased));
  cursorVisibilityKnown_ = false;
}

// The shift (cells moved left > 0, right < 0, by up to 4) after which the
// row needs clearly fewer cells painted, starting at its first changed
// column; 0 when there is none.
int FindShift(const Cell* shown, const Cell* want, std::uint32_t bg, bool mayInsert, int* first) {
  int f = 0;
  while (f < kColumns && shown[f] == want[f]) ++f;
  *first = f;
  if (f == kColumns) return 0;
  const int before = Mismatches(shown, want, f, kColumns);
  if (before <= 8) return 0;
  int bestShift = 0, bestMismatches = before;
  const Cell blank = MakeCell(kBlank, kAnyColour, bg);
  for (int k = 1; k <= 4 && k < kColumns - f; ++k) {
    int left = 0, right = 0;
    for (int j = f; j < kColumns; ++j) {
      left += want[j] != (j + k < kColumns ? shown[j + k] : blank);
      right += want[j] != (j - k >= f ? shown[j - k] : blank);
    }
    if (left < bestMismatches) bestMismatches = left, bestShift = k;
    if (mayInsert && right < bestMismatches) bestMismatches = right, bestShift = -k;
  }
  return bestMismatches + 6 > before ? 0 : bestShift;
}

// DCH (shift > 0) or ICH at column `first`; the cells pulled in are blanks in
// the current background. Both reach the terminal's right edge: where cells
// lie beyond our column 80, DCH pulls in theirs, so it runs in the default
// background (they stay blank and we get default blanks), and ICH is not used
// (it would push our cells out into them).
void ApplyShift(Emitter& e, int row, Cell* shown, int first, int shift) {
  if (e.geometry().OutsideRight()) e.SetColours(kAnyColour, kDefaultColour);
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

// The row in one pass, or with its cells first moved left (DCH) or right
// (ICH) when that is cheaper: the scroller's rows move left by one a frame.
void TerminalRenderer::PaintRowWithShift(Emitter& e, int row, Cell* shown) {
  const Cell* want = &desired_[row * kColumns];
  int first = 0;
  const bool outside = geometry_.OutsideRight();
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
  Pair pairs[16];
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
    } else if (pairCount < 16) {
      pairs[pairCount++] = {fg, bg, 1};
    }
  }
  if (differing < 32 || pairCount < 2) {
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
    const bool outside = geometry_.OutsideRight();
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
        plan.score = saved - lost - 12;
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
  if (geometry_.OutsideColumns()) bestBg = kDefaultColour;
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
  if (valid_ && frame.cursorCell == lastCursorCell_ && frame.cursorHidden == lastCursorHidden_ &&
      frame.blinkVisible == lastBlinkVisible_ &&
      std::memcmp(lastColours_, frame.textColours, sizeof lastColours_) == 0 &&
      std::memcmp(lastCells_.data(), frame.cells, lastCells_.size()) == 0) {
    return;
  }
  std::memcpy(lastCells_.data(), frame.cells, lastCells_.size());
  std::memcpy(lastColours_, frame.textColours, sizeof lastColours_);
  lastBlinkVisible_ = frame.blinkVisible;
  lastCursorCell_ = frame.cursorCell;
  lastCursorHidden_ = frame.cursorHidden;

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
  return std::make_unique<TerminalRenderer>(mode, std::move(output), features);
}

}  // namespace platform
