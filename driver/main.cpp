// The executable: the command line, the pack, then the program's run on the
// user's terminal, in a window or into a recording. Built twice: oxlview, and
// oxlview-record with the recorder built in (OXL_RECORDER_BUILT_IN), which
// oxlview starts in its place for --record.
#include <cstdio>
#include <string>

#include "driver/options.h"
#include "driver/pack_open.h"
#include "driver/program.h"
#include "driver/show_script.h"
#include "hosts/audio/offline_pull.h"
#include "hosts/audio/sdl_output.h"
#include "hosts/host_kit.h"
#include "hosts/key_script.h"
#include "hosts/printable.h"
#include "machine/pack/pack_source.h"
#include "music/device_table.h"
#include "music/module_player.h"
#ifdef OXL_RECORDER_BUILT_IN
#include "driver/recording_audio.h"
#include "hosts/record/recorder.h"
#else
#include "driver/recorder_launch.h"
#endif
#include "hosts/terminal/terminal_host.h"
#include "hosts/window/window_host.h"

namespace {

#ifdef OXL_RECORDER_BUILT_IN
int Record(const driver::Options& options) {
  hosts::record::RecordSettings record;
  record.path = options.recordFile;
  record.keysPath = options.keysFile;
  record.codecName = options.codec;
  if (options.keysFile.empty()) record.script = driver::ShowScript(options);
  return hosts::record::RecordShow(driver::RunProgram, music::StopPlayer, record,
                                   driver::PlayerAudio())
      .status;
}
#endif

// The show on the host the command line chose; the exit status.
int RunShow(const driver::Options& options) {
#ifdef OXL_RECORDER_BUILT_IN
  if (!options.recordFile.empty()) return Record(options);
#endif
  if (options.display != driver::Options::Display::kTerminal) {
    hosts::window::WindowSettings window;
    window.fullscreen = options.display == driver::Options::Display::kFullscreen;
    return hosts::window::RunInWindow(driver::RunProgram, music::StopPlayer, window);
  }
  hosts::terminal::TerminalSettings terminal;
  terminal.colours = options.colours;
  terminal.repeat = !options.noRep;
  terminal.graphics = options.graphics;
  terminal.describe = options.terminalInfo;
  return hosts::terminal::RunOnTerminal(driver::RunProgram, music::StopPlayer, terminal);
}

}  // namespace

int main(int argc, char** argv) {
  const driver::CommandLine line = driver::ReadCommandLine(argc, argv);
  if (!line.run) {
    std::fputs(line.out.c_str(), stdout);
    if (!line.error.empty()) std::fprintf(stderr, "%s\n", line.error.c_str());
    return line.exitStatus;
  }
  if (line.options.printKeys) {
    std::fputs(driver::ShowScript(line.options).c_str(), stdout);
    return 0;
  }
#ifndef OXL_RECORDER_BUILT_IN
  if (!line.options.recordFile.empty()) {
    std::fprintf(
        stderr, "%s\n",
        driver::LaunchRecorder(argv, driver::RecorderCandidates(), driver::RecorderPackage())
            .c_str());
    return driver::kUsageExit;
  }
#endif
  driver::PackChoice pack = driver::OpenPack(line.options, driver::InstalledPackFolder());
  if (!pack.source) {
    std::fprintf(stderr, "%s\n", pack.problem.c_str());
    return driver::kUsageExit;
  }
  machine::pack::InstallSource(std::move(pack.source));
  music::UsePlayerOutput(hosts::audio::OpenSdlOutput);
  music::UseOfflinePull(hosts::audio::OpenOfflinePull);  // what --record takes

  const int status = RunShow(line.options);
  // Said only now: during the show the screen is the program's.
  if (music::PlayedWithoutOutput()) {
    hosts::TellUser("no sound output was available; the music played silently");
  }
  if (const std::string why = music::MusicNotPlayedReason(); !why.empty()) {
    hosts::TellUser("no music played: " + hosts::Printable(why));
  }
  if (!pack.note.empty()) std::fprintf(stderr, "%s\n", pack.note.c_str());
  return status;
}
