// The sound output's one conversion: from the device model's rate to the
// device's, for interleaved float frames.
#pragma once

#include <cstdint>
#include <vector>

struct soxr;

namespace hosts::audio {

// A stream converter from one rate to another for interleaved float frames,
// pulling its input from `source` 64 frames at a time as it needs them:
// libsoxr, linear phase, 20 bits, flat to 78 % of the input's Nyquist
// frequency and rejecting images from 103 % (rate_converter.cpp says why),
// holding back only a few milliseconds of input.
class RateConverter {
 public:
  using Source = void (*)(void* state, float* out, int frames);
  // Throws std::bad_alloc when libsoxr cannot be set up.
  RateConverter(int inRateHz, int outRateHz, int channels, Source source, void* state);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // Exactly `frames` output frames; should the converter fail, the rest is
  // silence. Returns how many were converted.
  int Read(float* out, int frames);
  // Input frames pulled from the source so far.
  std::int64_t framesPulled() const { return framesPulled_; }

  // Model frames the source is asked for at a time: 2.9 ms at 22 kHz.
  static constexpr int kBlockFrames = 64;

 private:
  soxr* soxr_ = nullptr;
  int channels_ = 1;
  Source source_ = nullptr;
  void* state_ = nullptr;
  std::vector<float> block_;  // the source's last block
  int blockAt_ = 0;           // its first frame not yet taken by libsoxr
  int blockEnd_ = 0;
  std::int64_t framesPulled_ = 0;
};

}  // namespace hosts::audio
