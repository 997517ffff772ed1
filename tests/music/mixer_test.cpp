// The mix taken apart for an output that shapes it later (the web page's
// audio thread): the frames without the output gain and the device model,
// then both applied to them, are the mix's own frames, bit for bit, whatever
// the levels and however the frames are cut.
#include "music/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "music/device_table.h"
#include "music/sound_models.h"
#include "tests/support/music_fixture.h"

namespace {

TEST(ModuleMixer, TheUnshapedMixShapedLaterIsTheMix) {
  const std::vector<std::uint8_t> file =
      music_test::ReadFile(std::filesystem::path(OXL_SOURCE_DIR) / "pack" / "QW-TRANS.MOD");
  ASSERT_FALSE(file.empty());
  // Every kind of device model: the low-pass with the speaker's odd level
  // count, 8-bit mono and stereo, and a plain float mix.
  const music::DeviceModel models[] = {
      music::ModelForDevice(music::kDevicePcSpeaker, 18900, 0),
      music::ModelForDevice(music::kDeviceSoundSource, 10000, 0),
      music::ModelForDevice(music::kDeviceSoundBlaster, 22000, 1),
      music::ModelForDevice(99, 44000, 0),
  };
  // The levels before each stretch: the fade's kind of steps, unequal
  // channels, silence and back.
  const std::uint32_t levels[] = {
      music::PackLevels(255, 255, 255, 255), music::PackLevels(200, 200, 200, 200),
      music::PackLevels(1, 1, 1, 1),         music::PackLevels(128, 128, 128, 128),
      music::PackLevels(255, 90, 30, 0),     music::PackLevels(0, 0, 0, 0),
      music::PackLevels(77, 77, 77, 77),     music::PackLevels(255, 255, 255, 255),
  };
  const int stretches[] = {128, 1000, 64, 777, 1024, 300, 2048, 5};
  for (const music::DeviceModel& model : models) {
    std::atomic<std::uint32_t> levelsA{levels[0]};
    std::atomic<std::uint32_t> levelsB{levels[0]};
    music::ModuleMixer mixed(file, model, levelsA, true);
    music::ModuleMixer unshaped(file, model, levelsB, true);
    music::DeviceModelFilter filter(model);
    EXPECT_EQ(unshaped.outputGain(), 1.0f);
    std::size_t compared = 0;
    bool same = true;
    // Past the song's quiet opening, stretch by stretch.
    for (int round = 0; round < 12; ++round) {
      for (std::size_t i = 0; i < std::size(levels); ++i) {
        levelsA = levels[i];
        levelsB = levels[i];
        const int frames = stretches[(i + round) % std::size(stretches)];
        const std::size_t count = static_cast<std::size_t>(frames) * model.channels;
        std::vector<float> want(count);
        std::vector<float> got(count);
        mixed.Render(want.data(), frames);
        unshaped.RenderUnshaped(got.data(), frames);
        music::ApplyOutputGain(got.data(), count, music::OutputGain(levels[i]));
        filter.Apply(got.data(), frames);
        for (std::size_t k = 0; k < count && same; ++k) {
          same = want[k] == got[k];
          EXPECT_EQ(want[k], got[k])
              << model.rateHz << " Hz, " << model.levels << " levels: sample " << compared + k;
        }
        compared += count;
      }
    }
  }
}

TEST(ModuleMixer, OutputGainIsTheLoudestLevel) {
  EXPECT_EQ(music::OutputGain(music::PackLevels(255, 255, 255, 255)), 1.0f);
  EXPECT_EQ(music::OutputGain(music::PackLevels(1, 1, 1, 1)), 1.0f / 255.0f);
  EXPECT_EQ(music::OutputGain(music::PackLevels(0, 0, 0, 0)), 0.0f);
  EXPECT_EQ(music::OutputGain(music::PackLevels(10, 0, 200, 3)), 200.0f / 255.0f);
}

}  // namespace
