// The executable: the command line, then the program's run on the user's terminal.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/options.h"
#include "driver/program.h"
#include "music/module_player.h"
#include "music/player_testing.h"
#include "platform/record/recorder.h"
#include "platform/terminal/terminal_host.h"
#include "platform/window/window_host.h"

int main(int argc, char** argv) {
  const driver::CommandLine line = driver::ReadCommandLine(argc, argv);
  if (!line.run) {
    std::fputs(line.out.c_str(), stdout);
    if (!line.error.empty()) std::fprintf(stderr, "%s\n", line.error.c_str());
    return line.exitStatus;
  }
  const std::string& folder = line.options.packFolder;
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "oxlview: %s: %s\n", folder.c_str(), std::strerror(errno));
    return driver::kUsageExit;
  }
  if (!line.options.recordFile.empty()) {
    platform::RecordSettings record;
    record.path = line.options.recordFile;
    record.keysPath = line.options.keysFile;
    record.codecName = line.options.codec;
    // The music as the player mixes it, pulled from its capture sink.
    platform::RecordAudio audio;
    audio.useCaptureSink = music::player_testing::UseCaptureSink;
    audio.playing = [] {
      return music::player_testing::CurrentRoute() == music::player_testing::Route::kCapture;
    };
    audio.pull = music::player_testing::PullHostFrames;
    return platform::RecordShow(driver::RunProgram, music::StopPlayer, record, audio);
  }
  int status = 0;
  if (line.options.display != driver::Options::Display::kTerminal) {
    platform::WindowSettings window;
    window.fullscreen = line.options.display == driver::Options::Display::kFullscreen;
    status = platform::RunInWindow(driver::RunProgram, music::StopPlayer, window);
  } else {
    status = platform::RunOnTerminal(driver::RunProgram, music::StopPlayer);
  }
  // Said only now: during the show the screen is the program's.
  if (music::PlayedWithoutOutput()) {
    std::fputs("oxlview: no sound output was available; the music played silently\n", stderr);
  }
  return status;
}
