// The terminal model: a small VT parser and an 80x25 cell grid.
#include "tests/hosts/terminal/terminal_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace renderer_test {

// The grid is one row-major vector, so the cell at row r, column c is r * columns + c. A palette
// entry of -1 means that no colour has been set; the OSC reset paths restore the same value.
TerminalModel::TerminalModel(int columns, int rows, bool linuxConsole)
    : kColumns(columns), kRows(rows), linux_(linuxConsole), cells_(rows * columns) {
  std::fill(palette_, palette_ + 16, -1);
}

// Keeps the first 20 messages and drops the rest, so a long broken stream cannot grow the list
// without bound. Parsing goes on after an error.
void TerminalModel::Error(std::string what) {
  if (errors_.size() < 20) errors_.push_back(std::move(what));
}

// Erased and scrolled-in cells take the current SGR colours, not the default ones, so the colours
// in force at the moment of an erase show up in the grid.
TermCell TerminalModel::Blank() const {
  TermCell cell;
  cell.fg = fg_;
  cell.bg = bg_;  // back-colour erase
  return cell;
}

// Puts the model into an arbitrary but repeatable state: the same seed gives the same draws in the
// same order, so adding or moving a random() call changes everything drawn after it.
void TerminalModel::Scramble(std::uint32_t seed) {
  std::mt19937 random(seed);
  for (TermCell& cell : cells_) {
    // Gives printable ASCII from 0x21 to 0x7A, so no scrambled cell holds a space.
    cell.ch = U'!' + random() % 90;
    cell.fg = {TermColour::kDirect, static_cast<std::uint32_t>(random() & 0xFFFFFF)};
    cell.bg = {TermColour::kIndexed, static_cast<std::uint32_t>(random() % 256)};
  }
  row_ = static_cast<int>(random() % kRows);
  column_ = static_cast<int>(random() % kColumns);
  fg_ = {TermColour::kIndexed, 3};
  bg_ = {TermColour::kDirect, 0x123456};
  // The region is zero-based and inclusive, so these two values need a grid of at least 12 rows.
  top_ = 4;
  bottom_ = 11;
  cursorVisible_ = random() % 2 != 0;
  lastColumnWritten_ = false;
  for (long& entry : palette_) entry = static_cast<long>(random() & 0xFFFFFF);
}

// Parser state lives in members, so a sequence may be split anywhere between two calls. Each byte
// either extends a pending UTF-8 character or goes through the switch on parse_.
void TerminalModel::Feed(std::string_view bytes) {
  for (const char signedByte : bytes) {
    const auto byte = static_cast<unsigned char>(signedByte);
    if (utf8Remaining_ > 0) {
      // A byte that does not continue the character is reported, then falls through to the switch
      // and is handled in its own right, so an ESC that cuts a character short still starts its
      // sequence.
      if ((byte & 0xC0) != 0x80) {
        Error("broken UTF-8 sequence");
        utf8Remaining_ = 0;
      } else {
        // Each continuation byte adds six bits. E2 94 80 starts as 0x2, becomes 0x94, then 0x2500,
        // and is printed when the count reaches zero.
        utf8Value_ = (utf8Value_ << 6) | (byte & 0x3F);
        if (--utf8Remaining_ == 0) Print(utf8Value_);
        continue;
      }
    }
    switch (parse_) {
      case Parse::kGround:
        if (byte == 0x1B) {
          parse_ = Parse::kEscape;
        } else if (byte < 0x20 || byte == 0x7F) {
          Control(byte);
        } else if (byte < 0x80) {
          Print(byte);
        } else if ((byte & 0xE0) == 0xC0) {
          utf8Value_ = byte & 0x1F, utf8Remaining_ = 1;
        } else if ((byte & 0xF0) == 0xE0) {
          utf8Value_ = byte & 0x0F, utf8Remaining_ = 2;
        } else if ((byte & 0xF8) == 0xF0) {
          utf8Value_ = byte & 0x07, utf8Remaining_ = 3;
        } else if (byte >= 0x80 && byte <= 0x9F) {
          // Only reached when no character is pending, since the same values are valid as
          // continuation bytes. They are counted apart from other stray bytes.
          ++c1Bytes_;
          Error("C1 byte");
        } else {
          Error("stray UTF-8 byte");
        }
        break;
      case Parse::kEscape:
        if (byte == '[') {
          parse_ = Parse::kCsi;
          csiParams_.clear();
        } else if (byte == ']') {
          parse_ = Parse::kOsc;
          // Must be empty here, because the kOsc state uses emptiness to recognise the first byte
          // after ESC ].
          oscText_.clear();
        } else if (byte == '(') {
          parse_ = Parse::kCharset;
        } else {
          parse_ = Parse::kGround;
          Escape(byte);
        }
        break;
      case Parse::kCharset:
        parse_ = Parse::kGround;
        if (byte == '0' || byte == 'B') {
          lineDrawing_ = byte == '0';
        } else {
          Error("unknown G0 character set");
        }
        break;
      case Parse::kConsolePalette:
        if (!std::isxdigit(byte)) {
          parse_ = Parse::kGround;
          Error("bad ESC ] P");
          break;
        }
        oscText_.push_back(static_cast<char>(byte));
        // One hex digit of index and six of colour, with no terminator: 3AA5500 sets entry 3 to
        // 0xAA5500. A single hex digit cannot exceed 15, so the index stays inside the palette.
        if (oscText_.size() == 7) {
          parse_ = Parse::kGround;
          const long value = std::strtol(oscText_.c_str() + 1, nullptr, 16);
          palette_[std::strtol(oscText_.substr(0, 1).c_str(), nullptr, 16)] = value;
        }
        break;
      case Parse::kCsi:
        if (byte >= 0x30 && byte <= 0x3F) {
          csiParams_.push_back(static_cast<char>(byte));
        } else if (byte >= 0x40 && byte <= 0x7E) {
          parse_ = Parse::kGround;
          Csi(byte);
        } else {
          parse_ = Parse::kGround;
          Error("control or intermediate byte inside CSI");
        }
        break;
      case Parse::kOsc:
        // On the Linux console P and R act at once as the first byte after ESC ]. Later in the
        // text they are ordinary characters.
        if (linux_ && oscText_.empty() && byte == 'P') {
          parse_ = Parse::kConsolePalette;
          break;
        }
        if (linux_ && oscText_.empty() && byte == 'R') {
          parse_ = Parse::kGround;
          std::fill(palette_, palette_ + 16, -1);
          break;
        }
        if (byte == 0x07) {
          parse_ = Parse::kGround;
          Osc();
        } else if (byte == 0x1B) {
          // An ESC may begin the two-byte terminator ESC \, so the decision waits for the next
          // byte.
          parse_ = Parse::kOscEscape;
        } else if (byte < 0x20) {
          parse_ = Parse::kGround;
          Error("control byte inside OSC");
        } else {
          oscText_.push_back(static_cast<char>(byte));
        }
        break;
      case Parse::kOscEscape:
        parse_ = Parse::kGround;
        if (byte == '\\') {
          Osc();
        } else {
          Error("OSC not ended by ST");
        }
        break;
    }
  }
}

// The DEC special graphics that G0 shows for 0x5F-0x7E in line drawing.
char32_t DecLineDrawing(char32_t ch) {
  // Indexed from 0x5F, 32 entries in all. For example q is 0x71, index 18, which gives U+2500, the
  // horizontal line.
  static constexpr char32_t kGlyphs[] =
      U" \u25C6\u2592\u2409\u240C\u240D\u240A\u00B0\u00B1\u2424\u240B\u2518\u2510\u250C\u2514\u253C"
      U"\u23BA\u23BB\u2500\u23BC\u23BD\u251C\u2524\u2534\u252C\u2502\u2264\u2265\u03C0\u2260\u00A3"
      U"\u00B7";
  return ch >= 0x5F && ch <= 0x7E ? kGlyphs[ch - 0x5F] : ch;
}

// Autowrap is modelled as off. On 80 columns the glyph in column 79 leaves the cursor there and
// sets lastColumnWritten_; another glyph before a control, escape or CSI clears the flag is
// reported and overwrites that cell.
void TerminalModel::Print(char32_t ch) {
  if (lastColumnWritten_) Error("glyph written past the last column");
  if (lineDrawing_) ch = DecLineDrawing(ch);
  // Stored after the line-drawing mapping. No mapped glyph lies in 0x5F-0x7E, so mapping it again
  // when REP reprints it changes nothing.
  lastPrinted_ = ch;
  lastWasPrint_ = true;
  TermCell& cell = cells_[row_ * kColumns + column_];
  cell.ch = ch;
  cell.fg = fg_;
  cell.bg = bg_;
  if (column_ < kColumns - 1) {
    ++column_;
  } else {
    lastColumnWritten_ = true;  // autowrap off: the cursor stays
  }
}

void TerminalModel::Control(unsigned char byte) {
  lastWasPrint_ = false;
  switch (byte) {
    case '\r':
      column_ = 0;
      break;
    case '\n':
      LineFeed();
      break;
    case '\b':
      column_ = std::max(0, column_ - 1);
      break;
    default:
      Error("C0 control 0x" + std::to_string(byte) + " reached the terminal");
      return;
  }
  lastColumnWritten_ = false;
}

// Leaves the column alone. Scrolling happens only on the region's bottom row; a cursor below the
// region moves down and stops at the last row.
void TerminalModel::LineFeed() {
  if (row_ == bottom_) {
    ScrollUp(top_, bottom_, 1);
  } else if (row_ < kRows - 1) {
    ++row_;
  }
}

void TerminalModel::Escape(unsigned char final) {
  lastWasPrint_ = false;
  lastColumnWritten_ = false;
  switch (final) {
    case 'D':  // IND
      LineFeed();
      break;
    case 'M':  // RI
      // The mirror of LineFeed: scrolls only on the region's top row, and a cursor above the
      // region stops at row 0.
      if (row_ == top_) {
        ScrollDown(top_, bottom_, 1);
      } else if (row_ > 0) {
        --row_;
      }
      break;
    default:
      Error(std::string("unknown escape ESC ") + static_cast<char>(final));
  }
}

// A missing parameter and an explicit 0 both give the fallback, so CSI H, CSI 0H and CSI 1H agree.
int TerminalModel::Param(std::size_t i, int fallback) const {
  return i < params_.size() && params_[i] > 0 ? params_[i] : fallback;
}

// Rows are filled from the top, so each source row is read before it is overwritten. With region 4
// to 11 and n = 3, row 4 takes row 7, row 8 takes row 11, and rows 9 to 11 become blank.
void TerminalModel::ScrollUp(int top, int bottom, int n) {
  // Bounding n by the region height also keeps r + n from overflowing on a huge count.
  n = std::min(n, bottom - top + 1);
  for (int r = top; r <= bottom; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      cells_[r * kColumns + c] = r + n <= bottom ? cells_[(r + n) * kColumns + c] : Blank();
    }
  }
}

void TerminalModel::ScrollDown(int top, int bottom, int n) {
  n = std::min(n, bottom - top + 1);
  // Runs from the bottom so that sources, which lie above, are still intact. With region 4 to 11
  // and n = 3, row 11 takes row 8 and rows 4 to 6 become blank.
  for (int r = bottom; r >= top; --r) {
    for (int c = 0; c < kColumns; ++c) {
      cells_[r * kColumns + c] = r - n >= top ? cells_[(r - n) * kColumns + c] : Blank();
    }
  }
}

void TerminalModel::Csi(unsigned char final) {
  if (linux_ && (final == 'b' || final == 'S' || final == 'T')) {
    Error(std::string("the Linux console has no CSI ") + static_cast<char>(final));
    return;
  }
  // Handled before the two flags are cleared below: REP depends on lastWasPrint_, and repeats that
  // run past the last column must still be reported by Print.
  if (final == 'b') {  // REP: the glyph just printed, n more times
    const int count = std::max(1, std::atoi(csiParams_.c_str()));
    if (!lastWasPrint_ || csiParams_.find_first_not_of("0123456789") != std::string::npos) {
      Error("REP not right after a glyph");
      return;
    }
    for (int i = 0; i < count; ++i) Print(lastPrinted_);
    return;
  }
  lastWasPrint_ = false;
  lastColumnWritten_ = false;
  bool privateMode = false;
  std::string_view text = csiParams_;
  if (!text.empty() && text[0] == '?') {
    privateMode = true;
    text.remove_prefix(1);
  }
  params_.clear();
  // There is always at least one parameter, and an empty one counts as 0: "5;;7" gives 5, 0, 7 and
  // an empty string gives a single 0.
  params_.push_back(0);
  for (const char ch : text) {
    if (ch == ';') {
      params_.push_back(0);
    } else if (ch >= '0' && ch <= '9') {
      params_.back() = params_.back() * 10 + (ch - '0');
    } else {
      // Parameters are parsed in full before the final byte acts, so a malformed sequence changes
      // neither cells nor cursor position.
      Error("unexpected parameter byte in CSI " + csiParams_ + static_cast<char>(final));
      return;
    }
  }
  const std::string name = "CSI " + csiParams_ + static_cast<char>(final);
  if (privateMode) {
    if (params_.size() == 1 && params_[0] == 25 && (final == 'h' || final == 'l')) {
      cursorVisible_ = final == 'h';
    } else {
      Error("unknown private mode " + name);
    }
    return;
  }
  const int n = Param(0, 1);
  // Taken before the switch, so it is good only for cases that leave row_ where it is.
  TermCell* line = &cells_[row_ * kColumns];
  switch (final) {
    case 'H':
    case 'f':
      // Parameters count from 1 and the grid from 0: CSI 5;10H goes to row 4, column 9. Positions
      // past the edge are clamped to it.
      row_ = std::min(Param(0, 1), kRows) - 1;
      column_ = std::min(Param(1, 1), kColumns) - 1;
      break;
    case 'A':
      // The region's margin stops the cursor unless it starts outside. With top_ at 4, moving up 5
      // from row 6 ends on row 4, but from row 2 it ends on row 0.
      row_ = std::max(row_ < top_ ? 0 : top_, row_ - n);
      break;
    case 'B':
      row_ = std::min(row_ > bottom_ ? kRows - 1 : bottom_, row_ + n);
      break;
    case 'C':
      column_ = std::min(kColumns - 1, column_ + n);
      break;
    case 'D':
      column_ = std::max(0, column_ - n);
      break;
    case 'G':
      column_ = std::min(n, kColumns) - 1;
      break;
    case 'd':
      row_ = std::min(n, kRows) - 1;
      break;
    case 'm':
      Sgr();
      break;
    case 'X':
      for (int c = column_; c < std::min(kColumns, column_ + n); ++c) line[c] = Blank();
      break;
    case 'K': {
      // The fallback is 0 here, not 1 as in n, because mode 0 is a mode of its own: cursor to end
      // of line. Mode 1 runs from the start through the cursor's cell, and mode 2 takes the whole
      // line.
      const int mode = Param(0, 0);
      const int from = mode == 0 ? column_ : 0;
      const int to = mode == 1 ? column_ : kColumns - 1;
      if (mode > 2) Error("bad EL " + name);
      for (int c = from; c <= to; ++c) line[c] = Blank();
      break;
    }
    case 'J': {
      const int mode = Param(0, 0);
      // Row-major order lets one index range cover part of a line plus whole lines. On 80x25 with
      // the cursor at row 2, column 5, mode 0 clears 165 to 1999 and mode 1 clears 0 to 165.
      const int here = row_ * kColumns + column_;
      const int from = mode == 0 ? here : 0;
      const int to = mode == 1 ? here : kRows * kColumns - 1;
      if (mode > 2) Error("bad ED " + name);
      for (int i = from; i <= to; ++i) cells_[i] = Blank();
      break;
    }
    case 'P': {
      // Deletes cells and pulls the rest of the line left. At column 70 of 80 with n = 4, cells 74
      // to 79 move to 70 to 75, and 76 to 79 become blank.
      const int count = std::min(n, kColumns - column_);
      std::copy(line + column_ + count, line + kColumns, line + column_);
      std::fill(line + kColumns - count, line + kColumns, Blank());
      break;
    }
    case '@': {
      const int count = std::min(n, kColumns - column_);
      // The ranges overlap and the cells move right, so the copy must run from the end; a forward
      // copy would overwrite cells not yet read.
      std::copy_backward(line + column_, line + kColumns - count, line + kColumns);
      std::fill(line + column_, line + column_ + count, Blank());
      break;
    }
    case 'r': {
      const int top = Param(0, 1) - 1;
      const int bottom = std::min(Param(1, kRows), kRows) - 1;
      // CSI 5;12r gives rows 4 to 11, and no parameters give the full screen. A region of fewer
      // than two rows is ignored and leaves the cursor where it was; an accepted one homes it.
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
        row_ = 0;
        column_ = 0;
      }
      break;
    }
    case 'S':
      ScrollUp(top_, bottom_, n);
      break;
    case 'M':  // DL: in the region, from the cursor's line
      // Using the cursor's row as the top of the scrolled range leaves the region's rows above it
      // untouched.
      if (row_ >= top_ && row_ <= bottom_) ScrollUp(row_, bottom_, n);
      column_ = 0;
      break;
    case 'L':  // IL
      if (row_ >= top_ && row_ <= bottom_) ScrollDown(row_, bottom_, n);
      column_ = 0;
      break;
    case 'T':
      ScrollDown(top_, bottom_, n);
      break;
    default:
      Error("unknown sequence " + name);
  }
}

// OSC 4 (set colours: 4;n;rgb:rr/gg/bb;...) and OSC 104 (reset them all).
void TerminalModel::Osc() {
  lastWasPrint_ = false;
  std::vector<std::string> fields(1);
  for (const char ch : oscText_) {
    if (ch == ';') {
      fields.emplace_back();
    } else {
      fields.back().push_back(ch);
    }
  }
  // The console's own palette forms, P and R, are consumed in Feed and never get here.
  if (linux_) {
    Error("the Linux console takes no OSC " + oscText_);
    return;
  }
  if (fields[0] == "104" && fields.size() == 1) {
    std::fill(palette_, palette_ + 16, -1);
    return;
  }
  if (fields[0] == "104") {  // 104;n[;n...]: those entries reset
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const int n = std::atoi(fields[i].c_str());
      if (n < 0 || n > 15) {
        Error("bad OSC 104 entry " + fields[i]);
        return;
      }
      palette_[n] = -1;
    }
    return;
  }
  // The leading 4 plus index and colour pairs always makes an odd number of fields.
  if (fields[0] != "4" || fields.size() % 2 != 1) {
    Error("unknown OSC " + oscText_);
    return;
  }
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
    const int n = std::atoi(fields[i].c_str());
    const std::string& spec = fields[i + 1];
    unsigned r = 0, g = 0, b = 0;
    // Two hex digits a part (the renderer's), or four (the user's colours put back).
    const bool eight =
        spec.size() == 12 && std::sscanf(spec.c_str(), "rgb:%2x/%2x/%2x", &r, &g, &b) == 3;
    const bool sixteen = !eight && spec.size() == 18 &&
                         std::sscanf(spec.c_str(), "rgb:%4x/%4x/%4x", &r, &g, &b) == 3;
    if (n < 0 || n > 15 || (!eight && !sixteen)) {
      Error("bad OSC 4 entry " + fields[i] + ";" + spec);
      // Pairs before the bad one have already been stored and stay in effect.
      return;
    }
    // Keeps the high byte of each part: rgb:ffff/8080/0000 is stored as 0xFF8000.
    if (sixteen) r >>= 8, g >>= 8, b >>= 8;
    palette_[n] = static_cast<long>((r << 16) | (g << 8) | b);
  }
}

// Applies parameters left to right, so later ones win. A bare CSI m arrives as a single 0 and
// resets both colours.
void TerminalModel::Sgr() {
  for (std::size_t i = 0; i < params_.size(); ++i) {
    const int p = params_[i];
    if (p == 0) {
      fg_ = bg_ = {};
    } else if (p >= 30 && p <= 37) {
      fg_ = {TermColour::kIndexed, static_cast<std::uint32_t>(p - 30)};
    } else if (p >= 90 && p <= 97) {
      // Bright colours follow the first eight: 90 becomes index 8 and 97 becomes 15. The
      // background does the same from 100 to 107.
      fg_ = {TermColour::kIndexed, static_cast<std::uint32_t>(p - 82)};
    } else if (p >= 40 && p <= 47) {
      bg_ = {TermColour::kIndexed, static_cast<std::uint32_t>(p - 40)};
    } else if (p >= 100 && p <= 107) {
      bg_ = {TermColour::kIndexed, static_cast<std::uint32_t>(p - 92)};
    } else if (p == 39) {
      fg_ = {};
    } else if (p == 49) {
      bg_ = {};
    } else if ((p == 38 || p == 48) && i + 1 < params_.size()) {
      TermColour colour;
      if (params_[i + 1] == 5 && i + 2 < params_.size() && params_[i + 2] < 256) {
        colour = {TermColour::kIndexed, static_cast<std::uint32_t>(params_[i + 2])};
        // Skips the arguments just used, the loop's own increment passing the 38 or 48; otherwise
        // they would be read as SGR codes. 38;2;18;52;86 yields direct colour 0x123456.
        i += 2;
      } else if (params_[i + 1] == 2 && i + 4 < params_.size() && params_[i + 2] < 256 &&
                 params_[i + 3] < 256 && params_[i + 4] < 256) {
        colour = {TermColour::kDirect,
                  static_cast<std::uint32_t>((params_[i + 2] << 16) | (params_[i + 3] << 8) |
                                             params_[i + 4])};
        i += 4;
      } else {
        Error("bad extended colour in SGR");
        // Without a valid form there is no telling where the next code starts, so the rest is
        // dropped. Codes already applied stay.
        return;
      }
      (p == 38 ? fg_ : bg_) = colour;
    } else {
      Error("unknown SGR " + std::to_string(p));
    }
  }
}

}  // namespace renderer_test
