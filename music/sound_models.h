// Models of the old sound devices, applied to the mixed music at the device's
// own rate so that each choice sounds as it did: resolution, channels, rate
// and, for the PC speaker, its muffled tone. What each device does stands in
// its entry of the device table (music/device_table.h).
#pragma once

#include <cmath>
#include <cstdint>

#include "music/device_table.h"

namespace music {

// What one device made of the mixed signal.
struct DeviceModel {
  int rateHz = 0;          // the rate the device is fed at
  int channels = 1;        // 1 mono, 2 stereo
  int levels = 0;          // output levels (0: not quantised)
  double lowpassHz = 0.0;  // one-pole low-pass corner (0: none)
};

// The model of a device code at a chosen mixing rate, with the Sound Blaster
// Pro flag: its device's rule at that rate. A code of no device gets a plain
// stereo mix.
DeviceModel ModelForDevice(std::uint16_t deviceCode, std::uint16_t mixingRateHz,
                           std::uint8_t sbPro);

// Exact silence: +0.0, every bit 0 (-0.0 is another sample in a file).
inline bool ExactSilence(float v) {
  return v == 0.0f && !std::signbit(v);
}

// Applies a model to interleaved frames in [-1, 1], keeping the filter state
// from call to call.
class DeviceModelFilter {
 public:
  explicit DeviceModelFilter(const DeviceModel& model);
  void Apply(float* samples, int frames);
  // From now on, given silence, it gives exact silence (+0.0, every bit 0):
  // what the low-pass still holds is below what the device can give.
  bool Settled() const;

 private:
  DeviceModel model_;
  double lowpassCoefficient_ = 1.0;
  double lowpassState_[2] = {0.0, 0.0};
};

}  // namespace music
