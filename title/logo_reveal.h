// The title screen's opening: the two frame bars around the scroller and the
// logo drawn in two stages.
#pragma once

#include <cstdint>

namespace title {

// Animates the bars on rows R - 1 and R + 5 (R is the scroller's first row).
void RevealFrameBars(std::int16_t scrollerFirstRow);
// LogoStage1Image, 50 ms, LogoStage2Image, 50 ms, at column 1 of row L.
void DrawLogoStages(std::int16_t logoFirstRow);

}  // namespace title
