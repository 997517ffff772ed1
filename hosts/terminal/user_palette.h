// The user's own 16 terminal colours: asked at the start (OSC 4 ; n ; ?),
// and the bytes that put them back on every way out.
//
// The answers are parsed into numbers and written anew; no byte of an answer
// is ever sent back to the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hosts::terminal {

// One colour as the terminal said it, each part scaled to 16 bits.
struct TerminalRgb {
  std::uint16_t red = 0, green = 0, blue = 0;
  bool operator==(const TerminalRgb& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
};

// The entries that answered (the others: nothing came).
struct UserPalette {
  std::array<std::optional<TerminalRgb>, 16> entries{};
  int Answered() const;
};

// The questions for the 16 entries, one OSC 4 each (st reads only the
// first of a list), ended by BEL, which every terminal that reads OSC ends
// on.
std::string_view PaletteQuestions();

// An OSC string's payload (between ESC ] and its end) as an answer to those
// questions: "4;n;rgb:r/g/b" with 1 to 4 hex digits a part, n 0-15.
// Anything else is no answer.
struct PaletteAnswer {
  int entry = 0;
  TerminalRgb rgb;
};
std::optional<PaletteAnswer> ParsePaletteAnswer(std::string_view payload);

// What gives the terminal its 16 colours back after they were changed: each
// answered entry set to its answer (OSC 4, one entry a sequence, 16 bits a
// part); each entry that did not answer reset with OSC 104 ; n, and, when
// none answered, then a bare OSC 104 for terminals that take only that.
std::string PaletteRestore(const UserPalette& palette);

}  // namespace hosts::terminal
