// The menu of the pack's three text files and the exit item.
#pragma once

#include <cstdint>
#include <string>

namespace browser {

// What the menu chose, its module-level state, reset by assigning a fresh one.
struct FileMenuResults {
  std::string chosenFileName;
  std::uint8_t exitChosen = 0;
};
extern FileMenuResults fileMenu;

// Sets chosenFileName, or exitChosen to 1 for Exit.
void FileMenu();

void ResetFileMenuState();

// --- The menu's decisions, apart from the screen ---------------------------

// Where the bar stands (screen row 12-15) and whether Enter was seen.
struct FileMenuState {
  std::uint16_t row = 12;
  bool finished = false;
  bool operator==(const FileMenuState&) const = default;
};

// The state after one key: a plain key byte, or 0 and the extended key's scan code.
FileMenuState FileMenuKey(FileMenuState state, std::uint8_t key, std::uint8_t scanCode);
// The file the item on `row` names, or null for the Exit item (row 15).
const char* FileNameForRow(std::uint16_t row);

}  // namespace browser
