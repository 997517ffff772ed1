#include "hosts/record/yuv420.h"

#include <cstring>

// Loops for the vectoriser: GCC's -O2 leaves them scalar.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize")
#endif

namespace hosts::record {

namespace {

// BT.601 studio range in 8.8 fixed point, rounded.
inline std::uint8_t Luma(std::uint32_t p) {
  const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF),
            b = static_cast<int>(p & 0xFF);
  return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

// The chroma of a 2x2 block from its channels' sums (four times its mean).
inline std::uint8_t BlueDifference(int r, int g, int b) {
  return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
}
inline std::uint8_t RedDifference(int r, int g, int b) {
  return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
}

}  // namespace

void ConvertToYuv420(const std::uint32_t* pixels, int width, int height, std::uint8_t* y,
                     std::ptrdiff_t yStride, std::uint8_t* cb, std::ptrdiff_t cbStride,
                     std::uint8_t* cr, std::ptrdiff_t crStride) {
  for (int row = 0; row < height; ++row) {
    const std::uint32_t* in = pixels + static_cast<std::ptrdiff_t>(row) * width;
    std::uint8_t* out = y + row * yStride;
    for (int x = 0; x < width; ++x) out[x] = Luma(in[x]);
  }
  for (int row = 0; row < height / 2; ++row) {
    const std::uint32_t* top = pixels + static_cast<std::ptrdiff_t>(2 * row) * width;
    const std::uint32_t* bottom = top + width;
    std::uint8_t* u = cb + row * cbStride;
    std::uint8_t* v = cr + row * crStride;
    for (int x = 0; x < width / 2; ++x) {
      const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x],
                          d = bottom[2 * x + 1];
      // The block's sums: four times its mean.
      const int r = static_cast<int>((a >> 16 & 0xFF) + (b >> 16 & 0xFF) + (c >> 16 & 0xFF) +
                                     (d >> 16 & 0xFF));
      const int g =
          static_cast<int>((a >> 8 & 0xFF) + (b >> 8 & 0xFF) + (c >> 8 & 0xFF) + (d >> 8 & 0xFF));
      const int bl = static_cast<int>((a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF));
      u[x] = BlueDifference(r, g, bl);
      v[x] = RedDifference(r, g, bl);
    }
  }
}

void ConvertDoubledToYuv420(const std::uint32_t* pixels, int width, int height, std::uint8_t* y,
                            std::ptrdiff_t yStride, std::uint8_t* cb, std::ptrdiff_t cbStride,
                            std::uint8_t* cr, std::ptrdiff_t crStride) {
  const int half = width / 2;
  for (int row = 0; row < height; ++row) {
    const std::uint32_t* in = pixels + static_cast<std::ptrdiff_t>(row) * half;
    std::uint8_t* out = y + row * yStride;
    // Most rows of a picture scaled up from the raster's repeat the one above.
    if (row > 0 && std::memcmp(in, in - half, sizeof(std::uint32_t) * half) == 0) {
      std::memcpy(out, out - yStride, static_cast<std::size_t>(width));
      continue;
    }
    for (int x = 0; x < half; ++x) {
      // The pair's two bytes in one store, which the vectoriser takes.
      const std::uint16_t pair = static_cast<std::uint16_t>(Luma(in[x]) * 0x101);
      std::memcpy(out + 2 * x, &pair, sizeof pair);
    }
  }
  for (int row = 0; row < height / 2; ++row) {
    const std::uint32_t* top = pixels + static_cast<std::ptrdiff_t>(2 * row) * half;
    const std::uint32_t* bottom = top + half;
    std::uint8_t* u = cb + row * cbStride;
    std::uint8_t* v = cr + row * crStride;
    for (int x = 0; x < half; ++x) {
      // The block is a pair from each row: its sums twice each pixel's.
      const std::uint32_t a = top[x], c = bottom[x];
      const int r = 2 * static_cast<int>((a >> 16 & 0xFF) + (c >> 16 & 0xFF));
      const int g = 2 * static_cast<int>((a >> 8 & 0xFF) + (c >> 8 & 0xFF));
      const int bl = 2 * static_cast<int>((a & 0xFF) + (c & 0xFF));
      u[x] = BlueDifference(r, g, bl);
      v[x] = RedDifference(r, g, bl);
    }
  }
}

}  // namespace hosts::record
