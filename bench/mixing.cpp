// Mixing cost as a real-time factor (seconds of audio made per second of CPU)
// for each device model, beside libopenmpt's bare rendering of the same
// module in the same run. Read the "x_realtime" counter.
//   build/bench/bench_mixing --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>
#include <vector>

#include "hosts/audio/offline_pull.h"
#include "music/device_table.h"
#include "music/mixer.h"
#include "music/sound_models.h"

namespace {

const std::vector<std::uint8_t>& Module() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(std::filesystem::path(OXL_SOURCE_DIR) / "pack" / "QW-TRANS.MOD",
                     std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
  }();
  return bytes;
}

constexpr int kBlockFrames = 1024;

void SetRealTimeFactor(benchmark::State& state, double audioSecondsPerIteration) {
  state.counters["x_realtime"] =
      benchmark::Counter(audioSecondsPerIteration * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// libopenmpt alone: nearest neighbour, mono, 44.1 kHz, looping.
void BM_LibopenmptBare(benchmark::State& state) {
  std::ostringstream log;
  openmpt::module module(Module(), log);
  module.set_repeat_count(-1);
  module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::vector<float> out(kBlockFrames);
  for (auto _ : state) {
    module.read(44100, kBlockFrames, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  SetRealTimeFactor(state, kBlockFrames / 44100.0);
}
BENCHMARK(BM_LibopenmptBare);

struct Device {
  std::uint16_t code, rate;
  std::uint8_t sbPro;
};
constexpr Device kDevices[] = {
    {music::kDevicePcSpeaker, 18900, 0},    {music::kDeviceLptDac, 22000, 0},
    {music::kDeviceSoundBlaster, 22000, 0}, {music::kDeviceSoundBlaster, 44000, 0},
    {music::kDeviceSoundBlaster, 44000, 1}, {music::kDeviceSoundSource, 22000, 0},
};

// The device by its --device name, and what its model made of the rate.
void Label(benchmark::State& state, const Device& d, const music::DeviceModel& m) {
  const music::SoundDevice* device = music::FindSoundDevice(d.code, d.sbPro != 0);
  state.SetLabel(std::string(device->name) + " " + std::to_string(m.rateHz) + " Hz " +
                 (m.channels == 2 ? "stereo" : "mono"));
}

// The mixing path: libopenmpt at the device's rate, channel levels, the model.
void BM_DeviceModel(benchmark::State& state) {
  const Device& d = kDevices[state.range(0)];
  const music::DeviceModel model = music::ModelForDevice(d.code, d.rate, d.sbPro);
  std::atomic<std::uint32_t> levels{0xFFFFFFFFu};
  music::ModuleMixer mixer(Module(), model, levels, true);
  std::vector<float> out(kBlockFrames * model.channels);
  for (auto _ : state) {
    mixer.Render(out.data(), kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, d, model);
  SetRealTimeFactor(state, static_cast<double>(kBlockFrames) / model.rateHz);
}
BENCHMARK(BM_DeviceModel)->DenseRange(0, 5);

// What the audio callback does: the mixing path and the conversion to
// 48 kHz stereo, as the offline pull makes it.
void BM_HostOutput(benchmark::State& state) {
  const Device& d = kDevices[state.range(0)];
  const music::DeviceModel model = music::ModelForDevice(d.code, d.rate, d.sbPro);
  std::atomic<std::uint32_t> levels{0xFFFFFFFFu};
  music::ModuleMixer mixer(Module(), model, levels, true);
  hosts::audio::ConvertedPull pull(mixer);
  std::vector<float> out(kBlockFrames * music::kOfflineChannels);
  for (auto _ : state) {
    pull.Pull(out.data(), kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, d, model);
  SetRealTimeFactor(state, static_cast<double>(kBlockFrames) / music::kOfflineRateHz);
}
BENCHMARK(BM_HostOutput)->DenseRange(0, 5);

}  // namespace

BENCHMARK_MAIN();
