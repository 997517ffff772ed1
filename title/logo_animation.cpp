// TEMPORARY scaffold: replaced by the real implementation.
#include "title/logo_animation.h"
void LogoAnimationStep(std::uint32_t, std::int16_t) {}
