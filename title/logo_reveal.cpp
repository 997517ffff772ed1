// TEMPORARY scaffold: replaced by the real implementation.
#include "title/logo_reveal.h"
void RevealFrameBars(std::int16_t) {}
void DrawLogoStages(std::int16_t) {}
