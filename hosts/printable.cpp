#include "hosts/printable.h"

namespace hosts {

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = byteAt(i);
    // A whole UTF-8 sequence of a code point from U+00A0 up is a letter of
    // some name; C0 and C1 controls, DEL and stray bytes are what a terminal
    // might act on, so each of their bytes is written out instead.
    std::size_t length = 0;
    if (lead >= 0x20 && lead < 0x7f) {
      length = 1;
    } else if (lead >= 0xc2 && lead <= 0xf4) {
      const std::size_t want = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
      bool whole = i + want <= text.size();
      for (std::size_t k = 1; whole && k < want; ++k) whole = (byteAt(i + k) & 0xc0) == 0x80;
      if (whole && !(lead == 0xc2 && byteAt(i + 1) < 0xa0)) length = want;
    }
    if (length > 0 && lead != '\\') {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    out += "\\x";
    out += kHex[lead >> 4];
    out += kHex[lead & 15];
    ++i;
  }
  return out;
}

}  // namespace hosts
