/*
 * Holds the text segment's bytes, zero until the program writes them.
 */
#include "machine/text_memory.h"

#include <cstring>

namespace machine {

std::uint8_t TextMemory[kTextMemoryBytes] = {};

void ResetTextMemory() {
  std::memset(TextMemory, 0, sizeof TextMemory);
}

}  // namespace machine
