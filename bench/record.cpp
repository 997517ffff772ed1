// Recording speed as a multiple of real time: the default show (a minute:
// the title for 30 s, the three files paged through) recorded whole, each
// codec once. Read the "x_realtime" counter; the goal is a minute of show in
// under ten seconds (6x) for the lossless archive.
//   build/bench/bench_record
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "driver/program.h"
#include "music/module_player.h"
#include "platform/record/recorder.h"
#include "tests/support/player_audio.h"

namespace {

void BM_RecordDefaultShow(benchmark::State& state, const char* extension, const char* codec) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("oxl-bench-" + std::to_string(::getpid()) + extension);
  const platform::RecordAudio audio = test_support::PlayerAudio();
  platform::RecordSettings settings;
  settings.path = out.string();
  settings.codecName = codec;
  settings.progress = false;
  double show = 0, wall = 0;
  for (auto _ : state) {
    driver::ResetProgramState();
    const auto start = std::chrono::steady_clock::now();
    if (platform::RecordShow(driver::RunProgram, music::StopPlayer, settings, audio) != 0) {
      state.SkipWithError("the recording failed");
      break;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    show += static_cast<double>(platform::LastRecordStats().showMicros) / 1e6;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
  }
  state.counters["show_s"] = show / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = wall > 0 ? show / wall : 0;
  std::filesystem::remove(out);
  std::filesystem::current_path(previous);
}
BENCHMARK_CAPTURE(BM_RecordDefaultShow, ffv1_mkv, ".mkv", "")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RecordDefaultShow, vp9_webm, ".webm", "")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RecordDefaultShow, h264_mkv, ".mkv", "h264")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
