// Instrument synthesis. All sample data is made from scratch: no recording or
// sample from anywhere else goes into the pack.
#include "tools/modmaker/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modmaker {
namespace {

// Each instrument function computes a waveform in doubles at whatever scale is convenient, passes
// it to ToBytes to be normalised to 8-bit, and has Named attach the label, volume and loop. The
// chip tone is the exception and writes its bytes directly. Oscillator, filter and noise state is
// local to a call, so the functions can run in any order without changing each other's output.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Fixed-seed noise in [-1, 1]: the same sequence on every run.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    // Drops the low 8 bits, the least random ones in a generator of this kind. The remaining 0 to
    // 16777215 maps exactly onto -1 to 1.
    return static_cast<double>(state_ >> 8) / 8388607.5 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// Scales to a peak of `peak` (of 127) and rounds to 8-bit signed.
std::vector<std::int8_t> ToBytes(const std::vector<double>& wave, double peak = 124.0) {
  // The tiny floor keeps an all-zero wave from dividing by zero; it comes out as silence.
  double top = 1e-9;
  for (double v : wave) top = std::max(top, std::abs(v));
  std::vector<std::int8_t> out(wave.size());
  for (std::size_t i = 0; i < wave.size(); ++i) {
    out[i] = static_cast<std::int8_t>(std::clamp(std::lround(wave[i] / top * peak), -127L, 127L));
  }
  return out;
}

Sample Named(const char* name, std::vector<std::int8_t> data, int volume, std::size_t loopStart = 0,
             std::size_t loopLength = 0) {
  Sample s;
  s.name = name;
  s.data = std::move(data);
  s.volume = volume;
  s.loopStart = loopStart;
  s.loopLength = loopLength;
  return s;
}

}  // namespace

Sample BassSample() {
  constexpr int kCycle = 64;
  constexpr int kCycles = 24;
  constexpr int kLoopCycles = 4;
  std::vector<double> wave(kCycle * kCycles);
  double low = 0.0;
  double lower = 0.0;
  for (int i = 0; i < static_cast<int>(wave.size()); ++i) {
    // The sweep ends at sample 896 (14 * 64) and the loop starts at 1280 (1536 - 256). Filter and
    // gain are therefore constant inside the loop; a longer sweep would make each repeat jump.
    const double t = std::min(1.0, i / (kCycle * 14.0));
    const double cutoff = 0.55 - 0.40 * t;  // the filter closes over 14 cycles, then holds
    const double saw = 1.0 - 2.0 * (i % kCycle) / kCycle;
    low += cutoff * (saw - low);
    lower += cutoff * (low - lower);
    wave[i] = lower * (1.0 - 0.2 * t);
  }
  const std::size_t loopLength = kCycle * kLoopCycles;
  return Named("bass", ToBytes(wave), 46, wave.size() - loopLength, loopLength);
}

Sample LeadSample(int cycles) {
  constexpr int kCycle = 32;
  std::vector<double> wave(kCycle * cycles);
  double low = 0.0;
  for (int i = 0; i < static_cast<int>(wave.size()); ++i) {
    // 8 samples at 1.0 against 24 at -0.45 nearly cancel, which keeps the pulse close to centred
    // on zero.
    const double pulse = (i % kCycle) < kCycle / 4 ? 1.0 : -0.45;
    low += 0.6 * (pulse - low);
    wave[i] = low;
  }
  // A one-cycle lead has only 32 samples, so its loop shrinks to that single cycle instead of
  // starting before the data.
  const std::size_t loopLength = kCycle * std::min(cycles, 2);
  return Named("lead", ToBytes(wave), 40, wave.size() - loopLength, loopLength);
}

Sample PadSample() {
  constexpr int kLoop = 4096;
  // 64 and 65 whole cycles in one loop: a slow beat that loops seamlessly.
  std::vector<double> wave(2 * kLoop);
  double low = 0.0;
  double lower = 0.0;
  for (int i = 0; i < 2 * kLoop; ++i) {
    const double a = std::fmod(i * 64.0 / kLoop, 1.0);
    const double b = std::fmod(i * 65.0 / kLoop, 1.0);
    const double x = (1.0 - 2.0 * a) + 0.8 * (1.0 - 2.0 * b);
    low += 0.18 * (x - low);
    lower += 0.18 * (low - lower);
    wave[i] = lower;
  }
  // The second pass, where the filters have settled into the loop.
  std::vector<double> loop(wave.begin() + kLoop, wave.end());
  return Named("pad", ToBytes(loop), 36, 0, kLoop);
}

Sample KickSample(double rateHz, double seconds) {
  // Rounds down to an even count, as module files store sample lengths in 16-bit words: 1657
  // becomes 1656.
  const int n = static_cast<int>(rateHz * seconds) / 2 * 2;
  std::vector<double> wave(n);
  double phase = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = i / rateHz;
    const double hz = 45.0 + 110.0 * std::exp(-t / 0.035);
    // Phase is accumulated because the pitch changes at every sample; multiplying the current
    // frequency by the elapsed time would bend the sweep.
    phase += kTwoPi * hz / rateHz;
    const double body = std::sin(phase) * std::exp(-t / 0.16);
    const double click = i < 24 ? (1.0 - i / 24.0) * 0.5 : 0.0;
    // tanh rounds off the loud start, so the tail stays relatively louder once ToBytes scales to
    // the peak.
    wave[i] = std::tanh(1.6 * (body + click));
  }
  return Named("kick", ToBytes(wave), 52);
}

Sample SnareSample(double rateHz, double seconds) {
  const int n = static_cast<int>(rateHz * seconds) / 2 * 2;
  std::vector<double> wave(n);
  Noise noise(0x5A12E);
  double low = 0.0;
  double phase = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = i / rateHz;
    low += 0.5 * (noise.Next() - low);
    phase += kTwoPi * (185.0 + 60.0 * std::exp(-t / 0.01)) / rateHz;
    wave[i] = low * std::exp(-t / 0.07) * 1.3 + 0.8 * std::sin(phase) * std::exp(-t / 0.04);
  }
  return Named("snare", ToBytes(wave), 46);
}

Sample HatSample(double rateHz, double seconds, double decaySeconds) {
  const int n = static_cast<int>(rateHz * seconds) / 2 * 2;
  std::vector<double> wave(n);
  Noise noise(0x4A7);
  double previous = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = i / rateHz;
    const double x = noise.Next();
    // The difference between neighbouring noise values removes the low frequencies.
    wave[i] = (x - previous) * std::exp(-t / decaySeconds);
    previous = x;
  }
  return Named(decaySeconds > 0.1 ? "open hat" : "hat", ToBytes(wave), 28);
}

Sample ChipSample() {
  std::vector<std::int8_t> wave(32);
  // Skipping ToBytes keeps the level at 96 instead of scaling it up to 124.
  for (int i = 0; i < 32; ++i) wave[i] = i < 16 ? 96 : -96;
  return Named("chip", std::move(wave), 30, 0, 32);
}

}  // namespace modmaker
