// The logo animation: one of the 30 pre-drawn frames per title frame, chosen by
// the title frame counter and drawn straight over the previous one.
#include "title/logo_animation.h"

#include "machine/text_memory.h"
#include "screen/catalogue.h"
#include "screen/text_screen.h"

namespace title {

LogoAnimationState logoAnimation;

namespace {
constexpr std::uint32_t kFrameCount = 30;
}  // namespace

void LogoAnimationStep(std::uint32_t frameCounter, std::int16_t logoFirstRow) {
  const std::uint32_t frame = frameCounter % kFrameCount + 1;
  screen::DrawCrunchedImage(logoAnimation.frames[frame], screen::TextScreen,
                            static_cast<std::size_t>(logoFirstRow - 1) * machine::kRowBytes);
}

void ResetLogoAnimationState() {
  logoAnimation = LogoAnimationState{};
}

}  // namespace title
