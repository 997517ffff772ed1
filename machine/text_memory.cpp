#include "machine/text_memory.h"

#include <cstring>

namespace platform {

std::uint8_t TextMemory[kTextMemoryBytes] = {};

void ResetTextMemory() {
  std::memset(TextMemory, 0, sizeof TextMemory);
}

}  // namespace platform
