// Keeping the user's screen: the cursor's visibility, the saved screen and
// cursor position, and the opening wipe to the left.
#pragma once

#include <cstdint>

namespace driver {

// The first 8,000 bytes of text memory (50 rows) as they were at start.
extern std::uint8_t SavedScreen[8000];
extern std::uint16_t savedCursorColumn;
extern std::uint16_t savedCursorRow;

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
