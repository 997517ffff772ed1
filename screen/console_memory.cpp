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

// The memory's module-level state, reset by assigning a fresh one once the
// blocks still held are given back.
struct MemoryState {
  std::size_t budget = 0;  // 0: no budget
  std::size_t inUse = 0;
  // Blocks still held, so that a reset (a new run in the same process) gives them back.
  std::vector<BlockHeader*> liveBlocks;
};
MemoryState memory;

}  // namespace

void* AllocateBlock(std::size_t size, CallSite where) {
  const bool overBudget = memory.budget != 0 && size > memory.budget - memory.inUse;
  void* raw = overBudget ? nullptr : std::malloc(sizeof(BlockHeader) + size);
  if (raw == nullptr) console_internal::RuntimeError(console_internal::kOutOfMemory, where);
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  memory.inUse += size;
  memory.liveBlocks.push_back(header);
  return header + 1;
}

void ReleaseBlock(void* block) {
  if (block == nullptr) return;
  auto* header = static_cast<BlockHeader*>(block) - 1;
  memory.inUse -= header->size;
  std::erase(memory.liveBlocks, header);
  std::free(header);
}

void MoveBytes(const void* source, void* destination, std::size_t count) {
  std::memmove(destination, source, count);
}

void SetMemoryBudget(std::size_t bytes) {
  memory.budget = bytes;
}

namespace console_internal {

void ResetMemory() {
  for (BlockHeader* header : memory.liveBlocks) std::free(header);
  memory = MemoryState{};
}

}  // namespace console_internal

}  // namespace screen
