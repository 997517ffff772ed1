// The device models and where their figures come from.
//
// 0 PC speaker. Driven by pulse-width modulation through channel 2 of the
//   8253/8254 timer, whose input clock is 1,193,180 Hz (IBM PC Technical
//   Reference; every PC since uses the same 14.31818 MHz / 12 clock). One
//   sample is one timer period of 1,193,180 / rate ticks, and the pulse width
//   can be any whole number of ticks in it, so there are 1,193,180 / rate
//   output levels (63 at 18.9 kHz; 27 at 44 kHz, 238 at 5 kHz). The levels are
//   unipolar (the pin is on or off for part of the period); the sound reaches us
//   as its AC part, so the quantiser spans the whole range evenly. The small
//   speaker in its metal case gives a muffled tone: a one-pole low-pass at
//   3.5 kHz (our estimate of the cone's roll-off), applied before the
//   quantiser, as the mixer's output is what the speaker has to follow: the
//   pulse-width hiss itself stays bright, as it was heard.
// 1 DAC on LPT1. One byte per sample written to the printer port's data
//   register into an R-2R resistor ladder: 8-bit unsigned, 256 levels, mono, at
//   whatever rate the timer interrupt delivered (the chosen rate).
// 7 Sound Blaster 1.x/2.0. The DSP plays 8-bit unsigned mono by DMA at the
//   chosen rate (Creative's DSP reference: rate = 1,000,000 / (256 - time
//   constant), up to 23 kHz, 44.1 kHz on DSP 2.01+).
// 7 with sbPro. The Sound Blaster Pro's stereo bit interleaves left and right
//   bytes; the DSP then runs at twice the rate, so stereo tops out at 22,050 Hz
//   (its documented stereo rates are 11,025 and 22,050 Hz): stereo, 8-bit,
//   rate clamped to 22,050 Hz.
// 11 Disney Sound Source. Bytes into a 16-entry FIFO on the printer port, read
//   out by the box's own clock at a fixed rate of about 7 kHz whatever the
//   program asks for: 8-bit, mono, 7,000 Hz.
#include "music/sound_models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "music/device_codes.h"

namespace music {

namespace {

constexpr double kSpeakerLowpassHz = 3500.0;
constexpr int kLowestRateHz = 4000;
constexpr int kHighestRateHz = 48000;

}  // namespace

DeviceModel ModelForDevice(std::uint16_t deviceCode, std::uint16_t mixingRateHz,
                           std::uint8_t sbPro) {
  const int rate = std::clamp<int>(mixingRateHz, kLowestRateHz, kHighestRateHz);
  DeviceModel model;
  model.rateHz = rate;
  switch (deviceCode) {
    case kDevicePcSpeaker:
      model.levels = kPitClockHz / rate;
      model.lowpassHz = kSpeakerLowpassHz;
      break;
    case kDeviceLptDac:
      model.levels = 256;
      break;
    case kDeviceSoundBlaster:
      model.levels = 256;
      if (sbPro) {
        model.channels = 2;
        model.rateHz = std::min(rate, kSbProStereoMaxHz);
      }
      break;
    case kDeviceSoundSource:
      model.levels = 256;
      model.rateHz = kSoundSourceRateHz;
      break;
    default:
      model.channels = 2;
      break;
  }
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
  // Unsigned code 0..levels-1 with silence at levels / 2 (128 for 8 bits),
  // then back to [-1, 1].
  const int half = model_.levels / 2;
  const float top = static_cast<float>(model_.levels - 1);
  const float scale = static_cast<float>(half);
  const float back = 1.0f / scale;
  for (int i = 0; i < count; ++i) {
    // Non-negative after the clamp, so truncation rounds down.
    const int code = static_cast<int>(std::clamp(samples[i] * scale + scale + 0.5f, 0.0f, top));
    samples[i] = static_cast<float>(code - half) * back;
  }
}

}  // namespace music
