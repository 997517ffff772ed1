// The module player's offline pull: the sound as the native output would hand
// it on (libsoxr from the device model's rate, the model's channels on two),
// at 48 kHz stereo, pulled by the run itself. No device, no thread.
#pragma once

#include <memory>
#include <vector>

#include "hosts/audio/rate_converter.h"
#include "music/mixer.h"
#include "music/player_output.h"

namespace hosts::audio {

// The player's opener of this pull (music::UseOfflinePull).
std::unique_ptr<music::OfflinePull> OpenOfflinePull(music::ModuleMixer& mixer);

class ConvertedPull final : public music::OfflinePull {
 public:
  // Pulls from `mixer`, which must outlive it.
  explicit ConvertedPull(music::ModuleMixer& mixer);
  ConvertedPull(const ConvertedPull&) = delete;
  ConvertedPull& operator=(const ConvertedPull&) = delete;

  // Renders `frames`, fewer once a module played once has ended and what the
  // device model and the conversion still held of it is out: from then on
  // nothing, and the caller's silence is what they would have given.
  int Pull(float* out, int frames) override;

  // Converted frames of exact silence, one after the other, after which the
  // converter holds nothing more of the module: a second, far beyond its
  // filters' length and its blocks (libsoxr's few milliseconds), so that
  // what it gives for silence from then on is the same silence.
  static constexpr int kSettleFrames = music::kOfflineRateHz;

 private:
  static void ModelFrames(void* self, float* out, int frames);
  // Counts the silent frames at the end of a block just converted from silence.
  void CountSilence(const float* frames, int count);

  music::ModuleMixer& mixer_;
  std::unique_ptr<RateConverter> resampler_;  // none when the rates are the same
  std::vector<float> resampled_;              // model channels at 48 kHz
  int silentFrames_ = 0;  // converted since the mixer went silent, exact silence, in a row
  bool done_ = false;     // nothing more to render
};

}  // namespace hosts::audio
