// The menu of the pack's three text files and the exit item.
#pragma once

#include <cstdint>
#include <string>

extern std::string chosenFileName;
extern std::uint8_t exitChosen;

// Sets chosenFileName, or exitChosen to 1 for Exit.
void FileMenu();

void ResetFileMenuState();
