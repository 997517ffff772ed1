// The big-font scroller: ScrollText in BigFontGlyphs moving right to left
// across five screen rows, one column per title frame.
#pragma once

#include <cstdint>

#include "screen/crunched_image.h"

// Where the current character's glyph is decoded; all zero before each step.
extern CellBuffer GlyphBuffer;
// 4,000 zero bytes that are never written: copied over GlyphBuffer each frame.
extern CellBuffer BlankCellBuffer;

extern std::int16_t scrollLineCount;     // lines of ScrollText (8), set by the driver
extern std::int16_t scrollCharPeriod;    // 7: the text moves on every 8 steps
extern std::uint32_t titleFrameCounter;  // title frames so far

void InitScroller();
// One step of the band on rows R to R + 4; raises titleFrameCounter.
void ScrollerStep(std::int16_t firstRow);

void ResetScrollerState();
