// The text file menu: the pack's three files and Exit on rows 12-15, Up/Down
// to move the bar, Esc to jump to Exit, Enter to choose.
#include "browser/file_menu.h"

#include <iterator>

#include "machine/keyboard.h"
#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/fader.h"
#include "screen/menu_bar.h"
#include "screen/text_screen.h"

namespace browser {

FileMenuResults fileMenu;

namespace {

// The pack's files, top to bottom from the menu's first item row; Exit
// stands on the row after them, the last.
constexpr const char* kFileNames[] = {"OXL-0893.NFO", "OXL-0893.TX2", "OXL-0893.TX1"};
constexpr std::uint16_t kFirstRow = screen::kFileMenuRows.first;
constexpr std::uint16_t kExitRow = screen::kFileMenuRows.last;
static_assert(kFirstRow + std::size(kFileNames) == kExitRow,
              "the files and Exit are not the file menu picture's item rows");
constexpr std::uint8_t kFadeInMs = 5;

using machine::kEnter;
using machine::kEsc;

void WriteItem(std::uint16_t row, std::uint8_t attribute) {
  screen::WriteMenuItem(screen::FileMenuItems[row], row, attribute);
}

}  // namespace

FileMenuState FileMenuKey(FileMenuState state, std::uint8_t key, std::uint8_t scanCode) {
  if (key != 0) {
    if (key == kEnter) state.finished = true;
    if (key == kEsc) state.row = kExitRow;  // the bar only: Enter still has to choose
    return state;
  }
  if (scanCode == kEnter) state.finished = true;  // a 0 followed by 13 chooses like Enter
  state.row = screen::MoveMenuBar(state.row, scanCode, kFirstRow, kExitRow);
  return state;
}

const char* FileNameForRow(std::uint16_t row) {
  return row >= kFirstRow && row < kExitRow ? kFileNames[row - kFirstRow] : nullptr;
}

void FileMenu() {
  screen::DrawCrunchedImage(screen::FileMenuImage, screen::TextScreen, 0);
  screen::FadeIn(kFadeInMs);
  FileMenuState state{kFirstRow, false};
  std::uint16_t previousRow = kFirstRow + 1;
  while (!state.finished) {
    WriteItem(previousRow, screen::kMenuItemAttribute);
    WriteItem(state.row, screen::kMenuBarAttribute);
    const screen::MenuKey pressed = screen::WaitForMenuKey();
    previousRow = state.row;
    state = FileMenuKey(state, pressed.key, pressed.scanCode);
  }
  if (const char* name = FileNameForRow(state.row)) {
    fileMenu.chosenFileName = name;
  } else {
    fileMenu.exitChosen = 1;
  }
}

void ResetFileMenuState() {
  fileMenu = FileMenuResults{};
}

}  // namespace browser
