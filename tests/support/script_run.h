// The program played by a key script on the headless machine, in the sample
// pack: when each shot came, how the run ended and what it chose. For the
// tests of key scripts and of the driver's own shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "hosts/key_script.h"
#include "machine/host.h"
#include "music/module_player.h"
#include "music/music_start.h"
#include "tests/support/reset.h"

namespace test_support {

struct ScriptRun {
  std::map<std::string, std::uint64_t> shots;  // each shot's show time
  int exitCode = -1;
  std::uint64_t runMicros = 0;  // how long the run took, in show time
  music::DeviceChoice choice;   // what the run chose at the device menu
};

// `watch` sees the machine at every yield point, before the script's step.
inline ScriptRun RunScript(std::string_view script,
                           const std::function<void(hosts::HeadlessHost&)>& watch = nullptr) {
  ScriptRun run;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  {
    hosts::HeadlessHost host;
    ResetEverything();
    music::PlayOffline(true);
    hosts::ScriptPlayer player(hosts::ParseKeyScript(script, "test"), [&](const std::string& name) {
      run.shots[name] = host.NowMicros();
    });
    host.onYield = [&](hosts::HeadlessHost& h) {
      // A script whose keys never come leaves the program in a loop.
      if (h.NowMicros() > 600'000'000) throw std::runtime_error("ten minutes of show");
      if (watch) watch(h);
      player.Step(h);
    };
    try {
      driver::RunProgram();
    } catch (const machine::ProgramEnded& end) {
      run.exitCode = end.exitCode;
    }
    run.runMicros = host.NowMicros();
    run.choice = music::musicStart.deviceChoice;
    ResetEverything();
  }
  std::filesystem::current_path(previous);
  return run;
}

}  // namespace test_support
