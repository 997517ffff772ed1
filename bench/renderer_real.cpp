// Bytes the terminal renderer sends for the program's own screens: the real
// title show, the file menu's fade-in and a viewer session on the pack's NFO,
// run on the headless machine and taken as the terminal host would present
// them (at most one frame per 70 Hz period, and only when something changed);
// the fade also at every DAC step. Recorded by tests/renderer/real_frames.h,
// whose output tests/renderer replays and checks.
//
// Modes: 0 true colour, 1 256 colours, 2 16 colours, 3 16 colours with the
// palette redefined by OSC 4; rep:1 lets the renderer use REP.
// Counters: bytes_per_frame over every frame but the first (which paints the
// whole screen), first_frame_bytes, and counted_frames.
#include <benchmark/benchmark.h>

#include <string_view>

#include "platform/terminal/renderer.h"
#include "tests/renderer/real_frames.h"

namespace {

using platform::ColourMode;
using renderer_test::FrameSequence;

const FrameSequence& Title() {
  static const FrameSequence sequence = renderer_test::RecordTitle(600);
  return sequence;
}
const FrameSequence& FadePaced() {
  static const FrameSequence sequence = renderer_test::RecordMenuFade(true);
  return sequence;
}
const FrameSequence& FadeEveryStep() {
  static const FrameSequence sequence = renderer_test::RecordMenuFade(false);
  return sequence;
}
const FrameSequence& Viewer() {
  static const FrameSequence sequence = renderer_test::RecordViewer();
  return sequence;
}

void Render(benchmark::State& state, const FrameSequence& sequence) {
  const std::vector<renderer_test::Frame>& frames = sequence.frames;
  if (frames.size() < 2) {
    state.SkipWithError("sequence too short");
    return;
  }
  const auto mode = static_cast<ColourMode>(state.range(0));
  const platform::RendererFeatures features{.repeatCharacter = state.range(1) != 0};
  std::size_t counted = 0, first = 0, presented = 0;
  for (auto _ : state) {
    std::size_t bytes = 0;
    auto renderer = platform::MakeRenderer(
        mode,
        [&](std::string_view out) {
          bytes += out.size();
          benchmark::DoNotOptimize(out.data());
        },
        features);
    counted = 0;
    first = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      bytes = 0;
      renderer->Present(frames[i].View());
      (i == 0 ? first : counted) += bytes;
    }
    presented += frames.size();
  }
  const double countedFrames = static_cast<double>(frames.size() - 1);
  state.counters["bytes_per_frame"] = static_cast<double>(counted) / countedFrames;
  state.counters["first_frame_bytes"] = static_cast<double>(first);
  state.counters["counted_frames"] = countedFrames;
  state.counters["frames"] = benchmark::Counter(
      static_cast<double>(presented), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RealTitle(benchmark::State& state) {
  Render(state, Title());
}
void BM_RealFadePaced(benchmark::State& state) {
  Render(state, FadePaced());
}
void BM_RealFadeEveryStep(benchmark::State& state) {
  Render(state, FadeEveryStep());
}
void BM_RealViewer(benchmark::State& state) {
  Render(state, Viewer());
}

constexpr int kTrue = static_cast<int>(ColourMode::kTrueColour);
constexpr int k256 = static_cast<int>(ColourMode::kIndexed256);
constexpr int k16 = static_cast<int>(ColourMode::kIndexed16);
constexpr int kPalette = static_cast<int>(ColourMode::kPalette16);

// Every mode without REP, and true colour and the palette mode with it.
void Modes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mode", "rep"});
  for (const int mode : {kTrue, k256, k16, kPalette}) b->Args({mode, 0});
  b->Args({kTrue, 1});
  b->Args({kPalette, 1});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RealTitle)->Apply(Modes);
BENCHMARK(BM_RealFadePaced)->Apply(Modes);
BENCHMARK(BM_RealFadeEveryStep)->Apply(Modes);
BENCHMARK(BM_RealViewer)->Apply(Modes);

}  // namespace

BENCHMARK_MAIN();
