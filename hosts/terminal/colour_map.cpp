// The colour map: DAC colours to 24-bit, 256 and 16 colour codes.
#include "hosts/terminal/colour_map.h"

#include <array>
#include <cstdlib>

namespace hosts::terminal {
namespace {

// xterm 256-colour cube levels.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The 16 ANSI colours, in ANSI order, as the VGA text palette shows them: the
// colour each slot stands for. (xterm's defaults would put the VGA light grey
// nearer to ANSI 8 than to ANSI 7, merging light and dark grey.)
constexpr std::uint8_t kAnsiRgb[16][3] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},   {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},  {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255}};

int Square(int v) {
  return v * v;
}

int NearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

// The VGA's standard colours have every component at 0, 85, 170 or 255; a
// fade passes through the others.
bool InBetween(int v) {
  return v != 0 && v != 85 && v != 170 && v != 255;
}

}  // namespace

int Distance256(std::uint32_t code, int r, int g, int b) {
  int cr = 0, cg = 0, cb = 0;
  if (code >= 232) {
    cr = cg = cb = 8 + 10 * static_cast<int>(code - 232);
  } else {
    const int i = static_cast<int>(code) - 16;
    cr = kCubeLevels[i / 36], cg = kCubeLevels[i / 6 % 6], cb = kCubeLevels[i % 6];
  }
  return Square(cr - r) + Square(cg - g) + Square(cb - b);
}

std::uint32_t NearestCube(int r, int g, int b) {
  return static_cast<std::uint32_t>(16 + 36 * NearestCubeLevel(r) + 6 * NearestCubeLevel(g) +
                                    NearestCubeLevel(b));
}

// A fade's in-between colours other than greys: the nearest of the cube and
// of the codes the 16 standard colours take; the standard colours' own codes
// keep the steps in order next to them (85 is grey 88, between cube levels 0
// and 95 that its neighbours take).
std::uint32_t NearestInFade(int r, int g, int b) {
  static const auto kStandardCodes = [] {
    std::array<std::uint32_t, 16> codes{};
    for (int i = 0; i < 16; ++i)
      codes[i] = Nearest256(kAnsiRgb[i][0], kAnsiRgb[i][1], kAnsiRgb[i][2]);
    return codes;
  }();
  std::uint32_t best = NearestCube(r, g, b);
  int bestDistance = Distance256(best, r, g, b);
  for (const std::uint32_t code : kStandardCodes) {
    const int d = Distance256(code, r, g, b);
    if (d < bestDistance) bestDistance = d, best = code;
  }
  return best;
}

// A fade's in-between grey: the first of all the 256 colours' greys (black,
// the ramp's 24, the cube's four) at or above it. Rounding up keeps two greys
// of one fade step apart once either is brighter than the ramp's first, and
// every grey of a fade passes through ten levels or more (white 29), never
// from black to full at once.
std::uint32_t FadeGrey(int v) {
  static constexpr struct {
    int value;
    std::uint32_t code;
  } kGreys[] = {
      {0, 16},    {8, 232},   {18, 233},  {28, 234},  {38, 235},  {48, 236},
      {58, 237},  {68, 238},  {78, 239},  {88, 240},  {95, 59},   {98, 241},
      {108, 242}, {118, 243}, {128, 244}, {135, 102}, {138, 245}, {148, 246},
      {158, 247}, {168, 248}, {175, 145}, {178, 249}, {188, 250}, {198, 251},
      {208, 252}, {215, 188}, {218, 253}, {228, 254}, {238, 255}, {255, 231},
  };
  for (const auto& grey : kGreys) {
    if (grey.value >= v) return grey.code;
  }
  return 231;
}

std::uint32_t Nearest256(int r, int g, int b) {
  const int ri = NearestCubeLevel(r), gi = NearestCubeLevel(g), bi = NearestCubeLevel(b);
  const int cubeDistance =
      Square(kCubeLevels[ri] - r) + Square(kCubeLevels[gi] - g) + Square(kCubeLevels[bi] - b);
  int bestGrey = 0, greyDistance = 1 << 30;
  for (int i = 0; i < 24; ++i) {
    const int v = 8 + 10 * i;
    const int d = Square(v - r) + Square(v - g) + Square(v - b);
    if (d < greyDistance) greyDistance = d, bestGrey = i;
  }
  if (greyDistance < cubeDistance) return static_cast<std::uint32_t>(232 + bestGrey);
  return static_cast<std::uint32_t>(16 + 36 * ri + 6 * gi + bi);
}

std::uint32_t Nearest16(int r, int g, int b) {
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    const int d =
        Square(kAnsiRgb[i][0] - r) + Square(kAnsiRgb[i][1] - g) + Square(kAnsiRgb[i][2] - b);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return static_cast<std::uint32_t>(best);
}

std::uint32_t ColourCode(ColourMode mode, int textColour, const machine::DacRgb& rgb) {
  const int r = static_cast<int>(machine::DacLevel8(rgb.red)),
            g = static_cast<int>(machine::DacLevel8(rgb.green)),
            b = static_cast<int>(machine::DacLevel8(rgb.blue));
  switch (mode) {
    case ColourMode::kTrueColour:
      return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
    case ColourMode::kIndexed256:
      if (!InBetween(r) && !InBetween(g) && !InBetween(b)) return Nearest256(r, g, b);
      return r == g && g == b ? FadeGrey(r) : NearestInFade(r, g, b);
    case ColourMode::kIndexed16:
      return Nearest16(r, g, b);
    case ColourMode::kPalette16:
      return kAnsiOfText[textColour & 15];
  }
  return 0;
}

}  // namespace hosts::terminal
