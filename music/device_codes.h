// The sound device codes the device menu hands on, the player takes and the
// device models know.
#pragma once

#include <cstdint>

namespace music {

inline constexpr std::uint16_t kDevicePcSpeaker = 0;
inline constexpr std::uint16_t kDeviceLptDac = 1;
inline constexpr std::uint16_t kDeviceSoundBlaster = 7;
inline constexpr std::uint16_t kDeviceSoundSource = 11;
// The menu's "no sound" item: nothing is played.
inline constexpr std::uint16_t kNoSound = 255;

}  // namespace music
