// The program's music logic on top of the module player: the set-up with the
// device menu, one module start with its on-screen report, and the volume ramp
// of the fade-out.
#include "music/music_start.h"

#include "music/module_player.h"
#include "screen/console.h"

namespace music {

// StartModule reads the device choice from here, so SetUpMusic stores the menu's answer before
// calling it.
MusicStartState musicStart;

namespace {

constexpr std::uint8_t kFullLevel = 255;
constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kDarkGrey = 8;

void WriteLine(const char* text) {
  screen::WriteText(text);
  screen::EndLine();
  screen::CheckIo();
}

// Blocks until a key is pressed, then leaves a cleared screen in dark grey.
void OutOfMemoryScreen() {
  screen::textOutput.currentAttribute = kWhite;
  screen::ClearScreen();
  WriteLine("Cannot start MOD, out of memory.");
  screen::textOutput.currentAttribute = kLightGrey;
  WriteLine("Switching to alternate shitty 9K MOD.");
  screen::textOutput.currentAttribute = kDarkGrey;
  WriteLine("Press a key to continue with demo.");
  screen::NextKey();
  screen::ClearScreen();
  musicStart.moduleMemoryOk = false;
}

// Only the byte sent to the player is clamped; currentVolume keeps the level as given, so 300
// plays as 255 but is stored as 300.
void SetLevel(std::int16_t level) {
  musicStart.currentVolume = level;
  const auto v = static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
  SetChannelVolumes(v, v, v, v);
}

}  // namespace

// InitPlayer comes first because it clears the recorded start failures, to which a failing start
// below then adds.
void SetUpMusic(const char* fileName) {
  InitPlayer();
  screen::textOutput.currentAttribute = kWhite;
  musicStart.deviceChoice = DeviceMenu();
  if (musicStart.deviceChoice.deviceCode != kNoSound) StartModule(fileName);
}

void StartModule(const char* fileName) {
  // The player's levels outlive a stop, so without this a module started after a fade-out would
  // begin at the faded level.
  SetChannelVolumes(kFullLevel, kFullLevel, kFullLevel, kFullLevel);
  std::uint16_t status = kPlayNotAModule;
  PlayModule(status, musicStart.deviceChoice.deviceCode, musicStart.deviceChoice.mixingRate,
             static_cast<std::uint8_t>(musicStart.deviceChoice.sbPro), kPlayModeLoop, fileName);
  switch (status) {
    case kPlayNotAModule:
      WriteLine("Not a mod");
      break;
    case kPlayAlreadyPlaying:
      WriteLine("Already playing");
      break;
    case kPlayOutOfMemory:
      OutOfMemoryScreen();
      break;
    default:
      break;
  }
}

// Blocks for the whole ramp and includes both ends: final 0 from first 3 sets 3, 2, 1, 0 with four
// pauses. Equal levels return without setting anything.
void RampVolume(std::int16_t finalLevel, std::int16_t firstLevel, std::int16_t pauseMs) {
  const int step = firstLevel > finalLevel ? -1 : 1;
  if (firstLevel == finalLevel) return;
  for (int v = firstLevel;; v += step) {
    SetLevel(static_cast<std::int16_t>(v));
    // A negative pause counts as none; cast directly, it would wrap to a huge unsigned wait.
    screen::WaitMilliseconds(pauseMs > 0 ? static_cast<std::uint32_t>(pauseMs) : 0);
    if (v == finalLevel) break;
  }
}

void ResetMusicStartState() {
  musicStart = MusicStartState{};
}

}  // namespace music
