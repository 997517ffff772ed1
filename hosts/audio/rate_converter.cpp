#include "hosts/audio/rate_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cstddef>
#include <new>

namespace hosts::audio {

namespace {

// libsoxr's high-quality recipe, linear phase and 20 bits: the images at
// least as deep as libsamplerate's SINC_FASTEST put them, about 120 dB
// down (16 bits lose up to 23 dB of that). Its band edges are set by hand:
// flat to 78 % of the device's Nyquist frequency and rejecting from 103 %
// keeps every frequency at least as loud as SINC_FASTEST did (it fell 3 dB
// by 80 %), and the short filter this allows, with the smallest DFT blocks
// (256 points), holds back at most about 150 model frames (8 ms at 18.9 kHz;
// 235 frames, 21 ms, at 11 kHz), so volume changes stay prompt. The recipe's
// own edges (91 % to 100 %) and DFT sizes held back 45 ms at 22 kHz.
constexpr unsigned long kConverterRecipe = SOXR_HQ;
constexpr double kPassbandEnd = 0.78;
constexpr double kStopbandBegin = 1.03;
constexpr unsigned kLog2DftSize = 8;

}  // namespace

RateConverter::RateConverter(int inRateHz, int outRateHz, int channels, Source source, void* state)
    : channels_(channels), source_(source), state_(state) {
  block_.resize(static_cast<std::size_t>(kBlockFrames) * channels);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(kConverterRecipe, 0);
  quality.passband_end = kPassbandEnd;
  quality.stopband_begin = kStopbandBegin;
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = kLog2DftSize;
  runtime.log2_large_dft_size = kLog2DftSize;
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(inRateHz, outRateHz, static_cast<unsigned>(channels), &error, &io, &quality,
                      &runtime);
  if (!soxr_) throw std::bad_alloc();
}

RateConverter::~RateConverter() {
  soxr_delete(soxr_);
}

int RateConverter::Read(float* out, int frames) {
  int done = 0;
  while (done < frames) {
    if (blockAt_ == blockEnd_) {
      source_(state_, block_.data(), kBlockFrames);
      framesPulled_ += kBlockFrames;
      blockAt_ = 0;
      blockEnd_ = kBlockFrames;
    }
    // libsoxr takes only the input that the output asked for needs, so the
    // rest of the block waits here, not in its buffers.
    std::size_t taken = 0;
    std::size_t made = 0;
    const soxr_error_t error =
        soxr_process(soxr_, block_.data() + static_cast<std::ptrdiff_t>(blockAt_) * channels_,
                     static_cast<std::size_t>(blockEnd_ - blockAt_), &taken,
                     out + static_cast<std::ptrdiff_t>(done) * channels_,
                     static_cast<std::size_t>(frames - done), &made);
    if (error || (taken == 0 && made == 0)) break;
    blockAt_ += static_cast<int>(taken);
    done += static_cast<int>(made);
  }
  std::fill(out + static_cast<std::ptrdiff_t>(done) * channels_,
            out + static_cast<std::ptrdiff_t>(frames) * channels_, 0.0f);
  return done;
}

}  // namespace hosts::audio
