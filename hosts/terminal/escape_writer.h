// The escape writer: escape sequences into one buffer, with the terminal
// state they leave behind, and the planner of the cheapest cursor move.
#pragma once

#include <string>
#include <string_view>

#include "hosts/terminal/charset.h"
#include "hosts/terminal/render_cells.h"
#include "hosts/terminal/renderer.h"

namespace hosts::terminal {

inline int Digits(int n) {
  return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

void AppendInt(std::string& out, int n);

// The UTF-8 bytes of every code page 437 glyph, looked up once.
struct GlyphTable {
  std::string_view utf8[256];
  GlyphTable();
};
const GlyphTable& Glyphs();

// Bytes of CSI n <final> with n left out when 1 (cursor moves, ECH).
inline int MoveCost(int n) {
  return n == 1 ? 3 : 3 + Digits(n);
}
// Bytes of CUP with its defaults left out.
inline int CupCost(int row, int column) {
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
        repeatBeyondAscii_(features.repeatBeyondAscii),
        bce_(features.backColourErase),
        utf8_(features.utf8),
        g_(geometry),
        out_(out),
        t_(term) {}

  bool repeat() const { return repeat_; }
  bool bce() const { return bce_; }
  // Whether REP may repeat this cell's glyph.
  bool MayRepeat(Cell c) const { return repeat_ && (repeatBeyondAscii_ || GlyphBytes(c) == 1); }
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
  bool repeatBeyondAscii_;
  bool bce_;
  bool utf8_;
  const Geometry& g_;
  std::string& out_;
  TerminalState& t_;
};

}  // namespace hosts::terminal
