// The sound device codes the device menu hands on, the player takes and the
// device models know; the menu's items and mixing rates as one table, which
// the menu and the command line's --device and --rate both read.
#pragma once

#include <cstdint>
#include <string_view>

namespace music {

inline constexpr std::uint16_t kDevicePcSpeaker = 0;
inline constexpr std::uint16_t kDeviceLptDac = 1;
inline constexpr std::uint16_t kDeviceSoundBlaster = 7;
inline constexpr std::uint16_t kDeviceSoundSource = 11;
// The menu's "no sound" item: nothing is played.
inline constexpr std::uint16_t kNoSound = 255;

// One item of the device menu, top to bottom: its screen row, the code it
// hands on, and the name the command line knows it by.
struct DeviceItem {
  std::uint16_t row;
  std::uint16_t deviceCode;
  bool sbPro;
  std::string_view name;
};
inline constexpr DeviceItem kDeviceItems[] = {
    {8, kNoSound, false, "none"},
    {9, kDevicePcSpeaker, false, "pc-squeaker"},
    {10, kDeviceLptDac, false, "lpt-dac"},
    {11, kDeviceSoundBlaster, false, "sound-blaster"},
    {12, kDeviceSoundBlaster, true, "sb-pro"},
    {13, kDeviceSoundSource, false, "sound-source"},
};

// The mixing rates the menu offers (Left/Right move by one step) and the
// one it starts on.
inline constexpr std::uint16_t kMinMixingRate = 5000;
inline constexpr std::uint16_t kMaxMixingRate = 44000;
inline constexpr std::uint16_t kMixingRateStep = 1000;
inline constexpr std::uint16_t kStartMixingRate = 10000;

}  // namespace music
