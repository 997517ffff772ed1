// The device models: what each device does to the mix, seen in what the
// player renders for it.
#include "music/sound_models.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "tests/support/music_fixture.h"

namespace {

using music_test::PlayerTest;

TEST(DeviceModelTable, EachDeviceItsRateChannelsAndLevels) {
  struct Case {
    std::uint16_t device, rate;
    std::uint8_t sbPro;
    int wantRate, wantChannels, wantLevels;
    double wantLowpassHz = 0.0;
  } cases[] = {
      {music::kDevicePcSpeaker, 18900, 0, 18900, 1, 63, 3500.0},
      {music::kDevicePcSpeaker, 44000, 0, 44000, 1, 27, 3500.0},
      {music::kDevicePcSpeaker, 5000, 0, 5000, 1, 238, 3500.0},
      {music::kDeviceLptDac, 30000, 0, 30000, 1, 256},
      {music::kDeviceSoundBlaster, 44000, 0, 44000, 1, 256},
      {music::kDeviceSoundBlaster, 44000, 1, 22050, 2, 256},
      {music::kDeviceSoundBlaster, 11000, 1, 11000, 2, 256},
      {music::kDeviceSoundSource, 10000, 0, 7000, 1, 256},
      {music::kDeviceSoundSource, 44000, 0, 7000, 1, 256},
      // The Pro flag only counts where a code has a Pro item.
      {music::kDevicePcSpeaker, 18900, 1, 18900, 1, 63, 3500.0},
      {music::kDeviceSoundSource, 22000, 1, 7000, 1, 256},
      // No device: the plain stereo mix at the chosen rate.
      {music::kNoSound, 22000, 0, 22000, 2, 0},
      {99, 22000, 1, 22000, 2, 0},
  };
  for (const Case& c : cases) {
    const music::DeviceModel m = music::ModelForDevice(c.device, c.rate, c.sbPro);
    SCOPED_TRACE(std::to_string(c.device) + " at " + std::to_string(c.rate) + " sbPro " +
                 std::to_string(c.sbPro));
    EXPECT_EQ(m.rateHz, c.wantRate);
    EXPECT_EQ(m.channels, c.wantChannels);
    EXPECT_EQ(m.levels, c.wantLevels);
    EXPECT_EQ(m.lowpassHz, c.wantLowpassHz);
  }
}

// The quantiser's ends: an 8-bit device's codes run from 0 (-1) to 255
// (127/128), silence at 128; what lies beyond is clipped to them, and a
// value rounds to the nearest code.
TEST(DeviceModelFilter, EightBitCodesClipAtBothEnds) {
  music::DeviceModel model = music::ModelForDevice(music::kDeviceSoundBlaster, 22000, 0);
  ASSERT_EQ(model.levels, 256);
  music::DeviceModelFilter filter(model);
  std::vector<float> samples = {2.0f,  1.0f,  127.4f / 128, 0.0f,
                                -1.0f, -3.0f, 0.3f / 128,   0.6f / 128};
  filter.Apply(samples.data(), static_cast<int>(samples.size()));
  const std::vector<float> want = {127.0f / 128, 127.0f / 128, 127.0f / 128, 0.0f,
                                   -1.0f,        -1.0f,        0.0f,         1.0f / 128};
  EXPECT_EQ(samples, want);
}

// After a loud stretch, silence: the filter says it has settled only where
// every frame it gives for silence from then on is +0.0, every bit, and it
// comes to say so (a low-pass, quantised or not, that falls silent).
TEST(DeviceModelFilter, SettledOnlyWhereSilenceInGivesExactSilenceOut) {
  const music::DeviceModel models[] = {
      music::ModelForDevice(music::kDevicePcSpeaker, 22000, 0),     // low-pass, timer levels
      {22000, 2, 0, 3000.0},                                        // low-pass alone
      music::ModelForDevice(music::kDeviceSoundBlaster, 22000, 0),  // no low-pass
  };
  for (const music::DeviceModel& model : models) {
    SCOPED_TRACE(testing::Message() << model.levels << " levels, low-pass " << model.lowpassHz);
    music::DeviceModelFilter filter(model);
    std::vector<float> frame(static_cast<std::size_t>(model.channels), 0.9f);
    for (int i = 0; i < 100; ++i) filter.Apply(frame.data(), 1);
    int settledAt = -1;
    for (int i = 0; i < 2000; ++i) {
      const bool settled = filter.Settled();
      if (settled && settledAt < 0) settledAt = i;
      std::fill(frame.begin(), frame.end(), 0.0f);
      filter.Apply(frame.data(), 1);
      if (settledAt >= 0) {
        ASSERT_TRUE(settled) << "frame " << i;
        for (const float v : frame) ASSERT_EQ(std::bit_cast<std::uint32_t>(v), 0u) << "frame " << i;
      }
    }
    EXPECT_GE(settledAt, model.lowpassHz > 0 ? 1 : 0);
    EXPECT_LT(settledAt, 1000);
  }
}

// The distinct sample values of a rendering.  Renderings below skip the
// quiet first pattern.
std::set<float> Values(const std::vector<float>& v) {
  return {v.begin(), v.end()};
}

class DeviceOutputTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    CopyPackFile("QW-TRANS.MOD");
  }
};

TEST_F(DeviceOutputTest, PcSpeakerHasOnlyItsTimerLevels) {
  for (std::uint16_t rate : {18900, 44000}) {
    ASSERT_EQ(Play("QW-TRANS.MOD", music::kDevicePcSpeaker, rate), music::kPlayStarted);
    const int levels = 1193180 / rate;
    Render(rate * 8);
    const std::set<float> values = Values(Render(rate * 4));
    EXPECT_LE(static_cast<int>(values.size()), levels) << rate;
    EXPECT_GE(static_cast<int>(values.size()), levels / 3) << rate;  // the levels are used
    // Evenly spaced steps across the range.
    const int half = levels / 2;  // the model's silence code and scale
    const double step = 1.0 / half;
    for (float v : values) {
      EXPECT_NEAR(std::remainder(v, step), 0.0, 1e-6) << rate;
    }
    music::StopPlayer();
  }
}

TEST_F(DeviceOutputTest, EightBitDevicesStepIn256ths) {
  for (std::uint16_t device :
       {music::kDeviceLptDac, music::kDeviceSoundBlaster, music::kDeviceSoundSource}) {
    ASSERT_EQ(Play("QW-TRANS.MOD", device, 16000), music::kPlayStarted);
    Render(music::player_testing::PlayingModel().rateHz * 8);
    const std::set<float> values = Values(Render(music::player_testing::PlayingModel().rateHz * 4));
    EXPECT_LE(values.size(), 256u) << device;
    EXPECT_GT(values.size(), 64u) << device;
    for (float v : values) EXPECT_EQ(v * 128.0f, std::round(v * 128.0f)) << device;
    music::StopPlayer();
  }
}

TEST_F(DeviceOutputTest, SbProIsStereoAtMost22050) {
  ASSERT_EQ(Play("QW-TRANS.MOD", music::kDeviceSoundBlaster, 44000, 1), music::kPlayStarted);
  EXPECT_EQ(music::player_testing::PlayingModel().rateHz, 22050);
  ASSERT_EQ(music::player_testing::PlayingModel().channels, 2);
  const std::vector<float> out = Render(22050 * 8);
  double difference = 0.0;
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) difference += std::abs(out[i] - out[i + 1]);
  EXPECT_GT(difference / (out.size() / 2.0), 0.02);  // hard-panned channels: left and right differ
  music::StopPlayer();
  ASSERT_EQ(Play("QW-TRANS.MOD", music::kDeviceSoundBlaster, 44000, 0), music::kPlayStarted);
  EXPECT_EQ(music::player_testing::PlayingModel().rateHz, 44000);
  EXPECT_EQ(music::player_testing::PlayingModel().channels, 1);
}

// Energy per band of the host output, by a plain DFT over one window.
double BandEnergy(const std::vector<float>& stereo, std::size_t from, int n, double lowHz,
                  double highHz, int rateHz) {
  double energy = 0.0;
  for (int k = static_cast<int>(lowHz * n / rateHz); k <= static_cast<int>(highHz * n / rateHz);
       ++k) {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
      sum += window * stereo[2 * (from + i)] * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
    }
    energy += std::norm(sum);
  }
  return energy;
}

TEST_F(DeviceOutputTest, SoundSourceReachesTheHostWithNothingAboveItsBand) {
  ASSERT_EQ(Play("QW-TRANS.MOD", music::kDeviceSoundSource, 22000), music::kPlayStarted);
  EXPECT_EQ(music::player_testing::PlayingModel().rateHz, 7000);
  constexpr int kRate = music::kOfflineRateHz;
  std::vector<float> host(static_cast<std::size_t>(kRate) * 6 * 2);
  music::PullOffline(host.data(), kRate * 6);
  constexpr int kWindow = 2048;
  const double inBand = BandEnergy(host, kRate * 5, kWindow, 50, 3300, kRate);
  const double above = BandEnergy(host, kRate * 5, kWindow, 4000, 20000, kRate);
  ASSERT_GT(inBand, 0.0);
  // 90 dB down at least: about 110 dB measured (49 dB with libsamplerate's
  // SINC_FASTEST, before libsoxr).
  EXPECT_LT(above / inBand, 1e-9);
}

}  // namespace
