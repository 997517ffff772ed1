// How late a volume change reaches the device: from SetChannelVolumes to the
// first sample at the new level in what the device callback hands on, in ms.
// The callback runs once per device buffer (1,024 frames at 48 kHz, 21.3 ms),
// so a change waits for the next callback (0 to one buffer, uniformly) and
// then for whatever the output path still holds from before the change.
// Beside it, the same measure for libopenmpt alone behind the same buffer at
// the host's rate, its channel volumes set to 0 through ext::interactive: a
// change there waits only for the next callback and libopenmpt's own ramp.
// Counters: median_ms, min_ms, max_ms over 400 changes at random moments.
//   build/bench/bench_volume_latency --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <random>
#include <sstream>
#include <vector>

#include "hosts/audio/offline_pull.h"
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

// One device callback's worth of output, `channels` interleaved.
using Fill = std::function<void(float*)>;

// A change at a random moment between two callbacks, after a random number
// of callbacks of music; `mute` sets every level to 0. Returns the ms from
// the change to the first frame from which everything is silent.
double OneTrial(std::mt19937& random, const Fill& fill, const std::function<void()>& mute,
                int channels, double rate) {
  std::uniform_int_distribution<int> warmBuffers(4, 40);
  std::uniform_real_distribution<double> phase(0.0, 1.0);
  std::vector<float> buffer(static_cast<std::size_t>(kBufferFrames) * channels);
  for (int i = warmBuffers(random); i > 0; --i) fill(buffer.data());
  const double waitMs = phase(random) * kBufferFrames / rate * 1000.0;
  mute();
  std::vector<float> after;
  for (int i = 0; i < 8; ++i) {
    fill(buffer.data());
    after.insert(after.end(), buffer.begin(), buffer.end());
  }
  std::size_t last = after.size();
  while (last > 0 && std::abs(after[last - 1]) < 1e-3f) --last;
  const double frames = std::ceil(static_cast<double>(last) / channels);
  return waitMs + frames / rate * 1000.0;
}

void Report(benchmark::State& state, std::vector<double> latencies, const char* label) {
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["min_ms"] = latencies.front();
  state.counters["max_ms"] = latencies.back();
  state.SetLabel(label);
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
  std::vector<double> latencies;
  for (auto _ : state) {
    latencies.clear();
    for (int trial = 0; trial < kTrials; ++trial) {
      std::atomic<std::uint32_t> levels{0xFFFFFFFFu};
      music::ModuleMixer mixer(HeldNotes(), model, levels, true);
      hosts::audio::ConvertedPull pull(mixer);  // the callback's path, without a device
      latencies.push_back(OneTrial(
          random, [&](float* out) { pull.Pull(out, kBufferFrames); },
          [&] { levels.store(music::PackLevels(0, 0, 0, 0)); }, music::kOfflineChannels,
          music::kOfflineRateHz));
    }
    benchmark::DoNotOptimize(latencies.data());
  }
  Report(state, latencies, d.name);
}

// The peer: libopenmpt's own channel volumes, rendered straight at 48 kHz stereo.
void BM_BareLibopenmpt(benchmark::State& state) {
  constexpr int kRate = 48000;
  std::mt19937 random(1234);
  std::vector<double> latencies;
  for (auto _ : state) {
    latencies.clear();
    for (int trial = 0; trial < kTrials; ++trial) {
      std::ostringstream log;
      const std::vector<std::uint8_t>& bytes = HeldNotes();
      openmpt::module_ext module(bytes.data(), bytes.size(), log);
      module.set_repeat_count(-1);
      module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
      auto* interactive = static_cast<openmpt::ext::interactive*>(
          module.get_interface(openmpt::ext::interactive_id));
      latencies.push_back(OneTrial(
          random, [&](float* out) { module.read_interleaved_stereo(kRate, kBufferFrames, out); },
          [&] {
            for (int c = 0; c < 4; ++c) interactive->set_channel_volume(c, 0.0);
          },
          2, kRate));
    }
    benchmark::DoNotOptimize(latencies.data());
  }
  Report(state, latencies, "libopenmpt alone 48000 Hz stereo");
}

BENCHMARK(BM_VolumeToDevice)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibopenmpt)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
