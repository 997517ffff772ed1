// TEMPORARY scaffold: replaced by the real implementation.
#include "driver/screen_save.h"
std::uint8_t SavedScreen[8000] = {};
std::uint16_t savedCursorColumn = 0;
std::uint16_t savedCursorRow = 0;
void HideCursor() {}
void ShowCursor() {}
void SaveUserScreen() {}
void WipeScreenLeft() {}
void RestoreUserScreen() {}
void ResetScreenSaveState() {}
