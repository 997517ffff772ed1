// Where the module player's sound goes: two narrow interfaces, one for each
// way a run hears the music. The player ends at the pull function (mixer.h);
// both are a host's part (hosts/audio/) that pulls from the mixer.
// - A device output pulls on its own clock: a sound device's callback, a
//   thread standing in for a missing device, the page's audio clock.
// - The offline pull has no clock: the run takes the sound itself, frame by
//   frame (a recording, a test).
// The program's entry point installs the openers; the player opens one of
// them at each start and closes it at the stop.
#pragma once

#include <cstdint>
#include <memory>

namespace music {

class ModuleMixer;

// The offline pull hands on this rate and channel count, what a recording takes.
inline constexpr int kOfflineRateHz = 48000;
inline constexpr int kOfflineChannels = 2;

class PlayerOutput {
 public:
  // Stops pulling and gives back whatever the output holds.
  virtual ~PlayerOutput() = default;
  // True when no usable device took the sound and it plays to nobody.
  virtual bool silent() const = 0;
  // The program set the levels (PackLevels). The mix reads them itself; an
  // output that applies the output gain later (the web page's) hands it on
  // here at once. Nothing to do for the others.
  virtual void LevelsSet(std::uint32_t /*packedLevels*/) {}
};

class OfflinePull {
 public:
  virtual ~OfflinePull() = default;
  // Up to `frames` frames as a device would get them (kOfflineRateHz,
  // kOfflineChannels, interleaved); returns how many it rendered. Whoever
  // pulls fills the rest.
  virtual int Pull(float* out, int frames) = 0;
};

// Open an output or a pull from `mixer`, which outlives it. May throw
// std::bad_alloc.
using PlayerOutputOpener = std::unique_ptr<PlayerOutput> (*)(ModuleMixer& mixer);
using OfflinePullOpener = std::unique_ptr<OfflinePull> (*)(ModuleMixer& mixer);

// The openers later starts use: the device output, and the pull while the
// player plays offline (PlayOffline). Without one a start plays to nobody:
// the module loads and stands still (a tool that only wants the pictures).
void UsePlayerOutput(PlayerOutputOpener open);
void UseOfflinePull(OfflinePullOpener open);

}  // namespace music
