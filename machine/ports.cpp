/*
 * Routes each port access to the CRT controller or the DAC by port number and keeps no state
 * itself. Order still matters: an index write selects what the following data accesses reach.
 */
#include "machine/ports.h"

#include "machine/crtc.h"
#include "machine/vga_dac.h"

namespace machine {

void PortOut(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kCrtcIndexPort:
      CrtcWriteIndex(value);
      break;
    case kCrtcDataPort:
      CrtcWriteData(value);
      break;
    case kDacReadIndexPort:
      DacWriteReadIndex(value);
      break;
    case kDacWriteIndexPort:
      DacWriteWriteIndex(value);
      break;
    case kDacDataPort:
      DacWriteData(value);
      break;
    default:
      break;
  }
}

std::uint8_t PortIn(std::uint16_t port) {
  switch (port) {
    case kCrtcIndexPort:
      return CrtcReadIndex();
    case kCrtcDataPort:
      return CrtcReadData();
    // This port's two directions differ: a write sets the read index, a read gives the DAC's
    // state.
    case kDacReadIndexPort:
      return DacReadState();
    case kDacWriteIndexPort:
      return DacReadWriteIndex();
    case kDacDataPort:
      return DacReadData();
    default:
      return 0xFF;
  }
}

}  // namespace machine
