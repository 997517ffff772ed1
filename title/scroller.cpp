// TEMPORARY scaffold: replaced by the real implementation.
#include "title/scroller.h"
CellBuffer GlyphBuffer = {};
CellBuffer BlankCellBuffer = {};
std::int16_t scrollLineCount = 0;
std::int16_t scrollCharPeriod = 0;
std::uint32_t titleFrameCounter = 0;
void InitScroller() {}
void ScrollerStep(std::int16_t) { ++titleFrameCounter; }
void ResetScrollerState() {}
