// The conversion from the device model's rate to the host's: a tone keeps its
// frequency, level and timing, left stays left, what it holds back stays
// small, and the output path hands on the same frames however the device
// cuts its buffers, also once a module that does not loop has ended.
#include "hosts/audio/rate_converter.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "music/mixer.h"
#include "tests/support/music_fixture.h"

namespace {

using music_test::PlayerTest;
using music_test::Rms;

constexpr int kHostRateHz = 48000;

// A sine on each channel (its own frequency per channel), amplitude 0.5,
// from frame 0 on.
struct Tones {
  int rateHz = 0;
  std::vector<double> hz;
  long frame = 0;
  static void Pull(void* self, float* out, int frames) {
    auto* t = static_cast<Tones*>(self);
    const int channels = static_cast<int>(t->hz.size());
    for (int f = 0; f < frames; ++f, ++t->frame) {
      for (int c = 0; c < channels; ++c) {
        out[f * channels + c] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * t->hz[c] *
                                              static_cast<double>(t->frame) / t->rateHz));
      }
    }
  }
};

// Amplitude of the component at `hz` in one channel, Hann window over `n` frames from `from`.
double Amplitude(const std::vector<float>& x, int channels, int channel, std::size_t from, int n,
                 double hz) {
  std::complex<double> sum = 0.0;
  double windowSum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
    sum += w * x[(from + i) * channels + channel] *
           std::polar(1.0, -2.0 * std::numbers::pi * hz * i / kHostRateHz);
    windowSum += w;
  }
  return 2.0 * std::abs(sum) / windowSum;
}

double Db(double ratio) {
  return 20.0 * std::log10(ratio);
}

TEST(RateConverter, ToneKeepsItsFrequencyAndLevelAndLeavesNoImages) {
  struct Case {
    int rateHz;
    std::vector<double> hz;  // per channel
  } cases[] = {
      {22000, {1000.0}},        {22000, {8000.0}}, {7000, {440.0}},    {7000, {2500.0}},
      {11000, {3000.0}},        {18900, {6000.0}}, {44000, {15000.0}}, {32000, {250.0}},
      {22050, {500.0, 7000.0}},  // stereo: each channel its own tone
  };
  constexpr int kFrames = 3 * 8192;
  constexpr int kWindow = 8192;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rateHz) + " Hz, " + std::to_string(c.hz[0]) + " Hz tone");
    const int channels = static_cast<int>(c.hz.size());
    Tones tones{c.rateHz, c.hz};
    hosts::audio::RateConverter converter(c.rateHz, kHostRateHz, channels, &Tones::Pull, &tones);
    std::vector<float> out(static_cast<std::size_t>(kFrames) * channels);
    ASSERT_EQ(converter.Read(out.data(), kFrames), kFrames);
    for (int ch = 0; ch < channels; ++ch) {
      const double hz = c.hz[ch];
      const double level = Amplitude(out, channels, ch, kFrames - kWindow, kWindow, hz);
      EXPECT_NEAR(Db(level / 0.5), 0.0, 0.05) << "channel " << ch;
      // The tone is where it should be: nothing a few hertz off it (a wrong
      // ratio moves it by the ratio's error).
      for (double off : {-30.0, 30.0}) {
        EXPECT_LT(Db(Amplitude(out, channels, ch, kFrames - kWindow, kWindow, hz + off) / level),
                  -40.0)
            << "channel " << ch << " at " << off << " Hz off";
      }
      // Its first images, where the host's band has room for them (libsoxr's
      // 16-bit recipes leave them at about -118 dB), and the other channel's tone.
      std::vector<double> elsewhere = {c.rateHz - hz, c.rateHz + hz};
      for (int other = 0; other < channels; ++other) {
        if (other != ch) elsewhere.push_back(c.hz[other]);
      }
      for (double at : elsewhere) {
        if (at >= kHostRateHz / 2.0 - 100.0) continue;
        EXPECT_LT(Db(Amplitude(out, channels, ch, kFrames - kWindow, kWindow, at) / level), -130.0)
            << "channel " << ch << " at " << at << " Hz";
      }
    }
  }
}

// The output is in step with the input from the very first frames: the
// converter's own delay is taken out, and the first read is whole.
TEST(RateConverter, FirstReadIsWholeAndInTime) {
  for (int rateHz : {22000, 7000, 44000}) {
    SCOPED_TRACE(rateHz);
    constexpr double kHz = 440.0;
    Tones tones{rateHz, {kHz}};
    hosts::audio::RateConverter converter(rateHz, kHostRateHz, 1, &Tones::Pull, &tones);
    std::vector<float> out(1024);
    ASSERT_EQ(converter.Read(out.data(), 1024), 1024);
    double worst = 0.0;
    // From 5 ms on, past the filter's reach before the tone began.
    for (int i = 240; i < 1024; ++i) {
      const double want = 0.5 * std::sin(2.0 * std::numbers::pi * kHz * i / kHostRateHz);
      worst = std::max(worst, std::abs(out[i] - want));
    }
    EXPECT_LT(worst, 1e-3);
  }
}

// What the converter has pulled beyond what it handed on, in input frames:
// a volume change waits behind all of it.
TEST(RateConverter, HoldsBackOnlyAFewMilliseconds) {
  for (int rateHz : {5000, 7000, 11000, 18900, 22000, 22050, 44000}) {
    SCOPED_TRACE(rateHz);
    Tones tones{rateHz, {300.0}};
    hosts::audio::RateConverter converter(rateHz, kHostRateHz, 1, &Tones::Pull, &tones);
    std::vector<float> out(1024);
    double most = 0.0;
    std::int64_t handedOn = 0;
    for (int call = 0; call < 200; ++call) {
      converter.Read(out.data(), 1024);
      handedOn += 1024;
      const double ahead = static_cast<double>(converter.framesPulled()) -
                           static_cast<double>(handedOn) * rateHz / kHostRateHz;
      most = std::max(most, ahead);
    }
    // 235 at most where measured (11,000 Hz), up to one render block of it
    // ours; libsoxr's default DFT blocks would hold two to four times as much.
    EXPECT_LT(most, 320.0);
    EXPECT_GT(most, 0.0);
  }
}

class OutputPathTest : public PlayerTest {
 protected:
  // A start of the held notes with this play mode, as PlayModule takes it.
  static void Start(std::uint16_t device, std::uint16_t rate, std::uint8_t sbPro,
                    std::uint8_t playMode) {
    std::uint16_t status = 99;
    music::PlayModule(status, device, rate, sbPro, playMode, "HELD.MOD");
    ASSERT_EQ(status, music::kPlayStarted);
  }
  void SetUp() override {
    PlayerTest::SetUp();
    music_test::WriteFile("HELD.MOD", modmaker::WriteMod(music_test::HeldNotes()));
  }
  static std::vector<float> Pull(const std::vector<int>& sizes) {
    std::vector<float> all;
    for (int frames : sizes) {
      std::vector<float> part(static_cast<std::size_t>(frames) * 2);
      music::PullOffline(part.data(), frames);
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
};

// A device may ask for any number of frames at a time: the same frames come
// out for one large request as for many small ones of odd sizes.
TEST_F(OutputPathTest, SameFramesHoweverTheRequestsAreCut) {
  struct Case {
    std::uint16_t device, rate;
    std::uint8_t sbPro;
  } cases[] = {
      {music::kDeviceSoundBlaster, 22000, 0},
      {music::kDeviceSoundBlaster, 22050, 1},
      {music::kDeviceSoundSource, 22000, 0},
      {music::kDevicePcSpeaker, 18900, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    Start(c.device, c.rate, c.sbPro, music::kPlayModeLoop);
    const std::vector<float> whole = Pull({5000});
    music::StopPlayer();
    Start(c.device, c.rate, c.sbPro, music::kPlayModeLoop);
    const std::vector<float> cut = Pull({1, 1023, 7, 2048, 333, 1588});
    music::StopPlayer();
    ASSERT_GT(Rms(whole, 2 * 100), 0.05);
    EXPECT_EQ(whole, cut);
  }
}

// A module played once runs out: from its end on the device gets silence,
// whole buffers of it, with nothing of the music left behind.
TEST_F(OutputPathTest, AfterTheEndOfAModulePlayedOnceOnlySilence) {
  constexpr int kRate = 22000;
  Start(music::kDeviceSoundBlaster, kRate, 0, 1);
  const std::vector<float> model = Render(5 * kRate);
  music::StopPlayer();
  std::size_t modelEnd = model.size();
  while (modelEnd > 0 && model[modelEnd - 1] == 0.0f) --modelEnd;
  ASSERT_GT(modelEnd, std::size_t{2 * kRate});  // it played ...
  ASSERT_LT(modelEnd, std::size_t{4 * kRate});  // ... and ended
  Start(music::kDeviceSoundBlaster, kRate, 0, 1);
  const std::vector<float> host = Pull(std::vector<int>(250, 1024));  // 5.3 s
  const std::size_t end = modelEnd * kHostRateHz / kRate * 2;
  EXPECT_GT(Rms(host, end - 2 * 4800, end - 2 * 480), 0.1);  // playing up to its end
  const std::size_t quiet = end + 2 * 480;                   // 10 ms later
  ASSERT_LT(quiet, host.size());
  const auto from = host.begin() + static_cast<std::ptrdiff_t>(quiet);
  EXPECT_EQ(*std::max_element(from, host.end()), 0.0f);
  EXPECT_EQ(*std::min_element(from, host.end()), 0.0f);
}

// Through the conversion too, what was rendered before a volume change is
// out of the way early in the next device buffer: the lower the device's
// rate, the longer the converter's blocks.
TEST_F(OutputPathTest, VolumeChangeGetsThroughTheConversionWithinABuffer) {
  struct Case {
    std::uint16_t rate;
    std::size_t silentFrom;  // host frames into the next buffer
  } cases[] = {{22000, 512}, {11000, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Start(music::kDeviceLptDac, c.rate, 0, music::kPlayModeLoop);
    Pull({2048});
    music::SetChannelVolumes(0, 0, 0, 0);
    const std::vector<float> after = Pull({1024, 1024});
    EXPECT_GT(Rms(after, 0, 2 * 64), 0.01);  // the held notes were still sounding
    EXPECT_LT(Rms(after, 2 * c.silentFrom), 1e-6);
    music::StopPlayer();
    music::SetChannelVolumes(255, 255, 255, 255);
  }
}

}  // namespace
