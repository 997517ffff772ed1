// The colour map's fades in 256 colours: how finely each grey passes
// through the levels the terminal has.
#include "hosts/terminal/colour_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace colour_map_test {
namespace {

using hosts::terminal::ColourCode;
using hosts::terminal::ColourMode;

constexpr int kFullLevel = 63;  // the fader's 64 steps, as screen/fader.cpp scales them

// The code a DAC grey (6-bit) shows at a fade level, and its brightness.
std::uint32_t GreyAt(int grey, int level) {
  const auto v = static_cast<std::uint8_t>(grey * level / kFullLevel);
  return ColourCode(ColourMode::kIndexed256, 7, machine::DacRgb{v, v, v});
}
int Brightness(std::uint32_t code) {
  if (code >= 232) return 8 + 10 * static_cast<int>(code - 232);
  const int level = static_cast<int>(code - 16) % 6;
  return level == 0 ? 0 : 55 + 40 * level;
}

// The 256 codes' colours at the cube's and the grey ramp's ends.
TEST(ColourMap, DistancesFromTheEndsOfTheCubeAndTheRamp) {
  struct Case {
    std::uint32_t code;
    int r, g, b, distance;
  } cases[] = {
      {16, 0, 0, 0, 0},
      {231, 255, 255, 255, 0},
      {17, 0, 0, 95, 0},
      {232, 8, 8, 8, 0},
      {255, 238, 238, 238, 0},
      {232, 0, 0, 0, 3 * 64},
      {231, 238, 238, 238, 3 * 289},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hosts::terminal::Distance256(c.code, c.r, c.g, c.b), c.distance) << c.code;
}

// White, light grey and dark grey (the pictures' colours) each pass through
// ten levels or more, rising, never from black to full in one step; the
// full level is the standard colour's own code.
TEST(ColourMap, GreysFadeThroughTenLevelsOrMore) {
  for (const int grey : {63, 42, 21}) {
    SCOPED_TRACE(grey);
    std::set<std::uint32_t> seen;
    int previous = 0;
    for (int level = 0; level <= kFullLevel; ++level) {
      const std::uint32_t code = GreyAt(grey, level);
      const int now = Brightness(code);
      EXPECT_GE(now, previous) << "level " << level;
      if (previous == 0 && level == kFullLevel) ADD_FAILURE() << "black to full at once";
      previous = now;
      seen.insert(code);
    }
    EXPECT_GE(seen.size(), 10u);
    EXPECT_EQ(
        GreyAt(grey, kFullLevel),
        ColourCode(ColourMode::kIndexed256, 7,
                   machine::DacRgb{static_cast<std::uint8_t>(grey), static_cast<std::uint8_t>(grey),
                                   static_cast<std::uint8_t>(grey)}));
  }
}

// Two greys that differ at full strength never show as one mid-fade while
// either is brighter than the ramp's first grey (8): glyphs would change shape.
TEST(ColourMap, GreysOfOneStepNeverMerge) {
  const int greys[] = {63, 42, 21};
  for (int level = 1; level < kFullLevel; ++level) {
    for (int a = 0; a < 3; ++a) {
      for (int b = a + 1; b < 3; ++b) {
        const std::uint32_t ca = GreyAt(greys[a], level), cb = GreyAt(greys[b], level);
        if (Brightness(ca) > 8 || Brightness(cb) > 8) {
          EXPECT_NE(ca, cb) << "greys " << greys[a] << " and " << greys[b] << " at level " << level;
        }
      }
    }
  }
}

}  // namespace
}  // namespace colour_map_test
