// The background module player: four-channel MOD music decoded by libopenmpt
// and shaped by a model of the chosen old sound device, played into the output
// the program's entry point installed, or pulled offline (player_output.h).
// The output's clock plays the part of the old timer interrupt: it renders in
// the background while the program's thread draws and waits.
#pragma once

#include <cstdint>
#include <string>

#include "music/device_table.h"
#include "music/player_output.h"

namespace music {

// PlayModule's play mode that loops the module at its end.
inline constexpr std::uint8_t kPlayModeLoop = 4;

// PlayModule statuses.
inline constexpr std::uint16_t kPlayStarted = 0;
inline constexpr std::uint16_t kPlayNotAModule = 1;
inline constexpr std::uint16_t kPlayAlreadyPlaying = 2;
inline constexpr std::uint16_t kPlayOutOfMemory = 4;

// Once per run, before the first start: forgets whether an earlier start
// played silently and why starts failed. Prints nothing; each start opens its
// output itself.
void InitPlayer();
// Per-channel level 0 (silent) to 255 (full); also while playing.
void SetChannelVolumes(std::uint8_t channel1, std::uint8_t channel2, std::uint8_t channel3,
                       std::uint8_t channel4);
// Loads the whole file from the pack and starts it in the
// background; returns at once with the status.
void PlayModule(std::uint16_t& status, std::uint16_t deviceCode, std::uint16_t mixingRate,
                std::uint8_t sbPro, std::uint8_t playMode, const char* fileName);
// Stops playing and gives back the output and the module's memory; does
// nothing when nothing plays.
void StopPlayer();

// Empty once a start since InitPlayer has played, or when none was tried;
// otherwise why each start failed ("QW-TRANS.MOD: No such file or
// directory"), for the line after the run.
std::string MusicNotPlayedReason();

// True when a module started since InitPlayer found no usable host audio
// output and played silently (into the silent sink): the run's end says so.
bool PlayedWithoutOutput();

// The offline pull, for a run that takes the sound itself (a recording, a
// test) rather than a device: with true, later starts open no device and
// nothing pulls but PullOffline.
void PlayOffline(bool offline);
// A module plays offline now.
bool PlayingOffline();
// Up to `frames` frames as a device would get them (kOfflineRateHz,
// kOfflineChannels); returns how many it rendered, 0 while no module plays
// offline. The caller fills the rest.
int PullOffline(float* out, int frames);

}  // namespace music
