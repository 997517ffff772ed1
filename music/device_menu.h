// The first screen of a run: the sound device and mixing rate menu.
#pragma once

#include <cstdint>

struct DeviceChoice {
  std::uint16_t deviceCode = 0;  // 0, 1, 7, 11; 255 for no sound
  std::uint16_t mixingRate = 0;  // Hz, 5,000 to 44,000 in steps of 1,000
  std::uint16_t sbPro = 0;       // 1 for the Sound Blaster Pro item
};

inline constexpr std::uint16_t kNoSound = 255;

// Runs the menu on the screen and returns the user's choice.
DeviceChoice DeviceMenu();
