// Where a cell stands in a TextScreen or a CellBuffer.
#pragma once

#include <cstddef>

#include "machine/text_memory.h"

namespace screen {

// Byte offset of 1-based (row, column): 160 bytes a row, 2 a cell.
constexpr std::size_t CellOffset(int row, int column) {
  return static_cast<std::size_t>(row - 1) * machine::kRowBytes +
         static_cast<std::size_t>(column - 1) * 2;
}

}  // namespace screen
