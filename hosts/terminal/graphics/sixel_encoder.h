// A band of the picture as one sixel image: DCS P0;1q, its size in pixels of
// aspect 1:1, its colours in registers, then the six-row strips, ST.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "hosts/terminal/graphics/picture_area.h"

namespace hosts::terminal::graphics {

// Sixel colours are percentages: the 8-bit level a terminal's register gives
// back is the one nearest to its percentage.
constexpr int SixelPercent(std::uint32_t level8) {
  return static_cast<int>((level8 * 100 + 127) / 255);
}
constexpr std::uint32_t SixelLevel(int percent) {
  return static_cast<std::uint32_t>((percent * 255 + 50) / 100);
}
// A colour (0xFFRRGGBB) as a sixel register shows it.
constexpr std::uint32_t AsSixelShows(std::uint32_t argb) {
  return 0xFF000000u | SixelLevel(SixelPercent(argb >> 16 & 0xFF)) << 16 |
         SixelLevel(SixelPercent(argb >> 8 & 0xFF)) << 8 | SixelLevel(SixelPercent(argb & 0xFF));
}

// The registers `area` needs, added to `colours` (a colour as its
// percentages, one number each).
void AddSixelColours(const PictureArea& area, std::unordered_set<std::uint32_t>& colours);

// Appends `area` to `out` as one sixel image. Pixels the image leaves unset
// (its last strip's rows below the area) keep what the terminal shows. At
// most `registers` colours: where the area has more, the rest take the
// nearest of those. Says how many distinct colours the area had.
int EncodeSixel(const PictureArea& area, int registers, std::string& out);

}  // namespace hosts::terminal::graphics
