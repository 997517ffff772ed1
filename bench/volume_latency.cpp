// How late a volume change reaches the device: from SetChannelVolumes to the
// first sample at the new level in what the device callback hands on, in ms.
// The callback runs once per device buffer (1,024 frames at 48 kHz, 21.3 ms),
// so a change waits for the next callback (0 to one buffer, uniformly) and
// then for whatever the output path still holds from before the change.
// Counters: median_ms, min_ms, max_ms over 400 changes at random moments.
//   build/bench/bench_volume_latency --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "hosts/audio/sdl_output.h"
#include "music/mixer.h"
#include "music/sound_models.h"
#include "tools/modmaker/mod_writer.h"

namespace {

constexpr int kBufferFrames = 1024;  // the device buffer the output asks SDL for
constexpr int kTrials = 400;

// Four held square-wave notes: a loud, steady signal, so the first silent
// sample after a change to level 0 is plain to see.
const std::vector<std::uint8_t>& HeldNotes() {
  static const std::vector<std::uint8_t> bytes = [] {
    modmaker::Module m;
    m.title = "held";
    modmaker::Sample s;
    s.name = "square";
    for (int i = 0; i < 32; ++i) s.data.push_back(i < 16 ? 100 : -100);
    s.loopLength = 32;
    m.samples = {s};
    modmaker::Pattern p;
    for (int c = 0; c < 4; ++c) p.rows[0][c] = {1, modmaker::NotePeriod(12 + 4 * c), 0, 0};
    m.patterns = {p};
    m.order = {0};
    return modmaker::WriteMod(m);
  }();
  return bytes;
}

struct Device {
  std::uint16_t code, rate;
  const char* name;
};
constexpr Device kDevices[] = {
    {7, 22050, "Sound Blaster 22050 Hz"}, {0, 18900, "PC speaker 18900 Hz"},
    {1, 11000, "DAC LPT1 11000 Hz"},      {11, 22000, "Sound Source (7000 Hz)"},
    {7, 44100, "Sound Blaster 44100 Hz"},
};

void BM_VolumeToDevice(benchmark::State& state) {
  const Device& d = kDevices[state.range(0)];
  const music::DeviceModel model = music::ModelForDevice(d.code, d.rate, 0);
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> warmBuffers(4, 40);
  std::uniform_real_distribution<double> phase(0.0, 1.0);
  std::vector<double> latencies;
  for (auto _ : state) {
    latencies.clear();
    for (int trial = 0; trial < kTrials; ++trial) {
      std::atomic<std::uint32_t> levels{0xFFFFFFFFu};
      music::ModuleMixer mixer(HeldNotes(), model, levels, true);
      hosts::audio::SdlOutput output(mixer, true);  // the callback's path, without a device
      const int channels = output.hostChannels();
      const double rate = output.hostRateHz();
      std::vector<float> buffer(static_cast<std::size_t>(kBufferFrames) * channels);
      for (int i = warmBuffers(random); i > 0; --i) output.Fill(buffer.data(), kBufferFrames);
      // The change comes at a random moment between two callbacks.
      const double waitMs = phase(random) * kBufferFrames / rate * 1000.0;
      levels.store(music::PackLevels(0, 0, 0, 0));
      std::vector<float> after;
      for (int i = 0; i < 8; ++i) {
        output.Fill(buffer.data(), kBufferFrames);
        after.insert(after.end(), buffer.begin(), buffer.end());
      }
      // The first frame from which everything is silent.
      std::size_t last = after.size();
      while (last > 0 && std::abs(after[last - 1]) < 1e-3f) --last;
      const double frames = std::ceil(static_cast<double>(last) / channels);
      latencies.push_back(waitMs + frames / rate * 1000.0);
    }
    benchmark::DoNotOptimize(latencies.data());
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["min_ms"] = latencies.front();
  state.counters["max_ms"] = latencies.back();
  state.SetLabel(d.name);
}
BENCHMARK(BM_VolumeToDevice)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
