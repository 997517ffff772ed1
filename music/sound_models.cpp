// A device's model at the chosen rate, and the filter that applies it: the
// low-pass, then the quantiser to the device's levels.
#include "music/sound_models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace music {

namespace {

// A model's rate stays within these whatever is asked (the menu offers
// 5,000 to 44,000 Hz).
constexpr int kLowestRateHz = 4000;
constexpr int kHighestRateHz = 48000;

// The sample a device of `levels` output levels gives for `v`: an unsigned
// code 0..levels-1 with silence at levels / 2 (128 for 8 bits), then back
// to [-1, 1].
float Quantised(float v, int levels) {
  const int half = levels / 2;
  const float top = static_cast<float>(levels - 1);
  const float scale = static_cast<float>(half);
  const float back = 1.0f / scale;
  // Non-negative after the clamp, so truncation rounds down.
  const int code = static_cast<int>(std::clamp(v * scale + scale + 0.5f, 0.0f, top));
  return static_cast<float>(code - half) * back;
}

}  // namespace

DeviceModel ModelForDevice(std::uint16_t deviceCode, std::uint16_t mixingRateHz,
                           std::uint8_t sbPro) {
  const SoundDevice* device = FindSoundDevice(deviceCode, sbPro != 0);
  const SoundModelRule& rule = device ? device->model : kPlainMix;
  int rate = std::clamp<int>(mixingRateHz, kLowestRateHz, kHighestRateHz);
  if (rule.fixedRateHz != 0) rate = rule.fixedRateHz;
  if (rule.maxRateHz != 0) rate = std::min(rate, rule.maxRateHz);
  DeviceModel model;
  model.rateHz = rate;
  model.channels = rule.channels;
  model.levels = rule.levelClockHz != 0 ? rule.levelClockHz / rate : rule.levels;
  model.lowpassHz = rule.lowpassHz;
  return model;
}

DeviceModelFilter::DeviceModelFilter(const DeviceModel& model) : model_(model) {
  if (model.lowpassHz > 0.0) {
    lowpassCoefficient_ = 1.0 - std::exp(-2.0 * std::numbers::pi * model.lowpassHz / model.rateHz);
  }
}

void DeviceModelFilter::Apply(float* samples, int frames) {
  const int channels = model_.channels;
  const int count = frames * channels;
  if (model_.lowpassHz > 0.0) {
    for (int c = 0; c < channels; ++c) {
      double state = lowpassState_[c];
      for (int i = c; i < count; i += channels) {
        state += lowpassCoefficient_ * (samples[i] - state);
        samples[i] = static_cast<float>(state);
      }
      lowpassState_[c] = state;
    }
  }
  if (model_.levels < 2) return;
  for (int i = 0; i < count; ++i) samples[i] = Quantised(samples[i], model_.levels);
}

bool DeviceModelFilter::Settled() const {
  if (model_.lowpassHz <= 0.0) return true;  // silence in, the same silence out
  // Given silence the low-pass only shrinks towards 0, keeping its sign, and
  // the quantiser is monotonic: where its output is +0.0 now it stays so.
  for (int c = 0; c < model_.channels; ++c) {
    float out = static_cast<float>(lowpassState_[c]);
    if (model_.levels >= 2) out = Quantised(out, model_.levels);
    if (!ExactSilence(out)) return false;
  }
  return true;
}

}  // namespace music
