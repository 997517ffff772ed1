// Bytes and time the terminal renderer spends per frame on sequences shaped
// like the program's screens (the title show's scroller and band, a palette
// fade of a menu, a viewer session of line and page scrolls), and on the
// program's own frames (BM_Real*): the real title show, the file menu's
// fade-in and a viewer session on the pack's NFO, run on the headless machine
// and taken as the terminal host would present them (at most one frame per
// 70 Hz period, and only when something changed), the fade also at every DAC
// step. tests/hosts/terminal/real_frames.h records them; tests/hosts/terminal
// replays and checks the same output.
//
// Modes: 0 true colour, 1 256 colours, 2 16 colours, 3 16 colours with the
// palette redefined by OSC 4; rep:1 lets the renderer use REP.
// Counters: bytes_per_frame over the counted frames (the fade's first frame,
// which only paints the screen, is left out), and first_frame_bytes.
// Correctness of the same output is checked by tests/hosts/terminal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "hosts/terminal/renderer.h"
#include "machine/cp437.h"
#include "tests/hosts/terminal/real_frames.h"
#include "tests/hosts/terminal/screen_frames.h"

namespace {

using hosts::terminal::ColourMode;
using renderer_test::FrameSequence;

// What a plain cell diff in 24-bit colour would send over the counted frames,
// per frame, to set our sequences beside the peers' (their "plain cell diff"
// column): every changed cell with CUP unless it follows the last one written,
// both colours whenever they differ from the last ones sent, and its glyph.
double PlainDiffBytesPerFrame(const FrameSequence& sequence) {
  std::size_t bytes = 0;
  const renderer_test::Frame* last = nullptr;
  for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
    const renderer_test::Frame& frame = sequence.frames[i];
    std::size_t frameBytes = 0;
    int next = -1;
    long lastColours = -1;
    for (int cell = 0; cell < renderer_test::kScreenCells; ++cell) {
      const std::uint8_t ch = frame.cells[2 * cell], attr = frame.cells[2 * cell + 1];
      const machine::DacRgb fg = frame.colours[attr & 15], bg = frame.colours[(attr >> 4) & 7];
      if (last != nullptr && last->cells[2 * cell] == ch && last->cells[2 * cell + 1] == attr &&
          last->colours[attr & 15] == fg && last->colours[(attr >> 4) & 7] == bg) {
        continue;
      }
      if (cell != next)
        frameBytes += std::snprintf(nullptr, 0, "\x1b[%d;%dH", cell / 80 + 1, cell % 80 + 1);
      const long colours = (long{fg.red} << 30) | (long{fg.green} << 24) | (fg.blue << 18) |
                           (bg.red << 12) | (bg.green << 6) | bg.blue;
      if (colours != lastColours) {
        auto e = [](int v) { return (v << 2) | (v >> 4); };
        frameBytes += std::snprintf(nullptr, 0, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", e(fg.red),
                                    e(fg.green), e(fg.blue), e(bg.red), e(bg.green), e(bg.blue));
        lastColours = colours;
      }
      frameBytes += machine::Cp437ToUtf8(ch).size();
      next = cell + 1;
    }
    if (static_cast<int>(i) >= sequence.warmUp) bytes += frameBytes;
    last = &frame;
  }
  return static_cast<double>(bytes) / static_cast<double>(sequence.frames.size() - sequence.warmUp);
}

void RunSequence(benchmark::State& state, const FrameSequence& sequence) {
  const auto mode = static_cast<ColourMode>(state.range(0));
  const hosts::terminal::RendererFeatures features{.repeatCharacter = state.range(1) != 0};
  std::size_t counted = 0, first = 0, frames = 0;
  for (auto _ : state) {
    std::size_t bytes = 0;
    auto renderer = hosts::terminal::MakeRenderer(
        mode,
        [&](std::string_view out) {
          bytes += out.size();
          benchmark::DoNotOptimize(out.data());
        },
        features);
    counted = 0;
    for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
      bytes = 0;
      renderer->Present(sequence.frames[i].View());
      if (i == 0) first = bytes;
      if (static_cast<int>(i) >= sequence.warmUp) counted += bytes;
    }
    frames += sequence.frames.size();
  }
  const double countedFrames = static_cast<double>(sequence.frames.size() - sequence.warmUp);
  state.counters["bytes_per_frame"] = static_cast<double>(counted) / countedFrames;
  state.counters["first_frame_bytes"] = static_cast<double>(first);
  if (mode == ColourMode::kTrueColour && !features.repeatCharacter) {
    state.counters["plain_diff_bytes_per_frame"] = PlainDiffBytesPerFrame(sequence);
  }
  state.counters["frames"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const FrameSequence& Title() {
  static const FrameSequence sequence = renderer_test::TitleShow(600);
  return sequence;
}
const FrameSequence& Fade() {
  static const FrameSequence sequence = renderer_test::MenuFade();
  return sequence;
}
const FrameSequence& Viewer() {
  static const FrameSequence sequence = renderer_test::ViewerSession();
  return sequence;
}

// The first recorded frame paints the whole screen: it is not counted.
FrameSequence WithoutFirstPaint(FrameSequence sequence) {
  sequence.warmUp = 1;
  return sequence;
}
const FrameSequence& RealTitle() {
  static const FrameSequence sequence = WithoutFirstPaint(renderer_test::RecordTitle(600));
  return sequence;
}
const FrameSequence& RealFadePaced() {
  static const FrameSequence sequence = WithoutFirstPaint(renderer_test::RecordMenuFade(true));
  return sequence;
}
const FrameSequence& RealFadeEveryStep() {
  static const FrameSequence sequence = WithoutFirstPaint(renderer_test::RecordMenuFade(false));
  return sequence;
}
const FrameSequence& RealViewer() {
  static const FrameSequence sequence = WithoutFirstPaint(renderer_test::RecordViewer());
  return sequence;
}

void BM_Title(benchmark::State& state) {
  RunSequence(state, Title());
}
void BM_Fade(benchmark::State& state) {
  RunSequence(state, Fade());
}
void BM_Viewer(benchmark::State& state) {
  RunSequence(state, Viewer());
}
void BM_RealTitle(benchmark::State& state) {
  RunSequence(state, RealTitle());
}
void BM_RealFadePaced(benchmark::State& state) {
  RunSequence(state, RealFadePaced());
}
void BM_RealFadeEveryStep(benchmark::State& state) {
  RunSequence(state, RealFadeEveryStep());
}
void BM_RealViewer(benchmark::State& state) {
  RunSequence(state, RealViewer());
}

// Present of a frame identical to the last: the whole diff, nothing sent. The
// terminal host does not get here: its own compare stops an unchanged frame.
void BM_UnchangedFrame(benchmark::State& state) {
  std::size_t bytes = 0;
  auto renderer = hosts::terminal::MakeRenderer(ColourMode::kTrueColour,
                                                [&](std::string_view out) { bytes += out.size(); });
  const renderer_test::Frame frame = renderer_test::MenuScreen();
  renderer->Present(frame.View());
  bytes = 0;
  for (auto _ : state) renderer->Present(frame.View());
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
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

BENCHMARK(BM_Title)->Apply(Modes);
BENCHMARK(BM_Fade)->Apply(Modes);
BENCHMARK(BM_Viewer)->Apply(Modes);
BENCHMARK(BM_RealTitle)->Apply(Modes);
BENCHMARK(BM_RealFadePaced)->Apply(Modes);
BENCHMARK(BM_RealFadeEveryStep)->Apply(Modes);
BENCHMARK(BM_RealViewer)->Apply(Modes);
BENCHMARK(BM_UnchangedFrame);

}  // namespace

BENCHMARK_MAIN();
