// What the two menus share: fixed 31-character items at column 25, one per
// row, the current one in 0x70 and the others in 0x08, a bar that moves
// with Up and Down and wraps at both ends, and how they read their keys.
#pragma once

#include <cstdint>

namespace screen {

inline constexpr std::uint8_t kMenuItemAttribute = 0x08;
inline constexpr std::uint8_t kMenuBarAttribute = 0x70;

// Writes one item at column 25 of its row in `attribute`, then a line end.
void WriteMenuItem(const char* item, std::uint16_t row, std::uint8_t attribute);

// The bar's row after an extended key: Down and Up move it one row, wrapping
// from the last row to the first and back; any other scan code leaves it.
std::uint16_t MoveMenuBar(std::uint16_t row, std::uint8_t scanCode, std::uint16_t firstRow,
                          std::uint16_t lastRow);

// A key as the menus take it: its character, and for an extended key
// (character 0) the scan code read after it; 0 otherwise.
struct MenuKey {
  std::uint8_t key = 0;
  std::uint8_t scanCode = 0;
};

// Polls until a key waits, then reads it whole.
MenuKey WaitForMenuKey();

}  // namespace screen
