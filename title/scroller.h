// The big-font scroller: ScrollText in BigFontGlyphs moving right to left
// across five screen rows, one column per title frame.
#pragma once

#include <cstdint>

#include "screen/catalogue.h"
#include "screen/cell_buffer.h"
#include "screen/crunched_image.h"

namespace title {

// Where titleFrameCounter goes back to 0: the largest multiple of 240 below
// 2^32, so the 30-frame animation and the 8-step characters run on unbroken.
inline constexpr std::uint32_t kTitleFrameCounterWrap = 4294967280u;

// The scroller's module-level state, all of it: a reset assigns a fresh
// ScrollerState, so a field added here starts over with the others.
struct ScrollerState {
  // Where the current character's glyph is decoded; all zero before each step.
  screen::CellBuffer GlyphBuffer = {};
  // 4,000 zero bytes that are never written: copied over GlyphBuffer each frame.
  screen::CellBuffer BlankCellBuffer = {};

  std::int16_t scrollLineCount = 0;     // lines of ScrollText (8), set by the driver
  std::int16_t scrollCharPeriod = 0;    // 7: the text moves on every 8 steps
  std::uint32_t titleFrameCounter = 0;  // title frames so far

  // Scroller position, readable and settable by tests. scrollPos selects the
  // character (kept within 1 to lineLength * scrollLineCount once running);
  // scrollFrame counts the steps of the current character; glyphColumn is the
  // column of it (1 = spacer, 2-8 = glyph columns 1-7) that entered last.
  std::uint16_t lineLength = 0;
  std::uint32_t scrollPos = 0;
  std::uint32_t scrollFrame = 0;
  std::uint16_t glyphColumn = 0;

  // The message and letter shapes the scroller reads: ScrollText (lines 1 to
  // scrollLineCount, entry 0 unused) and FindBigFontGlyph unless a test points
  // them at fixtures.
  const char* const* scrollTextLines = screen::ScrollText;
  const screen::CrunchedImage* (*findScrollGlyph)(std::uint8_t character) =
      screen::FindBigFontGlyph;
};
extern ScrollerState scroller;

// lineLength := length of line 1; scrollPos := 1.
void InitScroller();
// One step of the band on rows R to R + 4; raises titleFrameCounter.
void ScrollerStep(std::int16_t firstRow);

// The scroller's state as at process start, with the catalogue's art.
void ResetScrollerState();

}  // namespace title
