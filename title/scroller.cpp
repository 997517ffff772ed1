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

screen::CellBuffer GlyphBuffer = {};
screen::CellBuffer BlankCellBuffer = {};
std::int16_t scrollLineCount = 0;
std::int16_t scrollCharPeriod = 0;
std::uint32_t titleFrameCounter = 0;

std::uint16_t lineLength = 0;
std::uint32_t scrollPos = 0;
std::uint32_t scrollFrame = 0;
std::uint16_t glyphColumn = 0;

const char* const* scrollTextLines = screen::ScrollText;
const screen::CrunchedImage* (*findScrollGlyph)(std::uint8_t) = screen::FindBigFontGlyph;

namespace {

constexpr int kBandRows = 5;
constexpr int kSlotColumns = 8;  // a spacer column, then the glyph's 7
constexpr std::size_t kLastCell = machine::kRowBytes - 2;

// The character scrollPos selects: (scrollPos + 8) mod (lines * length) of the
// message read as one band, worked out line by line so that a line runs on
// into the next. A message with no lines or no length yields a space.
std::uint8_t CharacterAt(std::uint32_t position) {
  if (lineLength == 0 || scrollLineCount <= 0) return ' ';
  const auto lines = static_cast<std::uint32_t>(scrollLineCount);
  const std::uint32_t column = position % lineLength;
  std::uint32_t line = (position / lineLength + 1) % lines;
  if (line == 0) line = lines;
  std::uint32_t place = column + 9;
  if (place > lineLength) {
    place -= lineLength;
    line = line % lines + 1;
  }
  return static_cast<std::uint8_t>(scrollTextLines[line][place - 1]);
}

}  // namespace

void InitScroller() {
  lineLength = static_cast<std::uint16_t>(std::strlen(scrollTextLines[1]));
  scrollPos = 1;
}

void ScrollerStep(std::int16_t firstRow) {
  if (const screen::CrunchedImage* glyph = findScrollGlyph(CharacterAt(scrollPos))) {
    screen::DrawCrunchedImage(*glyph, GlyphBuffer, 0);
  }

  // scrollFrame counts within the current character only and scrollPos stays
  // within one cycle of the message, so neither can overflow however long the
  // title runs; the characters selected are the same as with endless counters.
  const std::uint32_t stepsPerCharacter =
      scrollCharPeriod >= 0 ? static_cast<std::uint32_t>(scrollCharPeriod) + 1 : 1;
  if (++scrollFrame % stepsPerCharacter == 0) {
    scrollFrame = 0;
    ++scrollPos;
    const std::uint32_t cycle =
        scrollLineCount > 0
            ? std::uint32_t{lineLength} * static_cast<std::uint32_t>(scrollLineCount)
            : 0;
    if (cycle != 0 && scrollPos > cycle) scrollPos = (scrollPos - 1) % cycle + 1;
  }

  glyphColumn = static_cast<std::uint16_t>((glyphColumn + 1) % kSlotColumns);
  if (glyphColumn == 0) glyphColumn = kSlotColumns;

  for (int j = 0; j < kBandRows; ++j) {
    std::uint8_t* row =
        screen::TextScreen + static_cast<std::size_t>(firstRow + j - 1) * machine::kRowBytes;
    screen::MoveBytes(row + 2, row, kLastCell);
    if (glyphColumn == 1) {
      row[kLastCell] = 0;
      row[kLastCell + 1] = 0;
    } else {
      const std::uint8_t* cell = GlyphBuffer + screen::CellOffset(j + 1, glyphColumn - 1);
      row[kLastCell] = cell[0];
      row[kLastCell + 1] = cell[1];
    }
  }

  if (++titleFrameCounter == kTitleFrameCounterWrap) titleFrameCounter = 0;
}

void ResetScrollerState() {
  std::memset(GlyphBuffer, 0, sizeof GlyphBuffer);
  std::memset(BlankCellBuffer, 0, sizeof BlankCellBuffer);
  scrollLineCount = 0;
  scrollCharPeriod = 0;
  titleFrameCounter = 0;
  lineLength = 0;
  scrollPos = 0;
  scrollFrame = 0;
  glyphColumn = 0;
  scrollTextLines = screen::ScrollText;
  findScrollGlyph = screen::FindBigFontGlyph;
}

}  // namespace title
