// The big-font scroller. Each step decodes the current character's glyph into
// GlyphBuffer, shifts the five band rows one cell to the left and brings one
// glyph column (or the blank spacer before it) in at column 80.
#include "title/scroller.h"

#include <cstring>

#include "machine/text_memory.h"
#include "screen/catalogue.h"
#include "screen/cell_buffer.h"
#include "screen/cell_offset.h"
#include "screen/console.h"
#include "screen/text_screen.h"

namespace title {

ScrollerState scroller;

namespace {

constexpr int kBandRows = 5;
constexpr int kSlotColumns = 8;  // a spacer column, then the glyph's 7
constexpr std::size_t kLastCell = machine::kRowBytes - 2;

// The character scrollPos selects: (scrollPos + 8) mod (lines * length) of the
// message read as one band, worked out line by line so that a line runs on
// into the next. A message with no lines or no length yields a space.
std::uint8_t CharacterAt(std::uint32_t position) {
  if (scroller.lineLength == 0 || scroller.scrollLineCount <= 0) return ' ';
  const auto lines = static_cast<std::uint32_t>(scroller.scrollLineCount);
  const std::uint32_t column = position % scroller.lineLength;
  std::uint32_t line = (position / scroller.lineLength + 1) % lines;
  if (line == 0) line = lines;
  std::uint32_t place = column + 9;
  if (place > scroller.lineLength) {
    place -= scroller.lineLength;
    line = line % lines + 1;
  }
  return static_cast<std::uint8_t>(scroller.scrollTextLines[line][place - 1]);
}

}  // namespace

void InitScroller() {
  scroller.lineLength = static_cast<std::uint16_t>(std::strlen(scroller.scrollTextLines[1]));
  scroller.scrollPos = 1;
}

void ScrollerStep(std::int16_t firstRow) {
  if (const screen::CrunchedImage* glyph =
          scroller.findScrollGlyph(CharacterAt(scroller.scrollPos))) {
    screen::DrawCrunchedImage(*glyph, scroller.GlyphBuffer, 0);
  }

  // scrollFrame counts within the current character only and scrollPos stays
  // within one cycle of the message, so neither can overflow however long the
  // title runs; the characters selected are the same as with endless counters.
  const std::uint32_t stepsPerCharacter =
      scroller.scrollCharPeriod >= 0 ? static_cast<std::uint32_t>(scroller.scrollCharPeriod) + 1
                                     : 1;
  if (++scroller.scrollFrame % stepsPerCharacter == 0) {
    scroller.scrollFrame = 0;
    ++scroller.scrollPos;
    const std::uint32_t cycle = scroller.scrollLineCount > 0
                                    ? std::uint32_t{scroller.lineLength} *
                                          static_cast<std::uint32_t>(scroller.scrollLineCount)
                                    : 0;
    if (cycle != 0 && scroller.scrollPos > cycle)
      scroller.scrollPos = (scroller.scrollPos - 1) % cycle + 1;
  }

  scroller.glyphColumn = static_cast<std::uint16_t>((scroller.glyphColumn + 1) % kSlotColumns);
  if (scroller.glyphColumn == 0) scroller.glyphColumn = kSlotColumns;

  for (int j = 0; j < kBandRows; ++j) {
    std::uint8_t* row =
        screen::TextScreen + static_cast<std::size_t>(firstRow + j - 1) * machine::kRowBytes;
    screen::MoveBytes(row + 2, row, kLastCell);
    if (scroller.glyphColumn == 1) {
      row[kLastCell] = 0;
      row[kLastCell + 1] = 0;
    } else {
      const std::uint8_t* cell =
          scroller.GlyphBuffer + screen::CellOffset(j + 1, scroller.glyphColumn - 1);
      row[kLastCell] = cell[0];
      row[kLastCell + 1] = cell[1];
    }
  }

  if (++scroller.titleFrameCounter == kTitleFrameCounterWrap) scroller.titleFrameCounter = 0;
}

void ResetScrollerState() {
  scroller = ScrollerState{};
}

}  // namespace title
