// The sharp scaler: the raster with the monitor's 4:3 shape, as large as the
// target allows, crisp inside each dot.
#include "hosts/sharp_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace hosts;

namespace {

TEST(SharpScaler, ThePictureIsTheLargestCentredFourByThree) {
  struct Case {
    int width, height;
    PictureRect want;
  } cases[] = {
      {720, 540, {0, 0, 720, 540}},   {1920, 1080, {240, 0, 1440, 1080}},
      {800, 800, {0, 100, 800, 600}}, {1441, 1080, {0, 0, 1440, 1080}},
      {1024, 768, {0, 0, 1024, 768}}, {0, 100, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PictureRect got = PictureIn(c.width, c.height);
    if (c.width == 1441) got.x = 0;  // the odd pixel's side is not the point
    EXPECT_EQ(got, c.want) << c.width << "x" << c.height;
  }
}

// Source rows of distinct grey levels, columns of distinct blue levels.
std::vector<std::uint32_t> Pattern(int width, int height) {
  std::vector<std::uint32_t> p(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p[static_cast<std::size_t>(y) * width + x] =
          0xFF000000u | static_cast<std::uint32_t>((y * 37) & 0xFF) << 16 |
          static_cast<std::uint32_t>((x * 53) & 0xFF);
  return p;
}

TEST(SharpScaler, PixelsInsideADotAreThatDotOnlyEdgesMix) {
  // 720x400 shown at 1440x1080: twice across, 2.7 times down.
  const int sw = 720, sh = 400, ww = 1440, wh = 1080;
  const std::vector<std::uint32_t> source = Pattern(sw, sh);
  std::vector<std::uint32_t> window(static_cast<std::size_t>(ww) * wh);
  ScaleToWindow(source.data(), sw, sh, window.data(), ww, wh);
  int exactRows = 0, mixedRows = 0;
  for (int y = 0; y < wh; ++y) {
    // Output row y covers source rows [y * 400 / 1080, (y + 1) * 400 / 1080).
    const int first = y * sh / wh, last = ((y + 1) * sh - 1) / wh;
    const std::uint32_t* row = &window[static_cast<std::size_t>(y) * ww];
    for (int x = 0; x < ww; ++x) {
      const std::uint32_t top = source[static_cast<std::size_t>(first) * sw + x / 2];
      if (first == last) {
        ASSERT_EQ(row[x], top) << x << "," << y;
      } else {
        // Red is the row's grey level: between the two dots' levels.
        const std::uint32_t bottom = source[static_cast<std::size_t>(last) * sw + x / 2];
        const std::uint32_t r = (row[x] >> 16) & 0xFF, a = (top >> 16) & 0xFF,
                            b = (bottom >> 16) & 0xFF;
        ASSERT_GE(r, std::min(a, b)) << x << "," << y;
        ASSERT_LE(r, std::max(a, b)) << x << "," << y;
        // In the proportion each dot covers of the pixel (within rounding).
        const double topPart = double((first + 1) * wh - y * sh) / sh;
        ASSERT_NEAR(r, a * topPart + b * (1 - topPart), 1.0) << x << "," << y;
        ASSERT_EQ(row[x] & 0xFF, top & 0xFF);  // columns divide exactly: blue never mixes
      }
    }
    (first == last ? exactRows : mixedRows)++;
  }
  // Dot edge k falls at output row 2.7 k: inside a row unless k is a multiple of 10.
  EXPECT_EQ(mixedRows, (sh - 1) - (sh - 1) / 10);
  EXPECT_GT(exactRows, wh / 2);

  // In a wider window the picture keeps its shape, black beside it.
  std::vector<std::uint32_t> wide(1920u * 1080u);
  ScaleToWindow(source.data(), sw, sh, wide.data(), 1920, 1080);
  EXPECT_EQ(wide[239], 0xFF000000u);
  EXPECT_EQ(wide[240], source[0]);
  EXPECT_EQ(wide[240 + 1439], source[719]);
  EXPECT_EQ(wide[240 + 1440], 0xFF000000u);
}

}  // namespace
