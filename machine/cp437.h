// Code page 437, the character set of the VGA text screen, as Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace machine {

// The Unicode code point that shows byte b: the glyphs of 0x01-0x1F and 0x7F
// (smileys, suits, arrows, the house), box drawing, blocks and the rest. Byte
// 0x00 shows as a space and 0xFF as a no-break space, both blank cells.
char32_t Cp437ToUnicode(std::uint8_t b);
// The same as UTF-8, at most three bytes.
std::string_view Cp437ToUtf8(std::uint8_t b);
// The byte whose glyph is code point u, if code page 437 has one. Plain ASCII
// control characters have none: their bytes show as glyphs, not controls.
std::optional<std::uint8_t> UnicodeToCp437(char32_t u);

}  // namespace machine
