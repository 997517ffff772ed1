// The executable: the program's run on the user's terminal.
#include "driver/program.h"
#include "music/module_player.h"
#include "platform/terminal/terminal_host.h"

int main() {
  return platform::RunOnTerminal(RunProgram, StopPlayer);
}
