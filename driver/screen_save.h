// Keeping the user's screen: the cursor's visibility, the saved screen and
// cursor position, and the opening wipe to the left.
#pragma once

#include <cstdint>

namespace driver {

// What is kept of the user's screen, reset by assigning a fresh one.
struct ScreenSaveState {
  // The first 8,000 bytes of text memory (50 rows) as they were at start.
  std::uint8_t SavedScreen[8000] = {};
  std::uint16_t savedCursorColumn = 0;
  std::uint16_t savedCursorRow = 0;
};
extern ScreenSaveState screenSave;

// Sets / clears bit 5 of the CRT controller's cursor start register.
void HideCursor();
void ShowCursor();
// Cursor position, then 8,000 bytes of screen memory.
void SaveUserScreen();
// BlankCellRun over row 1, then 80 passes moving rows 1-50 two cells left.
void WipeScreenLeft();
// SavedScreen back over the first 8,000 bytes of screen memory.
void RestoreUserScreen();

void ResetScreenSaveState();

}  // namespace driver
