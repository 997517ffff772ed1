// TEMPORARY scaffold: replaced by the real terminal host.
#include "platform/terminal/terminal_host.h"

#include <cstdio>

#include "platform/host.h"

namespace platform {

int RunOnTerminal(void (*program)(), void (*releaseDevices)()) {
  (void)program;
  (void)releaseDevices;
  std::fprintf(stderr, "oxlview: the terminal host is not built yet\n");
  return 1;
}

}  // namespace platform
