// The light band behind the logo: one of the 30 LogoFrames per title frame.
#pragma once

#include <cstdint>

#include "screen/catalogue.h"
#include "screen/crunched_image.h"

namespace title {

// The logo animation's module-level state, reset by assigning a fresh one.
struct LogoAnimationState {
  // The frames drawn, indexed 1 to 30: LogoFrames unless a test points elsewhere.
  const screen::CrunchedImage* frames = screen::LogoFrames;
};
extern LogoAnimationState logoAnimation;

// Draws frame (counter mod 30) + 1 at column 1 of row L, nothing cleared first.
void LogoAnimationStep(std::uint32_t frameCounter, std::int16_t logoFirstRow);

// The frames back to LogoFrames.
void ResetLogoAnimationState();

}  // namespace title
