// Starting the pack's music with the user's choice, reporting what went wrong,
// and ramping the volume at the end of the run.
#pragma once

#include <cstdint>

#include "music/device_menu.h"

namespace music {

// The music start's module-level state, reset by assigning a fresh one.
struct MusicStartState {
  // The run's one device choice, made by SetUpMusic.
  DeviceChoice deviceChoice = {};
  // False once a start has reported that memory ran out.
  bool moduleMemoryOk = false;
  // The level RampVolume gave the player last.
  std::int16_t currentVolume = 0;
};
extern MusicStartState musicStart;

// InitPlayer, the device menu, and the module's start unless no sound was chosen.
void SetUpMusic(const char* fileName);
// Full volume, PlayModule with the choice, a message on the screen when it fails.
void StartModule(const char* fileName);
// All four channels to each level from first to final in turn, pausing after each.
void RampVolume(std::int16_t finalLevel, std::int16_t firstLevel, std::int16_t pauseMs);

void ResetMusicStartState();

}  // namespace music
