// The light band behind the logo: one of the 30 LogoFrames per title frame.
#pragma once

#include <cstdint>

#include "screen/crunched_image.h"

namespace title {

// The frames drawn, indexed 1 to 30: LogoFrames unless a test points elsewhere.
extern const screen::CrunchedImage* logoAnimationFrames;

// Draws frame (counter mod 30) + 1 at column 1 of row L, nothing cleared first.
void LogoAnimationStep(std::uint32_t frameCounter, std::int16_t logoFirstRow);

// logoAnimationFrames back to LogoFrames.
void ResetLogoAnimationState();

}  // namespace title
