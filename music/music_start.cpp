// TEMPORARY scaffold: replaced by the real implementation.
#include "music/music_start.h"
#include "music/module_player.h"
DeviceChoice deviceChoice = {};
bool moduleMemoryOk = false;
std::int16_t currentVolume = 0;
void SetUpMusic(const char*) { InitPlayer(); deviceChoice = DeviceMenu(); }
void StartModule(const char*) {}
void RampVolume(std::int16_t, std::int16_t, std::int16_t) {}
void ResetMusicStartState() {}
