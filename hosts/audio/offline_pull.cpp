#include "hosts/audio/offline_pull.h"

#include <algorithm>

#include "hosts/audio/output_frames.h"

namespace hosts::audio {

ConvertedPull::ConvertedPull(music::ModuleMixer& mixer) : mixer_(mixer) {
  const music::DeviceModel& model = mixer_.model();
  resampled_.resize(static_cast<std::size_t>(kDeviceBufferFrames) * model.channels);
  if (model.rateHz != music::kOfflineRateHz) {
    resampler_ = std::make_unique<RateConverter>(model.rateHz, music::kOfflineRateHz,
                                                 model.channels, &ConvertedPull::ModelFrames, this);
  }
}

void ConvertedPull::ModelFrames(void* self, float* out, int frames) {
  static_cast<ConvertedPull*>(self)->mixer_.Render(out, frames);
}

int ConvertedPull::Pull(float* out, int frames) {
  const int channels = mixer_.model().channels;
  float* at = out;
  for (int left = frames; left > 0;) {
    const int block = std::min(left, kDeviceBufferFrames);
    if (resampler_) {
      resampler_->Read(resampled_.data(), block);
    } else {
      mixer_.Render(resampled_.data(), block);
    }
    for (int f = 0; f < block; ++f) {
      ToHostChannels(resampled_.data() + f * channels, channels, at + f * music::kOfflineChannels,
                     music::kOfflineChannels, 1.0f);
    }
    at += block * music::kOfflineChannels;
    left -= block;
  }
  return frames;
}

std::unique_ptr<music::OfflinePull> OpenOfflinePull(music::ModuleMixer& mixer) {
  return std::make_unique<ConvertedPull>(mixer);
}

}  // namespace hosts::audio
