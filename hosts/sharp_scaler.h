// The sharp scaler: how the raster fills a window or a video's frame, shown
// with the VGA monitor's 4:3 shape (720x400 dots stretched to a 4:3 picture,
// as the CRT did), as large as the target allows, centred on black.
//
// The scaling is "sharp": every window pixel that lies inside one dot takes
// that dot's colour exactly, and only a pixel that straddles the edge between
// two dots (where the scale does not divide) mixes them by how much of each
// it covers. So the picture stays crisp at any size without uneven dots.
#pragma once

#include <cstdint>

namespace hosts {

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

// The largest 4:3 rectangle inside a window of this size, centred.
PictureRect PictureIn(int windowWidth, int windowHeight);

// Draws the raster (sourceWidth x sourceHeight, 0xFFRRGGBB) into the window's
// pixels (windowWidth x windowHeight, row-major, no padding): the picture in
// PictureIn's rectangle, black around it.
void ScaleToWindow(const std::uint32_t* raster, int sourceWidth, int sourceHeight,
                   std::uint32_t* window, int windowWidth, int windowHeight);

// How a pixel that straddles two dots is drawn: mixed by how much of each it
// covers (the window's), or in the colour of the one that covers more of it
// (for outputs of few colours, as a terminal's sixel registers).
enum class Straddle { kMix, kNearer };

// Draws the whole raster into exactly width x height pixels (row-major, no
// padding, no margin): the picture alone, scaled as ScaleToWindow scales it.
void ScalePicture(const std::uint32_t* raster, int sourceWidth, int sourceHeight,
                  std::uint32_t* picture, int width, int height,
                  Straddle straddle = Straddle::kMix);

}  // namespace hosts
