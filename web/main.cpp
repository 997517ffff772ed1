// The page's program: the same run as on the terminal, in the page's canvas.
// The page puts the pack's files in the current folder before it starts.
#include "driver/program.h"
#include "music/module_player.h"
#include "platform/web/web_host.h"

int main() {
  return platform::RunOnWebPage(RunProgram, StopPlayer);
}
