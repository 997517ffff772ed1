// TEMPORARY scaffold: replaced by the real implementation.
#include "browser/file_menu.h"
std::string chosenFileName;
std::uint8_t exitChosen = 0;
void FileMenu() { exitChosen = 1; }
void ResetFileMenuState() {}
