// An off-screen copy of the screen's cells.
#pragma once

#include <cstdint>

#include "machine/text_memory.h"

namespace screen {

// 80x25 cells laid out like the TextScreen: character then attribute.
using CellBuffer = std::uint8_t[machine::kVisibleScreenBytes];

}  // namespace screen
