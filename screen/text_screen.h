// The visible text screen the program draws in.
#pragma once

#include <cstdint>

#include "machine/text_memory.h"

namespace screen {

// 80 cells (160 bytes) a row, 25 rows, character then attribute: the first
// 4,000 bytes of the text segment.
inline std::uint8_t* const TextScreen = machine::TextMemory;

}  // namespace screen
