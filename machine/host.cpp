/*
 * Holds the one installed host, finds frame times and resets the devices; CurrentHost throws until
 * InstallHost has been given a host.
 */
#include "machine/host.h"

#include <stdexcept>

#include "machine/crtc.h"
#include "machine/keyboard.h"
#include "machine/raster.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"

namespace machine {

namespace {
// Not owned: the host must outlive its use here.
Host* installedHost = nullptr;
}

void InstallHost(Host* host) {
  installedHost = host;
}

Host& CurrentHost() {
  if (installedHost == nullptr) throw std::logic_error("no host installed");
  return *installedHost;
}

std::uint64_t NextFrameBoundary(std::uint64_t nowMicros) {
  // Always later than nowMicros, even exactly on a boundary: 0 gives 14286, and 14286 gives 28572.
  return FrameStart(FrameAt(nowMicros) + 1);
}

void ResetMachine() {
  ResetTextMemory();
  ResetCrtc();
  ResetDac();
  ResetKeyboard();
}

}  // namespace machine
