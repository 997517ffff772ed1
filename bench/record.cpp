// Recording speed as a multiple of real time, and how it grows with the
// cores: the default show (a minute: the title for 30 s, the three files
// paged through) recorded whole in each format on 1, 2, 4 and 8 cores, the
// process held to that many by its CPU affinity (as taskset does) and the
// recorder sizing its work to them. Read "x_realtime" (show seconds per
// wall-clock second) and "speedup" (against 1 core, same format); the goals
// (docs/performance.md): FFV1 4x from 1 to 8 cores and 20x real time on 8,
// VP9 and the MP4 5x real time on 8.
//   build/bench/bench_record
//   taskset -c 0-7 build/bench/bench_record   (the first eight cores free)
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/recording_audio.h"
#include "driver/show_script.h"
#include "hosts/record/recorder.h"
#include "music/module_player.h"

namespace {

// The cores this process may use when it starts, in order.
const std::vector<int>& StartCores() {
  static const std::vector<int> cores = [] {
    std::vector<int> list;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) list.push_back(cpu);
    }
    return list;
  }();
  return cores;
}

// Holds the process (all its threads to come) to the first `count` of them.
bool UseCores(std::size_t count) {
  if (count > StartCores().size()) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (std::size_t i = 0; i < count; ++i) CPU_SET(StartCores()[i], &set);
  return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

std::map<std::string, double> oneCore;  // x_realtime on 1 core, by format

void BM_RecordDefaultShow(benchmark::State& state, const char* extension, const char* codec) {
  const auto cores = static_cast<std::size_t>(state.range(0));
  if (!UseCores(cores)) {
    state.SkipWithError("not that many cores");
    return;
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("oxl-bench-" + std::to_string(::getpid()) + extension);
  const hosts::record::RecordAudio audio = driver::PlayerAudio();
  hosts::record::RecordSettings settings;
  settings.path = out.string();
  settings.codecName = codec;
  settings.script = driver::DefaultShowScript();
  settings.progress = false;
  double show = 0, wall = 0;
  for (auto _ : state) {
    driver::ResetProgramState();
    const auto start = std::chrono::steady_clock::now();
    const hosts::record::RecordResult result =
        hosts::record::RecordShow(driver::RunProgram, music::StopPlayer, settings, audio);
    if (result.status != 0) {
      state.SkipWithError("the recording failed");
      break;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    show += static_cast<double>(result.stats.showMicros) / 1e6;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
  }
  const double speed = wall > 0 ? show / wall : 0;
  const std::string format = std::string(extension) + codec;
  if (cores == 1) oneCore[format] = speed;
  state.counters["cores"] = static_cast<double>(cores);
  state.counters["show_s"] = show / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = speed;
  if (oneCore.count(format) != 0 && oneCore[format] > 0)
    state.counters["speedup"] = speed / oneCore[format];
  std::filesystem::remove(out);
  std::filesystem::current_path(previous);
  UseCores(StartCores().size());
}

void Cores(benchmark::internal::Benchmark* b) {
  b->ArgName("cores")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1);
  b->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_RecordDefaultShow, ffv1_mkv, ".mkv", "")->Apply(Cores);
BENCHMARK_CAPTURE(BM_RecordDefaultShow, vp9_webm, ".webm", "")->Apply(Cores);
BENCHMARK_CAPTURE(BM_RecordDefaultShow, h264_mp4, ".mp4", "")->Apply(Cores);
BENCHMARK_CAPTURE(BM_RecordDefaultShow, h264_mkv, ".mkv", "h264")->Apply(Cores);

}  // namespace

BENCHMARK_MAIN();
