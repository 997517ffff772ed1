// A model of an xterm-like terminal of any size, for replaying renderer output.
//
// It understands what the renderer may send (UTF-8 text, cursor moves, SGR
// colours in all four modes, erase, delete/insert character and line,
// scroll regions and scrolling, cursor visibility, OSC 4 palette, REP, the
// DEC line-drawing set in G0), with back-colour erase and autowrap off, and
// records everything else as an error so tests can fail on it. As the Linux
// console it takes only what console_codes(4) lists: its own palette
// sequences, no SU/SD, no REP, no OSC 4.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace renderer_test {

// A colour as the terminal holds it: default, an index (0-255) or direct RGB.
struct TermColour {
  enum Kind : std::uint8_t { kDefault, kIndexed, kDirect } kind = kDefault;
  std::uint32_t value = 0;  // index, or 0xRRGGBB
  bool operator==(const TermColour&) const = default;
};

struct TermCell {
  char32_t ch = U' ';
  TermColour fg, bg;
};

// What G0's DEC line-drawing set shows for ch (0x5F-0x7E; others as they are).
char32_t DecLineDrawing(char32_t ch);

class TerminalModel {
 public:
  explicit TerminalModel(int columns = 80, int rows = 25, bool linuxConsole = false);
  int columns() const { return kColumns; }
  int rows() const { return kRows; }
  bool linuxConsole() const { return linux_; }

  // Interprets bytes as the terminal would; may be called with any split.
  void Feed(std::string_view bytes);
  // Puts the terminal into an arbitrary state (random cells, colours, cursor,
  // scroll region), as after another program wrote to it.
  void Scramble(std::uint32_t seed);

  const TermCell& At(int row, int column) const { return cells_[row * kColumns + column]; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  bool cursorVisible() const { return cursorVisible_; }
  bool attributesAreDefault() const { return fg_ == TermColour{} && bg_ == TermColour{}; }
  // The RGB (0xRRGGBB) that terminal colour n (0-15) was set to with OSC 4,
  // or -1 while it is the terminal's own.
  long PaletteEntry(int n) const { return palette_[n]; }
  bool scrollRegionIsWholeScreen() const { return top_ == 0 && bottom_ == kRows - 1; }
  bool lineDrawing() const { return lineDrawing_; }
  // Bytes 0x80-0x9F that arrived outside a UTF-8 sequence: an 8-bit terminal
  // would take them as C1 controls.
  int c1Bytes() const { return c1Bytes_; }
  // Everything the model did not understand or that a renderer must not do.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  void Print(char32_t ch);
  void Control(unsigned char byte);
  void Escape(unsigned char final);
  void Csi(unsigned char final);
  void Sgr();
  void Osc();
  void LineFeed();
  void ScrollUp(int top, int bottom, int n);
  void ScrollDown(int top, int bottom, int n);
  TermCell Blank() const;
  int Param(std::size_t i, int fallback) const;
  void Error(std::string what);

  int kColumns, kRows;
  bool linux_;
  bool lineDrawing_ = false;
  int c1Bytes_ = 0;
  std::vector<TermCell> cells_;
  int row_ = 0, column_ = 0;
  bool lastColumnWritten_ = false;
  char32_t lastPrinted_ = U' ';
  bool lastWasPrint_ =
      false;  // REP may follow  // a glyph went to column 80 and the cursor has not moved
  TermColour fg_, bg_;
  int top_ = 0, bottom_ = kRows - 1;
  bool cursorVisible_ = true;

  enum class Parse {
    kGround,
    kEscape,
    kCharset,
    kCsi,
    kOsc,
    kOscEscape,
    kConsolePalette
  } parse_ = Parse::kGround;
  std::string csiParams_, oscText_;
  long palette_[16];
  std::vector<int> params_;
  char32_t utf8Value_ = 0;
  int utf8Remaining_ = 0;
  std::vector<std::string> errors_;
};

}  // namespace renderer_test
