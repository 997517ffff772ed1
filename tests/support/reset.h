// The one reset for tests: everything a test may have changed, back as a new
// process on a freshly started machine has it.
#pragma once

#include "driver/program.h"
#include "hosts/audio/offline_pull.h"
#include "hosts/audio/sdl_output.h"
#include "machine/host.h"
#include "machine/pack/pack_source.h"
#include "music/module_player.h"
#include "music/player_testing.h"

namespace test_support {

// A playing module stopped and the program's module-level state back to its
// start (driver::ResetProgramState); the player playing into the native
// output, as the program's entry point sets it; the player's seams at their
// defaults (no offline pull, the default memory budget); the pack the
// current folder; the machine's text
// memory, CRT controller, DAC and keyboard as at power-on. A test that wants a
// offline pull or a smaller budget sets it after this.
inline void ResetEverything() {
  driver::ResetProgramState();
  music::UsePlayerOutput(hosts::audio::OpenSdlOutput);  // as the program's entry point does
  music::UseOfflinePull(hosts::audio::OpenOfflinePull);
  music::PlayOffline(false);
  music::player_testing::SetMemoryBudget(0);
  machine::ResetMachine();
  machine::pack::InstallSource(nullptr);  // the current folder again
}

}  // namespace test_support
