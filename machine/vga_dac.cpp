/*
 * Models the DAC as a table behind one address and one component counter, which reads and writes
 * share. Writing either index restarts at red; three data accesses then finish an entry and step
 * to the next. A write collects in a pending buffer, so an entry never shows a half-written
 * colour.
 */
#include "machine/vga_dac.h"

namespace machine {
namespace {

struct DacState {
  DacRgb entries[kDacEntries] = {};
  std::uint8_t address = 0;
  std::uint8_t component = 0;  // 0 red, 1 green, 2 blue
  bool readMode = false;
  std::uint8_t pending[3] = {};  // a write takes effect when the entry is complete
  std::uint32_t generation = 0;
};

DacState dac;

std::uint8_t Component(const DacRgb& rgb, int which) {
  return which == 0 ? rgb.red : which == 1 ? rgb.green : rgb.blue;
}

// Entry 20 has bits 2 and 4 set, giving red 42, green 21 and blue 0.
DacRgb StandardEntry(int index) {
  auto level = [index](int high_bit, int low_bit) {
    return static_cast<std::uint8_t>(42 * ((index >> high_bit) & 1) +
                                     21 * ((index >> low_bit) & 1));
  };
  return DacRgb{level(2, 5), level(1, 4), level(0, 3)};
}

}  // namespace

void DacWriteReadIndex(std::uint8_t index) {
  dac.address = index;
  dac.component = 0;
  dac.readMode = true;
}

void DacWriteWriteIndex(std::uint8_t index) {
  dac.address = index;
  dac.component = 0;
  dac.readMode = false;
}

std::uint8_t DacReadState() {
  return dac.readMode ? 3 : 0;
}

// The address is shared, so after a read index this returns the reading position.
std::uint8_t DacReadWriteIndex() {
  return dac.address;
}

void DacWriteData(std::uint8_t value) {
  dac.pending[dac.component] = value & 0x3F;
  // Red and green only wait in the buffer; the third write stores the entry and raises the
  // generation.
  if (++dac.component < 3) return;
  dac.entries[dac.address] = DacRgb{dac.pending[0], dac.pending[1], dac.pending[2]};
  dac.component = 0;
  ++dac.address;  // wraps at 256
  ++dac.generation;
}

std::uint8_t DacReadData() {
  const std::uint8_t value = Component(dac.entries[dac.address], dac.component);
  if (++dac.component == 3) {
    dac.component = 0;
    ++dac.address;
  }
  return value;
}

DacRgb DacEntry(int index) {
  return dac.entries[index & 0xFF];
}

std::uint32_t DacGeneration() {
  return dac.generation;
}

void ResetDac() {
  // Carried over the reset and raised, so a host comparing generations sees the palette change.
  const std::uint32_t generation = dac.generation + 1;
  dac = DacState{};
  for (int i = 0; i < kDacEntries; ++i) dac.entries[i] = StandardEntry(i & 63);
  dac.generation = generation;
}

void SetDacEntry(int index, DacRgb rgb) {
  dac.entries[index & 0xFF] = rgb;
  ++dac.generation;
}

}  // namespace machine
