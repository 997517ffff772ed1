// The first screen of a run: the sound device and mixing rate menu.
#pragma once

#include <cstdint>

#include "music/device_table.h"

namespace music {

struct DeviceChoice {
  std::uint16_t deviceCode = 0;  // music/device_table.h; kNoSound for no sound
  std::uint16_t mixingRate = 0;  // Hz, 5,000 to 44,000 in steps of 1,000
  std::uint16_t sbPro = 0;       // 1 for the Sound Blaster Pro item
};

// Runs the menu on the screen and returns the user's choice.
DeviceChoice DeviceMenu();

// --- The menu's decisions, apart from the screen ---------------------------

// Where the bar stands (screen row 8-13), the rate, and whether Enter was seen.
struct DeviceMenuState {
  std::uint16_t row = kSoundDevices[0].row;
  std::uint16_t mixingRate = kStartMixingRate;
  bool finished = false;
  bool operator==(const DeviceMenuState&) const = default;
};

// The state after one key: a plain key byte, or 0 and the extended key's scan code.
DeviceMenuState DeviceMenuKey(DeviceMenuState state, std::uint8_t key, std::uint8_t scanCode);
// The choice the item on `row` (8-13) stands for, with the given rate.
DeviceChoice DeviceChoiceForRow(std::uint16_t row, std::uint16_t mixingRate);

}  // namespace music
