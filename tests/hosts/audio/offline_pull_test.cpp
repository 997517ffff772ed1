// The offline pull at the end of a module played once: the tail of the
// device model and of the conversion comes out whole, then the pull stops,
// and the silence its caller fills in is, bit for bit, what it would have
// rendered.
#include "hosts/audio/offline_pull.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hosts/audio/output_frames.h"
#include "hosts/audio/rate_converter.h"
#include "music/device_table.h"
#include "music/mixer.h"
#include "music/sound_models.h"
#include "tests/support/music_fixture.h"
#include "tools/modmaker/mod_writer.h"

namespace {

using hosts::audio::ConvertedPull;
using hosts::audio::kDeviceBufferFrames;
constexpr int kChannels = music::kOfflineChannels;

// Six seconds: the held notes' 2.56 s, the tail and the second of silence.
constexpr int kFrames = music::kOfflineRateHz * 6;

void ModelFrames(void* mixer, float* out, int frames) {
  static_cast<music::ModuleMixer*>(mixer)->Render(out, frames);
}

// Every frame as the native output would hand it on, none left out: the
// conversion fed in device-buffer blocks, as the pull feeds it.
std::vector<float> Everything(const std::vector<std::uint8_t>& file,
                              const music::DeviceModel& model,
                              const std::atomic<std::uint32_t>& levels) {
  music::ModuleMixer mixer(file, model, levels, false);
  std::unique_ptr<hosts::audio::RateConverter> converter;
  if (model.rateHz != music::kOfflineRateHz) {
    converter = std::make_unique<hosts::audio::RateConverter>(model.rateHz, music::kOfflineRateHz,
                                                              model.channels, &ModelFrames, &mixer);
  }
  std::vector<float> block(static_cast<std::size_t>(kDeviceBufferFrames) * model.channels);
  std::vector<float> out(static_cast<std::size_t>(kFrames) * kChannels);
  for (int at = 0; at < kFrames; at += kDeviceBufferFrames) {
    const int frames = std::min(kDeviceBufferFrames, kFrames - at);
    if (converter) {
      converter->Read(block.data(), frames);
    } else {
      mixer.Render(block.data(), frames);
    }
    for (int f = 0; f < frames; ++f) {
      hosts::audio::ToHostChannels(block.data() + f * model.channels, model.channels,
                                   out.data() + (at + f) * kChannels, kChannels, 1.0f);
    }
  }
  return out;
}

// Frames up to the last one with a bit set.
int SoundingFrames(const std::vector<float>& frames) {
  std::size_t end = frames.size();
  while (end > 0 && std::bit_cast<std::uint32_t>(frames[end - 1]) == 0) --end;
  return static_cast<int>((end + kChannels - 1) / kChannels);
}

TEST(OfflinePull, AModulePlayedOnceStopsOnceItsTailIsOutAsSilenceWouldHaveEnded) {
  const std::vector<std::uint8_t> file = modmaker::WriteMod(music_test::HeldNotes());
  const std::atomic<std::uint32_t> levels{music::PackLevels(255, 255, 255, 255)};
  std::vector<music::DeviceModel> models;
  for (const music::SoundDevice& device : music::kSoundDevices) {
    // At the pull's own rate, where the device takes it, nothing is converted.
    for (const int rate : {5000, 22000, 44000, music::kOfflineRateHz})
      models.push_back(music::ModelForDevice(device.code, rate, device.sbPro ? 1 : 0));
  }
  for (const music::DeviceModel& model : models) {
    SCOPED_TRACE(testing::Message() << model.rateHz << " Hz, " << model.channels << " channels, "
                                    << model.levels << " levels, low-pass " << model.lowpassHz);
    const std::vector<float> want = Everything(file, model, levels);
    const int sounding = SoundingFrames(want);
    ASSERT_GT(sounding, music::kOfflineRateHz * 2);  // it played ...
    ASSERT_LT(sounding, music::kOfflineRateHz * 3);  // ... and ended

    music::ModuleMixer mixer(file, model, levels, false);
    ConvertedPull pull(mixer);
    std::vector<float> got(want.size(), 0.0f);  // the caller's silence
    int rendered = 0, stoppedAt = -1;
    // Requests of an odd size, cut wherever the pull stops.
    for (int at = 0; at < kFrames; at += 1000) {
      const int asked = std::min(1000, kFrames - at);
      const int gave = pull.Pull(got.data() + static_cast<std::ptrdiff_t>(at) * kChannels, asked);
      ASSERT_GE(gave, 0);
      ASSERT_LE(gave, asked);
      if (stoppedAt >= 0) {
        ASSERT_EQ(gave, 0) << "after it stopped";
      } else if (gave < asked) {
        stoppedAt = at + gave;
      }
      rendered += gave;
    }
    ASSERT_GE(stoppedAt, 0) << "it never stopped";
    EXPECT_EQ(rendered, stoppedAt);
    // The whole tail, then silence for what the pull counts on, and no more
    // than a buffer after that.
    EXPECT_GE(rendered, sounding);
    EXPECT_LE(rendered, sounding + ConvertedPull::kSettleFrames + kDeviceBufferFrames);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0);
  }
}

}  // namespace
