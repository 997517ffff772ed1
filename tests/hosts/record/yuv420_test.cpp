// The recorder's own RGB to 4:2:0 conversion against libswscale's bit-exact
// one: the same colours to within one step where a 2x2 block is one colour,
// and a block of two colours takes their mean's chroma.
#include "hosts/record/yuv420.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "hosts/sharp_scaler.h"

namespace {

using hosts::record::ConvertDoubledToYuv420;
using hosts::record::ConvertToYuv420;

struct Planes {
  std::vector<std::uint8_t> y, cb, cr;
};

Planes Ours(const std::vector<std::uint32_t>& pixels, int width, int height) {
  Planes p{std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height),
           std::vector<std::uint8_t>(static_cast<std::size_t>(width / 2) * (height / 2)),
           std::vector<std::uint8_t>(static_cast<std::size_t>(width / 2) * (height / 2))};
  ConvertToYuv420(pixels.data(), width, height, p.y.data(), width, p.cb.data(), width / 2,
                  p.cr.data(), width / 2);
  return p;
}

TEST(Yuv420, OneColouredBlocksAreSwscalesColoursToAStep) {
  // Every 2x2 block its own colour: the corners of the cube, greys, the
  // VGA's sixteen and a spread of others.
  constexpr int kWidth = 64, kHeight = 32;
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  for (int by = 0; by < kHeight / 2; ++by) {
    for (int bx = 0; bx < kWidth / 2; ++bx) {
      const int n = by * (kWidth / 2) + bx;
      const std::uint32_t r = (n * 37) & 0xFF, g = (n * 91 + 17) & 0xFF, b = (n * 13 + 200) & 0xFF;
      std::uint32_t colour = 0xFF000000u | r << 16 | g << 8 | b;
      if (n < 8)
        colour =
            0xFF000000u | (n & 4 ? 0xFF0000u : 0) | (n & 2 ? 0xFF00u : 0) | (n & 1 ? 0xFFu : 0);
      if (n >= 8 && n < 16) colour = 0xFF000000u | 0x010101u * static_cast<std::uint32_t>(n * 32);
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) pixels[(2 * by + dy) * kWidth + 2 * bx + dx] = colour;
    }
  }
  const Planes ours = Ours(pixels, kWidth, kHeight);
  Planes theirs = ours;
  SwsContext* sws =
      sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR0, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                     SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(pixels.data())};
  const int inStride[1] = {kWidth * 4};
  std::uint8_t* out[3] = {theirs.y.data(), theirs.cb.data(), theirs.cr.data()};
  const int outStride[3] = {kWidth, kWidth / 2, kWidth / 2};
  sws_scale(sws, in, inStride, 0, kHeight, out, outStride);
  sws_freeContext(sws);
  for (std::size_t i = 0; i < ours.y.size(); ++i)
    ASSERT_LE(std::abs(ours.y[i] - theirs.y[i]), 1) << "luma at " << i;
  for (std::size_t i = 0; i < ours.cb.size(); ++i) {
    ASSERT_LE(std::abs(ours.cb[i] - theirs.cb[i]), 1) << "blue difference at " << i;
    ASSERT_LE(std::abs(ours.cr[i] - theirs.cr[i]), 1) << "red difference at " << i;
  }
  // Studio range at the ends: black 16, white 235, no colour 128.
  EXPECT_EQ(ours.y[0], 16);
  EXPECT_EQ(ours.cb[0], 128);
  EXPECT_EQ(ours.y[14], 235);  // block 7, white
  EXPECT_EQ(ours.cr[7], 128);
}

TEST(Yuv420, ABlockOfTwoColoursTakesTheirMeansChroma) {
  // Bright red beside black in every row of each block: the chroma of dark
  // red (127.5, 0, 0), the luma of each pixel its own.
  const std::vector<std::uint32_t> pixels = {0xFFFF0000u, 0xFF000000u, 0xFFFF0000u, 0xFF000000u};
  const Planes two = Ours(pixels, 2, 2);
  EXPECT_EQ(two.y[0], 82);
  EXPECT_EQ(two.y[1], 16);
  EXPECT_EQ(two.cr[0], 128 + ((112 * 510 + 512) >> 10));
  EXPECT_EQ(two.cb[0], 128 + ((-38 * 510 + 512) >> 10));
}

TEST(Yuv420, PixelsTwoWideGiveTheBytesOfThePictureDrawnWhole) {
  // A small raster scaled as the .mp4's is (each dot two pixels wide, rows
  // mixed where they straddle): drawn whole and converted, or drawn one
  // word a pair and converted a pair at a time, the same bytes. Rows repeat
  // (copied, not converted again), rows differ in their last dot only, and
  // an odd row is a straddled one.
  constexpr int kDots = 18, kRows = 10, kWidth = 2 * kDots, kHeight = 28;
  std::vector<std::uint32_t> raster(kDots * kRows);
  for (int row = 0; row < kRows; ++row) {
    for (int x = 0; x < kDots; ++x) {
      const auto n = static_cast<std::uint32_t>((row / 2) * kDots + x);
      raster[row * kDots + x] = 0xFF000000u | (n * 0x3B1F29u & 0xFFFFFFu);
    }
  }
  raster[3 * kDots + kDots - 1] ^= 0x00FF00u;  // row 3 differs from row 2 in its last dot
  std::vector<std::uint32_t> whole(kWidth * kHeight), pairs(kDots * kHeight);
  hosts::ScalePicture(raster.data(), kDots, kRows, whole.data(), kWidth, kHeight);
  hosts::ScalePicture(raster.data(), kDots, kRows, pairs.data(), kDots, kHeight);
  const Planes expected = Ours(whole, kWidth, kHeight);
  Planes got = expected;
  for (auto* plane : {&got.y, &got.cb, &got.cr}) std::fill(plane->begin(), plane->end(), 0);
  ConvertDoubledToYuv420(pairs.data(), kWidth, kHeight, got.y.data(), kWidth, got.cb.data(),
                         kWidth / 2, got.cr.data(), kWidth / 2);
  EXPECT_EQ(got.y, expected.y);
  EXPECT_EQ(got.cb, expected.cb);
  EXPECT_EQ(got.cr, expected.cr);
  // The picture holds what the test means: repeated rows and mixed ones.
  int repeated = 0;
  for (int y = 1; y < kHeight; ++y)
    repeated += std::equal(pairs.begin() + y * kDots, pairs.begin() + (y + 1) * kDots,
                           pairs.begin() + (y - 1) * kDots);
  EXPECT_GT(repeated, kHeight / 3);
  EXPECT_LT(repeated, kHeight - kRows / 2);
}

}  // namespace
