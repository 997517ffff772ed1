// The VGA's 8x16 text font, compiled in from the console font the system
// installed (tools/fontgen writes the source at build time). Row 0 is the top
// scan line; bit 7 of a row is its leftmost dot.
#pragma once

#include <cstdint>

namespace machine {

inline constexpr int kGlyphRows = 16;

extern const std::uint8_t kVgaFont[256][kGlyphRows];

}  // namespace machine
