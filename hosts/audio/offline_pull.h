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

  // Renders all `frames`: the mixer plays its silence once a module ends.
  int Pull(float* out, int frames) override;

 private:
  static void ModelFrames(void* self, float* out, int frames);

  music::ModuleMixer& mixer_;
  std::unique_ptr<RateConverter> resampler_;  // none when the rates are the same
  std::vector<float> resampled_;              // model channels at 48 kHz
};

}  // namespace hosts::audio
