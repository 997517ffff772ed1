/*
 * Turns a mixer's output into offline frames, a block at a time, as the caller pulls them. When
 * the model's rate differs from the offline one, the converter fetches its input through
 * ModelFrames; otherwise the mixer renders straight into the same buffer. Once done_ is set it
 * stays set, and later pulls give nothing.
 */
#include "hosts/audio/offline_pull.h"

#include <algorithm>

#include "hosts/audio/output_frames.h"
#include "music/sound_models.h"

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

void ConvertedPull::CountSilence(const float* frames, int count) {
  for (const float* v = frames; v < frames + count * music::kOfflineChannels;
       v += music::kOfflineChannels) {
    bool silent = true;
    for (int c = 0; c < music::kOfflineChannels; ++c) silent = silent && music::ExactSilence(v[c]);
    // One audible frame restarts the run, which otherwise carries over from block to block.
    silentFrames_ = silent ? silentFrames_ + 1 : 0;
  }
}

int ConvertedPull::Pull(float* out, int frames) {
  const int channels = mixer_.model().channels;
  float* at = out;
  int left = frames;
  while (left > 0 && !done_) {
    const int block = std::min(left, kDeviceBufferFrames);
    // Without a conversion the mixer's silence comes out as it is.
    const bool fromSilence = mixer_.Silent();
    if (fromSilence && !resampler_) {
      done_ = true;
      break;
    }
    if (resampler_) {
      resampler_->Read(resampled_.data(), block);
    } else {
      mixer_.Render(resampled_.data(), block);
    }
    for (int f = 0; f < block; ++f) {
      ToHostChannels(resampled_.data() + f * channels, channels, at + f * music::kOfflineChannels,
                     music::kOfflineChannels, 1.0f);
    }
    // fromSilence was read before rendering, so a block in which the mixer falls silent still
    // counts as sound.
    if (fromSilence) {
      CountSilence(at, block);
    } else {
      silentFrames_ = 0;
    }
    // Tested once a block, so a block is delivered whole even when the limit falls inside it.
    done_ = silentFrames_ >= kSettleFrames;
    at += block * music::kOfflineChannels;
    left -= block;
  }
  // Less than asked only when done_ stopped the loop: asking a finished pull for 1000 frames
  // returns 0.
  return frames - left;
}

std::unique_ptr<music::OfflinePull> OpenOfflinePull(music::ModuleMixer& mixer) {
  return std::make_unique<ConvertedPull>(mixer);
}

}  // namespace hosts::audio
