// The escape writer and its move planner.
#include "hosts/terminal/escape_writer.h"

#include "machine/cp437.h"

namespace hosts::terminal {

// Digits come out lowest first, so 120 is buffered as "021" and copied out backwards. The do-while
// gives 0 its one digit; n must not be negative.
void AppendInt(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out.push_back(buf[--len]);
}

GlyphTable::GlyphTable() {
  for (int b = 0; b < 256; ++b) utf8[b] = machine::Cp437ToUtf8(static_cast<std::uint8_t>(b));
  // Both codes show as blanks, and a one-byte space keeps NUL out of the output.
  utf8[0x00] = utf8[0xFF] = " ";
}

const GlyphTable& Glyphs() {
  static const GlyphTable table;
  return table;
}

void Emitter::MoveTo(int row, int column) {
  const MovePlan plan = PlanMove(row, column);
  if (plan.cup) {
    const int r = row + g_.top, c = column + g_.left;
    out_ += "\x1b[";
    // CUP's parameters default to 1, so the first row and column are left out: terminal row 0,
    // column 4 becomes ESC [ ; 5 H.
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
        // CR LF ends in the terminal's column 0, which is -left in our columns. The horizontal
        // step below counts from there, so t_ must be updated first.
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

}  // namespace hosts::terminal
