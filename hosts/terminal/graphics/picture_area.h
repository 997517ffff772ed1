// A rectangle of a picture in memory, as the encoders take it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hosts::terminal::graphics {

struct PictureArea {
  const std::uint32_t* pixels = nullptr;  // the whole picture, 0xFFRRGGBB
  int stride = 0;                         // its pixels a row
  int left = 0, top = 0, width = 0, height = 0;
  const std::uint32_t* Row(int y) const {
    return pixels + static_cast<std::size_t>(top + y) * stride + left;
  }
};

}  // namespace hosts::terminal::graphics
