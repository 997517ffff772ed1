// Turns the emulated 80x25 text screen into terminal output.
//
// Pure: bytes go out through one function, nothing is read, so tests and
// benchmarks capture the output in memory, count it and replay it on a
// terminal model. The renderer remembers what the terminal shows and sends
// only what changed since the last frame, with as few bytes as it can.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "hosts/terminal/colour_modes.h"
#include "hosts/terminal/user_palette.h"
#include "machine/vga_dac.h"

namespace hosts::terminal {

// One frame of the emulated display, as it stands at a yield point.
struct DisplayFrame {
  const std::uint8_t* cells = nullptr;   // 4,000 bytes: character, attribute
  machine::DacRgb textColours[16] = {};  // what text colours 0-15 show now
  int cursorCell = 0;                    // row * 80 + column, 0-based
  bool cursorHidden = false;
  bool blinkVisible = true;  // phase of the blink: blinking characters shown or not
};

class Renderer {
 public:
  using Output = std::function<void(std::string_view bytes)>;
  virtual ~Renderer() = default;

  // Brings the terminal from what it showed last to `frame`.
  virtual void Present(const DisplayFrame& frame) = 0;
  // Forget what the terminal shows: the next Present repaints everything
  // (after a resize, a resume, or when the terminal was cleared).
  virtual void Invalidate() = 0;
  // The terminal's size: the 80x25 screen is drawn centred in it and nothing
  // outside it is ever changed. Also invalidates. Until told, 80x25.
  virtual void Resize(int columns, int rows) = 0;
  // Bytes that put the terminal's own state back as the renderer found it
  // (attributes reset, any palette it changed put back: the user's colours
  // as the terminal told them, else reset); sent on every way out.
  virtual std::string_view RestoreSequence() const = 0;
};

// Terminal features beyond the ones every xterm-like terminal has; the host
// turns one on when it knows the terminal has it.
struct RendererFeatures {
  bool repeatCharacter = false;  // REP, CSI n b (terminfo "rep"): repeat the last glyph
  // REP of a glyph beyond ASCII too; tmux 3.3 repeats only ASCII (it ignores
  // REP after a UTF-8 glyph, leaving the cells as they were).
  bool repeatBeyondAscii = true;
  // Erases (ED, EL, ECH, and what DCH, ICH, SU and SD pull in) fill in the
  // current background. GNU screen's are in the default one (bce off): there
  // every coloured cell is written, and only default-coloured ones erased.
  bool backColourErase = true;
  // One OSC 4 per palette entry: st takes only the first of a list.
  bool oneEntryPerOsc4 = false;
  // SU/SD (CSI n S / T); without them (the Linux console) a block of rows
  // moves with DL/IL inside the scroll region.
  bool scrollUpDown = true;
  // kPalette16 through the Linux console's own sequences (ESC ] P n rrggbb,
  // reset with ESC ] R) instead of OSC 4 / OSC 104.
  bool consolePalette = false;
  // UTF-8 glyphs; else the 7-bit forms (hosts/terminal/charset.h), the
  // box characters from the DEC line-drawing set.
  bool utf8 = true;
};

std::unique_ptr<Renderer> MakeRenderer(ColourMode mode, Renderer::Output output);
std::unique_ptr<Renderer> MakeRenderer(ColourMode mode, Renderer::Output output,
                                       RendererFeatures features);
// The same, with the user's palette as the terminal told it at the start:
// what kPalette16 puts back.
std::unique_ptr<Renderer> MakeRenderer(ColourMode mode, Renderer::Output output,
                                       RendererFeatures features, const UserPalette& user);

}  // namespace hosts::terminal
