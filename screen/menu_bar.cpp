/*
 * Writes menu items through the console, works out where the bar goes next, and reads a key
 * together with its scan code.
 */
#include "screen/menu_bar.h"

#include "machine/keyboard.h"
#include "screen/console.h"

namespace screen {

namespace {
constexpr int kItemColumn = 25;
}

void WriteMenuItem(const char* item, std::uint16_t row, std::uint8_t attribute) {
  textOutput.currentAttribute = attribute;
  PlaceCursor(kItemColumn, row);
  WriteText(item);
  EndLine();
  CheckIo();
}

std::uint16_t MoveMenuBar(std::uint16_t row, std::uint8_t scanCode, std::uint16_t firstRow,
                          std::uint16_t lastRow) {
  switch (scanCode) {
    case machine::kScanDown:
      // With rows 8 to 13, Down on 13 gives 8.
      return row == lastRow ? firstRow : row + 1;
    case machine::kScanUp:
      return row == firstRow ? lastRow : row - 1;
    default:
      return row;
  }
}

MenuKey WaitForMenuKey() {
  // KeyAvailable itself waits after a failed poll, so the empty loop does not spin.
  while (!KeyAvailable()) {
  }
  const std::uint8_t key = NextKey();
  return {key, key == 0 ? NextKey() : std::uint8_t{0}};
}

}  // namespace screen
