#include "platform/host.h"

#include <stdexcept>

#include "platform/crtc.h"
#include "platform/keyboard.h"
#include "platform/text_memory.h"
#include "platform/vga_dac.h"

namespace platform {

namespace {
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
  const std::uint64_t frame = nowMicros * kRefreshHz / 1000000 + 1;
  // Round up so that the boundary is never before the frame's true start.
  return (frame * 1000000 + kRefreshHz - 1) / kRefreshHz;
}

void ResetMachine() {
  ResetTextMemory();
  ResetCrtc();
  ResetDac();
  ResetKeyboard();
}

}  // namespace platform
