// The big-font scroller: ScrollText in BigFontGlyphs moving right to left
// across five screen rows, one column per title frame.
#pragma once

#include <cstdint>

#include "screen/cell_buffer.h"
#include "screen/crunched_image.h"

namespace title {

// Where the current character's glyph is decoded; all zero before each step.
extern screen::CellBuffer GlyphBuffer;
// 4,000 zero bytes that are never written: copied over GlyphBuffer each frame.
extern screen::CellBuffer BlankCellBuffer;

extern std::int16_t scrollLineCount;     // lines of ScrollText (8), set by the driver
extern std::int16_t scrollCharPeriod;    // 7: the text moves on every 8 steps
extern std::uint32_t titleFrameCounter;  // title frames so far

// Where titleFrameCounter goes back to 0: the largest multiple of 240 below
// 2^32, so the 30-frame animation and the 8-step characters run on unbroken.
inline constexpr std::uint32_t kTitleFrameCounterWrap = 4294967280u;

// Scroller position, readable and settable by tests. scrollPos selects the
// character (kept within 1 to lineLength * scrollLineCount once running);
// scrollFrame counts the steps of the current character; glyphColumn is the
// column of it (1 = spacer, 2-8 = glyph columns 1-7) that entered last.
extern std::uint16_t lineLength;
extern std::uint32_t scrollPos;
extern std::uint32_t scrollFrame;
extern std::uint16_t glyphColumn;

// The message and letter shapes the scroller reads: ScrollText (lines 1 to
// scrollLineCount, entry 0 unused) and FindBigFontGlyph unless a test points
// them at fixtures.
extern const char* const* scrollTextLines;
extern const screen::CrunchedImage* (*findScrollGlyph)(std::uint8_t character);

// lineLength := length of line 1; scrollPos := 1.
void InitScroller();
// One step of the band on rows R to R + 4; raises titleFrameCounter.
void ScrollerStep(std::int16_t firstRow);

// The scroller's state as at process start, with the catalogue's art.
void ResetScrollerState();

}  // namespace title
