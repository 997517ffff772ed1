// TEMPORARY scaffold: replaced by the real implementation.
#include "music/module_player.h"
void InitPlayer() {}
void SetChannelVolumes(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void PlayModule(std::uint16_t& status, std::uint16_t, std::uint16_t, std::uint8_t, std::uint8_t,
                const char*) { status = kPlayNotAModule; }
void StopPlayer() {}
