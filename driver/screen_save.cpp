// Keeping the user's screen: the cursor's visibility bit in the CRT controller,
// the copy of the first 8,000 bytes of text memory with the cursor position,
// and the opening wipe that pushes the screen off to the left.
#include "driver/screen_save.h"

#include "machine/crtc.h"
#include "machine/ports.h"
#include "machine/text_memory.h"
#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/text_screen.h"

namespace driver {

ScreenSaveState screenSave;

namespace {

constexpr int kSavedRows = 50;  // 8,000 bytes: a whole 80x50 screen
constexpr int kWipePasses = 80;
constexpr int kCellsPerPass = 2;

// Reads the cursor start register, lets `change` alter it, writes it back.
// Only the cursor-off bit is ever changed by the callers.
template <typename Change>
void UpdateCursorStart(Change change) {
  machine::PortOut(machine::kCrtcIndexPort, machine::kCrtcCursorStart);
  const std::uint8_t value = machine::PortIn(machine::kCrtcDataPort);
  machine::PortOut(machine::kCrtcDataPort, change(value));
}

}  // namespace

void HideCursor() {
  UpdateCursorStart(
      [](std::uint8_t v) { return static_cast<std::uint8_t>(v | machine::kCursorOffBit); });
}

void ShowCursor() {
  UpdateCursorStart(
      [](std::uint8_t v) { return static_cast<std::uint8_t>(v & ~machine::kCursorOffBit); });
}

void SaveUserScreen() {
  screenSave.savedCursorColumn = screen::CursorColumn();
  screenSave.savedCursorRow = screen::CursorRow();
  screen::MoveBytes(screen::TextScreen, screenSave.SavedScreen, sizeof screenSave.SavedScreen);
}

void WipeScreenLeft() {
  screen::MoveBytes(screen::BlankCellRun, screen::TextScreen, sizeof screen::BlankCellRun);
  constexpr int kShiftBytes = kCellsPerPass * 2;
  constexpr int kKeptBytes = machine::kRowBytes - kShiftBytes;  // 156
  for (int pass = 0; pass < kWipePasses; ++pass) {
    for (int r = 0; r < kSavedRows; ++r) {
      std::uint8_t* row = screen::TextScreen + r * machine::kRowBytes;
      screen::MoveBytes(row + kShiftBytes, row, kKeptBytes);
      // The two cells left free at the right become spaces; their attributes
      // stay, which is what leaves a row striped in its last two colours.
      row[kKeptBytes] = ' ';
      row[kKeptBytes + 2] = ' ';
    }
  }
}

void RestoreUserScreen() {
  screen::MoveBytes(screenSave.SavedScreen, screen::TextScreen, sizeof screenSave.SavedScreen);
}

void ResetScreenSaveState() {
  screenSave = ScreenSaveState{};
}

}  // namespace driver
