// Port I/O of the emulated machine: the CRT controller and the VGA DAC.
// Ports that nothing answers read as 0xFF and ignore writes, as on a bus
// with nothing behind the address.
#pragma once

#include <cstdint>

namespace machine {

void PortOut(std::uint16_t port, std::uint8_t value);
std::uint8_t PortIn(std::uint16_t port);

}  // namespace machine
