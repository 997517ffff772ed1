// The user's terminal colours: the questions, their answers, the restore.
#include "hosts/terminal/user_palette.h"

namespace hosts::terminal {
namespace {

// Turns a terminal's colour replies into 16-bit numbers, and such numbers into the sequences that
// restore the palette. The payload of each reply goes through ParsePaletteAnswer, which has Part
// scale the three colour parts; PaletteRestore takes the collected entries and writes them out
// through AppendHex4. Nothing here does I/O or keeps state, so sending the questions and filling
// the UserPalette is left to the caller.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 4 hex digits, scaled to 16 bits as X11 does (f is ffff, 8 is 8888).
std::optional<std::uint16_t> Part(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  const std::uint32_t most = (1u << (4 * digits.size())) - 1;
  // Rounds to the nearest: "80" is 128 of 255, and (128 * 65535 + 127) / 255 gives 32896, which is
  // 8080 in hex. Four digits at most give 65535 * 65535 + 32767, which still fits 32 bits; a fifth
  // digit could overflow.
  return static_cast<std::uint16_t>((value * 0xFFFFu + most / 2) / most);
}

void AppendHex4(std::string& out, std::uint16_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Four digits with leading zeros, so a0 goes out as "00a0"; a shorter form would be scaled to
  // another value.
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 15]);
}

}  // namespace

int UserPalette::Answered() const {
  int n = 0;
  for (const auto& entry : entries) n += entry.has_value();
  return n;
}

std::string_view PaletteQuestions() {
  return "\x1b]4;0;?\a\x1b]4;1;?\a\x1b]4;2;?\a\x1b]4;3;?\a\x1b]4;4;?\a\x1b]4;5;?\a"
         "\x1b]4;6;?\a\x1b]4;7;?\a\x1b]4;8;?\a\x1b]4;9;?\a\x1b]4;10;?\a\x1b]4;11;?\a"
         "\x1b]4;12;?\a\x1b]4;13;?\a\x1b]4;14;?\a\x1b]4;15;?\a";
}

std::optional<PaletteAnswer> ParsePaletteAnswer(std::string_view payload) {
  if (payload.substr(0, 2) != "4;") return std::nullopt;
  payload.remove_prefix(2);
  const std::size_t semicolon = payload.find(';');
  if (semicolon == std::string_view::npos || semicolon == 0 || semicolon > 2) return std::nullopt;
  PaletteAnswer answer;
  for (const char c : payload.substr(0, semicolon)) {
    if (c < '0' || c > '9') return std::nullopt;
    answer.entry = answer.entry * 10 + (c - '0');
  }
  if (answer.entry > 15) return std::nullopt;
  payload.remove_prefix(semicolon + 1);
  if (payload.substr(0, 4) != "rgb:") return std::nullopt;
  payload.remove_prefix(4);
  std::optional<std::uint16_t> parts[3];
  for (int k = 0; k < 3; ++k) {
    // The last part takes all that is left, so trailing text fails in Part: "ff/00/80/1" leaves
    // "80/1", and the slash is no hex digit.
    const std::size_t slash = k < 2 ? payload.find('/') : payload.size();
    if (slash == std::string_view::npos) return std::nullopt;
    parts[k] = Part(payload.substr(0, slash));
    if (!parts[k]) return std::nullopt;
    payload.remove_prefix(k < 2 ? slash + 1 : slash);
  }
  answer.rgb = {*parts[0], *parts[1], *parts[2]};
  return answer;
}

std::string PaletteRestore(const UserPalette& palette) {
  std::string out;
  for (int n = 0; n < 16; ++n) {
    const std::optional<TerminalRgb>& rgb = palette.entries[static_cast<std::size_t>(n)];
    out += rgb ? "\x1b]4;" : "\x1b]104;";
    out += std::to_string(n);
    if (rgb) {
      out += ";rgb:";
      AppendHex4(out, rgb->red);
      out.push_back('/');
      AppendHex4(out, rgb->green);
      out.push_back('/');
      AppendHex4(out, rgb->blue);
    }
    out += "\x1b\\";
  }
  if (palette.Answered() == 0) out += "\x1b]104\x1b\\";
  return out;
}

}  // namespace hosts::terminal
