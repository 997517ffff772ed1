// Text output: the screen, the cursor and the current attribute.
#include <cstring>
#include <string>

#include "machine/crtc.h"
#include "machine/text_memory.h"
#include "screen/console.h"
#include "screen/console_internal.h"

namespace screen {

// The row and column here are a 1-based working copy of the CRTC's cursor: LoadCursor refreshes
// them and SyncHardwareCursor writes them back. The attribute is kept only here.
TextOutputState textOutput;

namespace {

// Turns the 1-based position into a cell number counted from 0: column 5 of row 3 is 2 * 80 + 4 =
// 164.
void SyncHardwareCursor() {
  machine::CrtcPlaceCursor((textOutput.row - 1) * machine::kScreenColumns +
                           (textOutput.column - 1));
}

// The cursor lives in the CRT controller, as the BIOS kept it: whoever moved
// it last (the host at start, the console since) is seen here.
void LoadCursor() {
  int cell = machine::CrtcCursorCell();
  // A cursor parked past the visible page would make PutByte write beyond it, so such a cell
  // counts as the top left one.
  if (cell >= machine::kScreenColumns * machine::kScreenRows) cell = 0;
  textOutput.column = cell % machine::kScreenColumns + 1;
  textOutput.row = cell / machine::kScreenColumns + 1;
}

void ScrollUp() {
  std::uint8_t* screen = machine::TextMemory;
  // The two ranges overlap, which memmove allows and memcpy does not.
  std::memmove(screen, screen + machine::kRowBytes,
               machine::kVisibleScreenBytes - machine::kRowBytes);
  std::uint8_t* last = screen + machine::kVisibleScreenBytes - machine::kRowBytes;
  for (int c = 0; c < machine::kScreenColumns; ++c) {
    last[2 * c] = ' ';
    last[2 * c + 1] = textOutput.currentAttribute;
  }
}

void LineFeed() {
  // The column is left alone, so a bare 10 goes straight down. On the last row the text moves
  // instead of the cursor.
  if (++textOutput.row > machine::kScreenRows) {
    ScrollUp();
    textOutput.row = machine::kScreenRows;
  }
}

void PutByte(std::uint8_t byte) {
  switch (byte) {
    case 7:
      return;  // the bell: nothing on screen
    case 8:
      // Moves only: nothing is erased, and at column 1 it does not climb to the row above.
      if (textOutput.column > 1) --textOutput.column;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      textOutput.column = 1;
      return;
    default:
      break;
  }
  std::uint8_t* cell =
      machine::TextMemory + (textOutput.row - 1) * machine::kRowBytes + (textOutput.column - 1) * 2;
  cell[0] = byte;
  cell[1] = textOutput.currentAttribute;
  // The wrap happens at once, so a character in the last cell of the last row scrolls the screen
  // straight away.
  if (++textOutput.column > machine::kScreenColumns) {
    textOutput.column = 1;
    LineFeed();
  }
}

}  // namespace

namespace console_internal {

// The CRTC is read once before the bytes and written once after them; in between only textOutput
// follows the cursor.
void PutBytes(const char* text, std::size_t length) {
  LoadCursor();
  for (std::size_t i = 0; i < length; ++i) PutByte(static_cast<std::uint8_t>(text[i]));
  SyncHardwareCursor();
}

void ResetText() {
  textOutput = TextOutputState{};
}

}  // namespace console_internal

void ClearScreen() {
  std::uint8_t* screen = machine::TextMemory;
  for (int i = 0; i < machine::kVisibleScreenBytes; i += 2) {
    screen[i] = ' ';
    screen[i + 1] = textOutput.currentAttribute;
  }
  textOutput.column = 1;
  textOutput.row = 1;
  // The screen has changed, so the next KeyAvailable polls without waiting.
  console_internal::ForgetFailedPoll();
  SyncHardwareCursor();
}

void PlaceCursor(int newColumn, int newRow) {
  // A position off the screen is ignored whole; neither coordinate is clamped.
  if (newColumn < 1 || newColumn > machine::kScreenColumns || newRow < 1 ||
      newRow > machine::kScreenRows)
    return;
  textOutput.column = newColumn;
  textOutput.row = newRow;
  SyncHardwareCursor();
}

std::uint8_t CursorColumn() {
  LoadCursor();
  return static_cast<std::uint8_t>(textOutput.column);
}

std::uint8_t CursorRow() {
  LoadCursor();
  return static_cast<std::uint8_t>(textOutput.row);
}

void SetForeground(std::uint8_t colour) {
  // The mask keeps the background and drops blink: 0xF0 with colour 0x0F gives 0x7F.
  textOutput.currentAttribute =
      static_cast<std::uint8_t>((textOutput.currentAttribute & 0x70) | colour);
}

void WriteText(const char* text, std::size_t length) {
  // Comes first because it may throw: after a break none of the text is drawn.
  console_internal::CheckBreak();
  console_internal::ForgetFailedPoll();
  console_internal::PutBytes(text, length);
}

void WriteText(const std::string& text) {
  WriteText(text.data(), text.size());
}
void WriteText(const char* text) {
  WriteText(text, std::strlen(text));
}

void WriteChar(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  WriteText(&c, 1);
}

void WriteNumber(std::uint32_t number) {
  WriteText(std::to_string(number));
}

void EndLine() {
  WriteText("\r\n", 2);
}

}  // namespace screen
