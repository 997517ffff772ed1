// What the conversion to the host's rate does to each device's sound, before
// (libsamplerate's SINC_FASTEST, as the player used it) and now (the player's
// RateConverter): a sine sweep at the device's rate, through the device's
// model (its quantiser, the PC speaker's low-pass), then through each
// converter to 48 kHz. At each sweep point it reads, with a Blackman-Harris
// window over 65,536 output frames:
//   level      the tone's level at the output, in dB against the tone fed in
//              (the PC speaker's own low-pass shows in both columns);
//   rejection  how far the loudest image of the tone (k x rate +- f, folded
//              at 24 kHz) lies below the tone at the output, in dB, read
//              where the images land above the device's Nyquist frequency.
// A point is "worse" when the converter now loses more than 1 dB of level or
// of rejection against before; the run exits 1 if any point is.
//   build/bench/bench_resampler_sweep
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "hosts/audio/rate_converter.h"
#include "music/device_table.h"
#include "music/sound_models.h"

namespace {

constexpr int kHostRateHz = 48000;
constexpr int kSkipFrames = 8192;  // the converters' start
constexpr int kWindowFrames = 65536;
constexpr double kToneAmplitude = 0.5;
constexpr double kAllowedLossDb = 1.0;
// Sweep points as fractions of the device's Nyquist frequency, each nudged off
// round figures so that no harmonic of the quantiser lands on an image.
constexpr double kSweep[] = {0.01, 0.05, 0.1, 0.2,  0.3, 0.4,  0.5, 0.6,
                             0.7,  0.75, 0.8, 0.85, 0.9, 0.95, 0.98};
constexpr double kNudge = 1.0013;

struct Device {
  std::uint16_t code, rate;
  std::uint8_t sbPro;
  const char* name;
};
constexpr Device kDevices[] = {
    {music::kDevicePcSpeaker, 18900, 0, "PC speaker 18,900 Hz"},
    {music::kDeviceLptDac, 11000, 0, "DAC on LPT1 11,000 Hz"},
    {music::kDeviceSoundBlaster, 22000, 0, "Sound Blaster 22,000 Hz"},
    {music::kDeviceSoundBlaster, 44000, 0, "Sound Blaster 44,000 Hz"},
    {music::kDeviceSoundBlaster, 22050, 1, "Sound Blaster Pro 22,050 Hz stereo"},
    {music::kDeviceSoundSource, 7000, 0, "Sound Source 7,000 Hz"},
};

// The tone at the device's rate as its model leaves it, on every channel.
class ModelTone {
 public:
  ModelTone(const music::DeviceModel& model, double hz)
      : model_(model), filter_(model), step_(2.0 * std::numbers::pi * hz / model.rateHz) {}
  void Render(float* out, int frames) {
    for (int f = 0; f < frames; ++f, ++frame_) {
      const auto v =
          static_cast<float>(kToneAmplitude * std::sin(step_ * static_cast<double>(frame_)));
      for (int c = 0; c < model_.channels; ++c) out[f * model_.channels + c] = v;
    }
    filter_.Apply(out, frames);
  }
  static void Pull(void* self, float* out, int frames) {
    static_cast<ModelTone*>(self)->Render(out, frames);
  }

 private:
  music::DeviceModel model_;
  music::DeviceModelFilter filter_;
  double step_;
  long frame_ = 0;
};

// The first channel of the host frames, once the converter has settled.
std::vector<float> FirstChannel(const std::vector<float>& frames, int channels) {
  std::vector<float> out;
  for (std::size_t i = static_cast<std::size_t>(kSkipFrames) * channels; i < frames.size();
       i += channels) {
    out.push_back(frames[i]);
  }
  return out;
}

// Before: libsamplerate in callback mode, 64 model frames at a time.
std::vector<float> ThroughSincFastest(const music::DeviceModel& model, double hz) {
  ModelTone tone(model, hz);
  struct Feed {
    ModelTone* tone;
    std::vector<float> block;
  } feed{&tone, std::vector<float>(static_cast<std::size_t>(64) * model.channels)};
  auto pull = [](void* self, float** data) -> long {
    auto* f = static_cast<Feed*>(self);
    f->tone->Render(f->block.data(), 64);
    *data = f->block.data();
    return 64;
  };
  int error = 0;
  SRC_STATE* state = src_callback_new(pull, SRC_SINC_FASTEST, model.channels, &error, &feed);
  const int frames = kSkipFrames + kWindowFrames;
  std::vector<float> out(static_cast<std::size_t>(frames) * model.channels);
  long done = 0;
  while (state && done < frames) {
    const long got = src_callback_read(state, static_cast<double>(kHostRateHz) / model.rateHz,
                                       frames - done, out.data() + done * model.channels);
    if (got <= 0) break;
    done += got;
  }
  src_delete(state);
  return FirstChannel(out, model.channels);
}

// Now: the player's own converter.
std::vector<float> ThroughRateConverter(const music::DeviceModel& model, double hz) {
  ModelTone tone(model, hz);
  hosts::audio::RateConverter converter(model.rateHz, kHostRateHz, model.channels, &ModelTone::Pull,
                                        &tone);
  const int frames = kSkipFrames + kWindowFrames;
  std::vector<float> out(static_cast<std::size_t>(frames) * model.channels);
  converter.Read(out.data(), frames);
  return FirstChannel(out, model.channels);
}

// The amplitude of the component at `hz`, by a windowed DFT at that frequency.
double Amplitude(const std::vector<float>& x, double hz) {
  static const std::vector<double> window = [] {
    std::vector<double> w(kWindowFrames);
    for (int i = 0; i < kWindowFrames; ++i) {
      const double t = 2.0 * std::numbers::pi * i / (kWindowFrames - 1);
      w[i] =
          0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    }
    return w;
  }();
  static const double windowSum = [] {
    double sum = 0.0;
    for (double v : window) sum += v;
    return sum;
  }();
  const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * hz / kHostRateHz);
  std::complex<double> rotor = 1.0;
  std::complex<double> sum = 0.0;
  for (int i = 0; i < kWindowFrames; ++i) {
    sum += window[i] * static_cast<double>(x[i]) * rotor;
    rotor *= turn;
    if ((i & 1023) == 1023) rotor /= std::abs(rotor);  // keeps the rotation exact
  }
  return 2.0 * std::abs(sum) / windowSum;
}

// The images of a tone at `hz` from a device at `rateHz` that can be told
// apart from the device's own sound: k x rate +- hz as heard at the host's
// rate (folded back at half of it), where they land above the device's
// Nyquist frequency. Below it the device's quantiser has its own products
// and noise, which every converter passes as the device's sound; images that
// fold back there (the Sound Blaster at 44 kHz, below 18 kHz) are not read.
std::vector<double> Images(double hz, int rateHz) {
  std::vector<double> images;
  constexpr double kMarginHz = 40.0;
  for (int k = 1; k * rateHz - hz < 3.0 * kHostRateHz; ++k) {
    for (double image : {k * rateHz - hz, k * rateHz + hz}) {
      double heard = std::fmod(image, kHostRateHz);
      if (heard > kHostRateHz / 2.0) heard = kHostRateHz - heard;
      if (heard > rateHz / 2.0 + kMarginHz && heard < kHostRateHz / 2.0 - kMarginHz) {
        images.push_back(heard);
      }
    }
  }
  return images;
}

struct Reading {
  double levelDb = 0.0;
  double rejectionDb = 0.0;
};

// Rejection is NaN where no image can be read.
Reading Read(const std::vector<float>& out, double hz, int rateHz) {
  const double tone = Amplitude(out, hz);
  const std::vector<double> images = Images(hz, rateHz);
  double loudest = 1e-12;
  for (double image : images) loudest = std::max(loudest, Amplitude(out, image));
  return {20.0 * std::log10(tone / kToneAmplitude),
          images.empty() ? std::nan("") : 20.0 * std::log10(tone / loudest)};
}

std::string Decibels(double db, int decimals) {
  if (std::isnan(db)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, db);
  return text;
}

}  // namespace

int main() {
  bool anyWorse = false;
  std::printf(
      "Each device's model, then the conversion to %d Hz: level of the tone (dB) and\n"
      "rejection of its images (dB below the tone), before (SINC_FASTEST) and now.\n",
      kHostRateHz);
  for (const Device& d : kDevices) {
    const music::DeviceModel model = music::ModelForDevice(d.code, d.rate, d.sbPro);
    std::printf("\n%s\n", d.name);
    std::printf(
        "| f/Nyquist | f (Hz) | level before | level now | rejection before | "
        "rejection now | |\n|---|---|---|---|---|---|---|\n");
    double worstLevel = 1e9;
    double worstRejection = 1e9;
    for (double fraction : kSweep) {
      const double hz = fraction * kNudge * model.rateHz / 2.0;
      const Reading before = Read(ThroughSincFastest(model, hz), hz, model.rateHz);
      const Reading now = Read(ThroughRateConverter(model, hz), hz, model.rateHz);
      const double levelChange = now.levelDb - before.levelDb;
      const double rejectionChange =
          std::isnan(now.rejectionDb) ? 0.0 : now.rejectionDb - before.rejectionDb;
      worstLevel = std::min(worstLevel, levelChange);
      worstRejection = std::min(worstRejection, rejectionChange);
      const bool worse = levelChange < -kAllowedLossDb || rejectionChange < -kAllowedLossDb;
      anyWorse = anyWorse || worse;
      std::printf("| %.2f | %.0f | %.2f | %.2f | %s | %s | %s |\n", fraction, hz, before.levelDb,
                  now.levelDb, Decibels(before.rejectionDb, 1).c_str(),
                  Decibels(now.rejectionDb, 1).c_str(), worse ? "worse" : "");
    }
    std::printf("worst change: level %+.2f dB, rejection %+.1f dB\n", worstLevel, worstRejection);
  }
  std::printf("\n%s\n", anyWorse ? "WORSE by more than 1 dB somewhere"
                                 : "nowhere worse than before by more than 1 dB");
  return anyWorse ? 1 : 0;
}
