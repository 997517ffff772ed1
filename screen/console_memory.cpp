// The memory block: allocation within a budget, and the overlap-safe copy.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "screen/console.h"
#include "screen/console_internal.h"

namespace screen {

namespace {

struct BlockHeader {
  std::size_t size;
  std::max_align_t align;
};

std::size_t memoryBudget = 0;
std::size_t memoryInUse = 0;
// Blocks still held, so that a reset (a new run in the same process) gives them back.
std::vector<BlockHeader*> liveBlocks;

}  // namespace

void* AllocateBlock(std::size_t size, CallSite where) {
  const bool overBudget = memoryBudget != 0 && size > memoryBudget - memoryInUse;
  void* raw = overBudget ? nullptr : std::malloc(sizeof(BlockHeader) + size);
  if (raw == nullptr) console_internal::RuntimeError(console_internal::kOutOfMemory, where);
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  memoryInUse += size;
  liveBlocks.push_back(header);
  return header + 1;
}

void ReleaseBlock(void* block) {
  if (block == nullptr) return;
  auto* header = static_cast<BlockHeader*>(block) - 1;
  memoryInUse -= header->size;
  std::erase(liveBlocks, header);
  std::free(header);
}

void MoveBytes(const void* source, void* destination, std::size_t count) {
  std::memmove(destination, source, count);
}

void SetMemoryBudget(std::size_t bytes) {
  memoryBudget = bytes;
}

namespace console_internal {

void ResetMemory() {
  for (BlockHeader* header : liveBlocks) std::free(header);
  liveBlocks.clear();
  memoryBudget = 0;
  memoryInUse = 0;
}

}  // namespace console_internal

}  // namespace screen
