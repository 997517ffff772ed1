// Where the module player's sound goes. The player ends at the pull function
// (mixer.h); an output is a host's part (hosts/audio/) that pulls from the
// mixer on its own clock: a sound device's callback, a thread standing in for
// a missing device, the page's audio clock, or nobody's at all, when the run
// pulls the sound itself (the offline pull: a recording, a test). The
// program's entry point installs the opener; the player opens an output at
// each start and closes it at the stop.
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
  enum class Kind { kDevice, kSilentSink, kOffline };

  // Stops pulling and gives back whatever the output holds.
  virtual ~PlayerOutput() = default;
  virtual Kind kind() const = 0;
  // Offline only: the next `frames` frames as a device would get them
  // (kOfflineRateHz, kOfflineChannels, interleaved).
  virtual void PullOffline(float* out, int frames) = 0;
  // The program set the levels (PackLevels). The mix reads them itself; an
  // output that applies the output gain later (the web page's) hands it on
  // here at once. Nothing to do for the others.
  virtual void LevelsSet(std::uint32_t /*packedLevels*/) {}
};

// Opens an output pulling from `mixer`, which outlives it; `offline` opens no
// device. May throw std::bad_alloc.
using PlayerOutputOpener = std::unique_ptr<PlayerOutput> (*)(ModuleMixer& mixer, bool offline);

// The opener later starts use. Without one a start plays to nobody: the
// module loads and stands still (a tool that only wants the pictures).
void UsePlayerOutput(PlayerOutputOpener open);

}  // namespace music
