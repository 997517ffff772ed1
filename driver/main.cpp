// The executable: the command line, then the program's run on the user's terminal.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/options.h"
#include "driver/program.h"
#include "music/module_player.h"
#include "platform/terminal/terminal_host.h"

int main(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv);
  if (!line.run) {
    std::fputs(line.out.c_str(), stdout);
    if (!line.error.empty()) std::fprintf(stderr, "%s\n", line.error.c_str());
    return line.exitStatus;
  }
  const std::string& folder = line.options.packFolder;
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "oxlview: %s: %s\n", folder.c_str(), std::strerror(errno));
    return kUsageExit;
  }
  const int status = platform::RunOnTerminal(RunProgram, StopPlayer);
  // Said only now: during the show the screen is the program's.
  if (PlayedWithoutOutput()) {
    std::fputs("oxlview: no sound output was available; the music played silently\n", stderr);
  }
  return status;
}
