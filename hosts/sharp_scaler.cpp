#include "hosts/sharp_scaler.h"

#include <algorithm>
#include <vector>

namespace hosts {
namespace {

// For each output pixel along one axis: the first source dot it covers and
// how much of the pixel that dot covers (0-256); the rest is the next dot's.
struct AxisMap {
  std::vector<int> first;
  std::vector<int> weight;
};

AxisMap MapAxis(int source, int output, Straddle straddle) {
  AxisMap map;
  map.first.resize(output);
  map.weight.resize(output);
  for (int i = 0; i < output; ++i) {
    // Pixel i covers [i, i+1) of the output, [i*s/o, (i+1)*s/o) of the source,
    // in exact integer units of 1/output of a dot.
    const long long start = static_cast<long long>(i) * source;
    const long long end = start + source;
    const int dot = static_cast<int>(start / output);
    const long long dotEnd = static_cast<long long>(dot + 1) * output;
    if (end <= dotEnd || dot + 1 >= source) {
      map.first[i] = std::min(dot, source - 1);
      map.weight[i] = 256;
    } else {
      // Straddles dot and dot + 1 (the picture is never smaller than the
      // raster's dots are wide, or this takes the two nearest).
      map.first[i] = dot;
      map.weight[i] = static_cast<int>(((dotEnd - start) * 256 + source / 2) / source);
      if (straddle == Straddle::kNearer) {
        // The nearer dot alone: the first one where it covers half or more.
        if (map.weight[i] >= 128) {
          map.weight[i] = 256;
        } else {
          map.first[i] = dot + 1;
          map.weight[i] = 256;
        }
      }
    }
  }
  return map;
}

inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int weightA) {
  if (weightA >= 256 || a == b) return a;
  if (weightA <= 0) return b;
  const std::uint32_t wb = 256 - weightA;
  const std::uint32_t rb = ((a & 0xFF00FF) * weightA + (b & 0xFF00FF) * wb + 0x800080) >> 8;
  const std::uint32_t g = ((a & 0x00FF00) * weightA + (b & 0x00FF00) * wb + 0x008000) >> 8;
  return 0xFF000000u | (rb & 0xFF00FF) | (g & 0x00FF00);
}

}  // namespace

PictureRect PictureIn(int windowWidth, int windowHeight) {
  PictureRect r;
  if (windowWidth <= 0 || windowHeight <= 0) return r;
  if (static_cast<long long>(windowWidth) * 3 >= static_cast<long long>(windowHeight) * 4) {
    r.height = windowHeight;
    r.width = static_cast<int>(static_cast<long long>(windowHeight) * 4 / 3);
  } else {
    r.width = windowWidth;
    r.height = static_cast<int>(static_cast<long long>(windowWidth) * 3 / 4);
  }
  r.x = (windowWidth - r.width) / 2;
  r.y = (windowHeight - r.height) / 2;
  return r;
}

namespace {

// The picture into `width` x `height` pixels at `out`, rows `stride` apart.
void ScaleInto(const std::uint32_t* raster, int sourceWidth, int sourceHeight, std::uint32_t* out0,
               int stride, int width, int height, Straddle straddle) {
  if (width <= 0 || height <= 0) return;
  const AxisMap columns = MapAxis(sourceWidth, width, straddle);
  const AxisMap rows = MapAxis(sourceHeight, height, straddle);
  // Each source row scaled across once; output rows mix at most two of them.
  std::vector<std::uint32_t> upper(width), lower(width);
  int upperRow = -1, lowerRow = -1;
  auto scaleRow = [&](int sourceRow, std::vector<std::uint32_t>& out) {
    const std::uint32_t* in = raster + static_cast<std::size_t>(sourceRow) * sourceWidth;
    if (width == sourceWidth) {  // dot for dot across (a video's rows scaled alone)
      std::copy(in, in + width, out.begin());
      return;
    }
    for (int x = 0; x < width; ++x) {
      const int dot = columns.first[x];
      const int w = columns.weight[x];
      out[x] = w >= 256 ? in[dot] : Mix(in[dot], in[dot + 1], w);
    }
  };
  for (int y = 0; y < height; ++y) {
    const int row = rows.first[y];
    const int w = rows.weight[y];
    if (upperRow != row) {
      if (lowerRow == row) {
        std::swap(upper, lower);
        std::swap(upperRow, lowerRow);
      } else {
        scaleRow(row, upper);
        upperRow = row;
      }
    }
    std::uint32_t* out = out0 + static_cast<std::size_t>(y) * stride;
    if (w >= 256) {
      std::copy(upper.begin(), upper.end(), out);
      continue;
    }
    if (lowerRow != row + 1) {
      scaleRow(row + 1, lower);
      lowerRow = row + 1;
    }
    for (int x = 0; x < width; ++x) out[x] = Mix(upper[x], lower[x], w);
  }
}

}  // namespace

void ScaleToWindow(const std::uint32_t* raster, int sourceWidth, int sourceHeight,
                   std::uint32_t* window, int windowWidth, int windowHeight) {
  std::fill(window, window + static_cast<std::size_t>(windowWidth) * windowHeight, 0xFF000000u);
  const PictureRect r = PictureIn(windowWidth, windowHeight);
  ScaleInto(raster, sourceWidth, sourceHeight,
            window + static_cast<std::size_t>(r.y) * windowWidth + r.x, windowWidth, r.width,
            r.height, Straddle::kMix);
}

void ScalePicture(const std::uint32_t* raster, int sourceWidth, int sourceHeight,
                  std::uint32_t* picture, int width, int height, Straddle straddle) {
  ScaleInto(raster, sourceWidth, sourceHeight, picture, width, width, height, straddle);
}

}  // namespace hosts
