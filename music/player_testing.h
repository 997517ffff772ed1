// Seams of the module player for tests and benchmarks: the memory budget, and
// a look at what plays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/sound_models.h"

namespace music {

namespace player_testing {

// Where a start sends its sound.
enum class Route { kNone, kDevice, kSilentSink, kOffline };

// The most bytes a module file may have; 0 restores the default (1 MiB).
void SetMemoryBudget(std::size_t bytes);
std::size_t MemoryBudget();

Route CurrentRoute();
// The levels last set, channel 1 in the low byte, and how many times they were set.
std::uint32_t ChannelLevels();
std::uint64_t VolumeCalls();
// The device model of the module playing (rate 0 when nothing plays).
DeviceModel PlayingModel();
// Frames rendered since the start, at the model's rate.
std::uint64_t FramesRendered();
// Offline only (libopenmpt is not to be asked while another thread renders): one pass through the
// playing module's order list, in seconds.
double SongSeconds();

// Offline only: the next frames straight from the mixing path, at the
// model's rate and channel count.
void RenderModelFrames(float* out, int frames);

}  // namespace player_testing

}  // namespace music
