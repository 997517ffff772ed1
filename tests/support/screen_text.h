// Reading the text screen back in tests.
#pragma once

#include <cstdint>
#include <string>

#include "screen/cell_offset.h"
#include "screen/text_screen.h"

namespace test_support {

// The characters of columns from..to of a screen row, spaces and NULs kept.
inline std::string RowText(int row, int from = 1, int to = 80) {
  std::string s;
  for (int c = from; c <= to; ++c)
    s += static_cast<char>(screen::TextScreen[screen::CellOffset(row, c)]);
  return s;
}

// The attribute of one cell.
inline std::uint8_t Attr(int row, int column) {
  return screen::TextScreen[screen::CellOffset(row, column) + 1];
}

}  // namespace test_support
