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
#include <cstring>
#include <string>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCells = kColumns * kRows;

constexpr std::uint32_t kAnyColour = 1u << 24;  // a colour that does not show
constexpr std::uint32_t kUnknownColour = ~0u;   // SGR state not known
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kFullBlock = 0xDB;

using Cell = std::uint64_t;

constexpr Cell MakeCell(std::uint8_t glyph, std::uint32_t fg, std::uint32_t bg) {
  if (glyph == 0x00 || glyph == 0xFF) glyph = kBlank;
  if (glyph == kBlank) fg = kAnyColour;
  if (glyph == kFullBlock) bg = kAnyColour;
  return (Cell{glyph} << 50) | (Cell{fg} << 25) | Cell{bg};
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

int To8Bit(std::uint8_t v) {
  return ((v & 63) << 2) | ((v & 63) >> 4);
}

// What the terminal is known to be in, besides its cells.
struct TerminalState {
  std::uint32_t fg = kUnknownColour;
  std::uint32_t bg = kUnknownColour;
  int row = -1, column = -1;  // cursor, 0-based; -1 when unknown
};

class TerminalRenderer final : public Renderer {
 public:
  TerminalRenderer(ColourMode mode, Output output) : mode_(mode), output_(std::move(output)) {
    out_.reserve(64 * 1024);
  }

  void Present(const DisplayFrame& frame) override;
  void Invalidate() override { valid_ = false; }
  std::string_view RestoreSequence() const override { return "\x1b[0m\x1b[r"; }

 private:
  std::uint32_t ColourCode(const DacRgb& rgb) const;
  void BuildDesired(const DisplayFrame& frame);
  void Clear();
  void PaintRow(int row);
  void MoveTo(int row, int column);
  void SetColours(std::uint32_t fg, std::uint32_t bg);
  void AppendColour(std::uint32_t code, bool background);

  ColourMode mode_;
  Output output_;
  std::string out_;
  bool valid_ = false;

  // The last frame as given, for the unchanged-frame test.
  std::array<std::uint8_t, kCells * 2> lastCells_{};
  DacRgb lastColours_[16] = {};
  bool lastBlinkVisible_ = true;
  int lastCursorCell_ = -1;
  bool cursorShown_ = false;
  bool cursorVisibilityKnown_ = false;

  std::uint32_t codes_[16] = {};  // output colour of each text colour
  std::array<Cell, kCells> desired_{};
  std::array<Cell, kCells> shown_{};
  TerminalState term_;
};

std::uint32_t TerminalRenderer::ColourCode(const DacRgb& rgb) const {
  const int r = To8Bit(rgb.red), g = To8Bit(rgb.green), b = To8Bit(rgb.blue);
  switch (mode_) {
    case ColourMode::kTrueColour:
      return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
    case ColourMode::kIndexed256:
      return Nearest256(r, g, b);
    case ColourMode::kIndexed16:
      return Nearest16(r, g, b);
  }
  return 0;
}

void TerminalRenderer::BuildDesired(const DisplayFrame& frame) {
  for (int i = 0; i < 16; ++i) codes_[i] = ColourCode(frame.textColours[i]);
  for (int i = 0; i < kCells; ++i) {
    std::uint8_t glyph = frame.cells[2 * i];
    const std::uint8_t attr = frame.cells[2 * i + 1];
    if ((attr & 0x80) && !frame.blinkVisible) glyph = kBlank;
    desired_[i] = MakeCell(glyph, codes_[attr & 15], codes_[(attr >> 4) & 7]);
  }
}

void TerminalRenderer::AppendColour(std::uint32_t code, bool background) {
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
      AppendInt(out_, static_cast<int>((code < 8 ? 30 : 82) + code + (background ? 10 : 0)));
      break;
  }
}

// Sets the SGR colours that matter (kAnyColour leaves one as it is).
void TerminalRenderer::SetColours(std::uint32_t fg, std::uint32_t bg) {
  const bool setFg = fg != kAnyColour && fg != term_.fg;
  const bool setBg = bg != kAnyColour && bg != term_.bg;
  if (!setFg && !setBg) return;
  out_ += "\x1b[";
  if (setFg) {
    AppendColour(fg, false);
    term_.fg = fg;
  }
  if (setBg) {
    if (setFg) out_.push_back(';');
    AppendColour(bg, true);
    term_.bg = bg;
  }
  out_.push_back('m');
}

void TerminalRenderer::MoveTo(int row, int column) {
  if (term_.row == row && term_.column == column) return;
  // Absolute: CSI row;col H with defaults left out.
  const int cupCost =
      3 + (row > 0 ? Digits(row + 1) : 0) + (column > 0 ? 1 + Digits(column + 1) : 0);
  if (term_.row == row && term_.column >= 0) {
    const int dx = column - term_.column;
    const int n = dx > 0 ? dx : -dx;
    const int relCost = n == 1 ? 3 : 3 + Digits(n);
    if (column == 0) {
      out_.push_back('\r');
    } else if (relCost <= cupCost) {
      out_ += "\x1b[";
      if (n > 1) AppendInt(out_, n);
      out_.push_back(dx > 0 ? 'C' : 'D');
    } else {
      goto absolute;
    }
    term_.column = column;
    return;
  }
  if (term_.row >= 0 && term_.column >= 0 && row == term_.row + 1 && column == 0) {
    out_ += "\r\n";
    term_.row = row;
    term_.column = column;
    return;
  }
absolute:
  out_ += "\x1b[";
  if (row > 0) AppendInt(out_, row + 1);
  if (column > 0) {
    out_.push_back(';');
    AppendInt(out_, column + 1);
  }
  out_.push_back('H');
  term_.row = row;
  term_.column = column;
}

void TerminalRenderer::PaintRow(int row) {
  Cell* shown = &shown_[row * kColumns];
  const Cell* want = &desired_[row * kColumns];
  for (int c = 0; c < kColumns; ++c) {
    if (shown[c] == want[c]) continue;
    MoveTo(row, c);
    SetColours(FgOf(want[c]), BgOf(want[c]));
    out_ += Cp437ToUtf8(GlyphOf(want[c]));
    shown[c] = want[c];
    term_.column = std::min(c + 1, kColumns - 1);
  }
}

// Puts the terminal into a known state: attributes set, screen erased with the
// background most cells want.
void TerminalRenderer::Clear() {
  std::uint32_t counts[16] = {};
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
  out_ += "\x1b[0m\x1b[r";
  term_.row = 0;
  term_.column = 0;
  SetColours(kAnyColour, codes_[common]);
  out_ += "\x1b[2J";
  shown_.fill(MakeCell(kBlank, kAnyColour, codes_[common]));
  cursorVisibilityKnown_ = false;
}

void TerminalRenderer::Present(const DisplayFrame& frame) {
  const bool sameColours = std::memcmp(lastColours_, frame.textColours, sizeof lastColours_) == 0;
  if (valid_ && sameColours && frame.cursorCell == lastCursorCell_ &&
      frame.cursorHidden != cursorShown_ && frame.blinkVisible == lastBlinkVisible_ &&
      std::memcmp(lastCells_.data(), frame.cells, lastCells_.size()) == 0) {
    return;
  }
  std::memcpy(lastCells_.data(), frame.cells, lastCells_.size());
  std::memcpy(lastColours_, frame.textColours, sizeof lastColours_);
  lastBlinkVisible_ = frame.blinkVisible;
  lastCursorCell_ = frame.cursorCell;

  out_.clear();
  BuildDesired(frame);
  if (!valid_) {
    Clear();
    valid_ = true;
  }
  for (int row = 0; row < kRows; ++row) PaintRow(row);

  const int cursor = std::clamp(frame.cursorCell, 0, kCells - 1);
  if (!frame.cursorHidden) MoveTo(cursor / kColumns, cursor % kColumns);
  if (!cursorVisibilityKnown_ || cursorShown_ == frame.cursorHidden) {
    out_ += frame.cursorHidden ? "\x1b[?25l" : "\x1b[?25h";
    cursorShown_ = !frame.cursorHidden;
    cursorVisibilityKnown_ = true;
  }
  if (!out_.empty()) output_(out_);
}

}  // namespace

std::unique_ptr<Renderer> MakeRenderer(ColourMode mode, Renderer::Output output) {
  return std::make_unique<TerminalRenderer>(mode, std::move(output));
}

}  // namespace platform
