// Bytes the terminal renderer sends for the program's own screens: the real
// title show, the file menu's fade-in and a viewer session on the pack's NFO,
// run on the headless machine and taken as the terminal host would present
// them (at most one frame per 70 Hz period, and only when something changed).
//
// Modes: 0 true colour, 1 256 colours, 2 16 colours, 3 16 colours with the
// palette redefined by OSC 4; rep:1 lets the renderer use REP.
// Counters: bytes_per_frame over every frame but the first (which paints the
// whole screen), first_frame_bytes, and counted_frames.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/viewer.h"
#include "driver/program.h"
#include "platform/crtc.h"
#include "platform/headless_host.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/terminal/host_policy.h"
#include "platform/terminal/renderer.h"
#include "platform/text_memory.h"
#include "platform/vga_dac.h"
#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/fader.h"
#include "title/logo_animation.h"
#include "title/logo_reveal.h"
#include "title/scroller.h"

namespace {

using platform::ColourMode;

constexpr std::size_t kScreenBytes = 4000;

struct RecordedFrame {
  std::array<std::uint8_t, kScreenBytes> cells{};
  platform::DacRgb colours[16] = {};
  int cursorCell = 0;
  bool cursorHidden = false;
  bool blinkVisible = true;

  platform::DisplayFrame View() const {
    platform::DisplayFrame frame;
    frame.cells = cells.data();
    std::memcpy(frame.textColours, colours, sizeof colours);
    frame.cursorCell = cursorCell;
    frame.cursorHidden = cursorHidden;
    frame.blinkVisible = blinkVisible;
    return frame;
  }
  bool operator==(const RecordedFrame& other) const {
    return cells == other.cells && std::memcmp(colours, other.colours, sizeof colours) == 0 &&
           cursorCell == other.cursorCell && cursorHidden == other.cursorHidden &&
           blinkVisible == other.blinkVisible;
  }
};

using Sequence = std::vector<RecordedFrame>;

// The screen as the terminal host would hand it to its renderer now.
RecordedFrame Capture(std::uint64_t now) {
  RecordedFrame frame;
  std::memcpy(frame.cells.data(), platform::TextMemory, kScreenBytes);
  for (int c = 0; c < 16; ++c) frame.colours[c] = platform::TextColour(c);
  frame.cursorCell = platform::CrtcCursorCell();
  frame.cursorHidden = platform::CrtcCursorHidden();
  frame.blinkVisible = platform::BlinkVisible(now);
  return frame;
}

// Records frames at the yield points of the program's code: paced as the
// terminal host paces them (a changed frame goes out once the clock has
// reached the frame boundary after the last one presented), or every change
// when `paced` is off. Nothing is recorded while `recording` is off.
class Recorder {
 public:
  explicit Recorder(platform::HeadlessHost& host, bool paced = true) : paced_(paced) {
    host.onYield = [this](platform::HeadlessHost& h) { AtYield(h.NowMicros()); };
  }
  bool recording = false;

  // Records the screen as it stands, whatever the pacing (a sequence's first frame).
  void RecordNow(std::uint64_t now) {
    frames_.push_back(Capture(now));
    nextAllowed_ = platform::NextFrameBoundary(now);
  }
  Sequence Take() { return std::move(frames_); }

 private:
  void AtYield(std::uint64_t now) {
    if (!recording || (paced_ && now < nextAllowed_)) return;
    RecordedFrame frame = Capture(now);
    if (!frames_.empty() && frame == frames_.back()) return;
    frames_.push_back(std::move(frame));
    nextAllowed_ = platform::NextFrameBoundary(now);
  }

  bool paced_;
  std::uint64_t nextAllowed_ = 0;
  Sequence frames_;
};

// The title show's opening and then `frames` frames of its loop, with the
// 70 Hz pause of the devices that wait for the display.
Sequence RecordTitle(int frames) {
  platform::HeadlessHost host;
  ResetProgramState();
  Recorder recorder(host);
  currentAttribute = 8;
  ClearScreen();
  InitScroller();
  scrollLineCount = 8;
  scrollCharPeriod = 7;
  logoRow = 11;
  scrollerRow = 3;
  RevealFrameBars(scrollerRow);
  DrawLogoStages(logoRow);
  recorder.RecordNow(host.NowMicros());
  recorder.recording = true;
  for (int i = 0; i < frames; ++i) {
    std::memcpy(GlyphBuffer, BlankCellBuffer, sizeof GlyphBuffer);
    ScrollerStep(scrollerRow);
    LogoAnimationStep(titleFrameCounter, logoRow);
    WaitForDisplayFrame();
  }
  ResetProgramState();
  return recorder.Take();
}

// The file menu's picture faded in from black, paced or at every DAC step.
Sequence RecordMenuFade(bool paced) {
  platform::HeadlessHost host;
  ResetProgramState();
  Recorder recorder(host, paced);
  SavePalette();
  SetPaletteLevel(0);
  DrawCrunchedImage(FileMenuImage, TextScreen, 0);
  recorder.RecordNow(host.NowMicros());
  recorder.recording = true;
  FadeIn(5);
  ResetProgramState();
  return recorder.Take();
}

// The NFO opened from the file menu and scrolled by lines and pages, one key
// every 100 ms once the viewer has faded in; recorded from the first key to Esc.
Sequence RecordViewer() {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  platform::HeadlessHost host;
  ResetProgramState();
  SavePalette();
  Recorder recorder(host);
  constexpr std::uint64_t kSecond = 1000000;
  host.TypeChar(13, 1 * kSecond);  // the first item: OXL-0893.NFO
  using platform::kScanDown, platform::kScanUp, platform::kScanPageDown, platform::kScanPageUp;
  const std::uint8_t keys[] = {
      kScanDown,     kScanDown,   kScanDown, kScanDown,     kScanDown,     kScanPageDown,
      kScanDown,     kScanDown,   kScanUp,   kScanUp,       kScanPageDown, kScanPageDown,
      kScanDown,     kScanDown,   kScanDown, kScanPageUp,   kScanUp,       kScanUp,
      kScanUp,       kScanDown,   kScanDown, kScanPageDown, kScanPageDown, kScanDown,
      kScanDown,     kScanDown,   kScanDown, kScanUp,       kScanUp,       kScanPageUp,
      kScanPageUp,   kScanPageUp, kScanUp,   kScanDown,     kScanDown,     kScanDown,
      kScanDown,     kScanDown,   kScanDown, kScanDown,     kScanPageDown, kScanUp,
      kScanPageDown, kScanUp,     kScanUp,   kScanPageUp,   kScanDown,     kScanDown,
      kScanPageUp,   kScanDown};
  const std::uint64_t firstKey = 3 * kSecond;
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    host.TypeExtended(keys[i], firstKey + i * kSecond / 10);
  }
  const std::uint64_t escAt = firstKey + std::size(keys) * kSecond / 10;
  host.TypeChar(27, escAt);
  host.onYield = [&recorder, firstKey, escAt, yield = host.onYield](platform::HeadlessHost& h) {
    const std::uint64_t now = h.NowMicros();
    if (!recorder.recording && now >= firstKey - 100000 && now < escAt) {
      recorder.RecordNow(now);  // the viewer as it stands before the first key
      recorder.recording = true;
      return;
    }
    yield(h);
    if (now >= escAt) recorder.recording = false;
  };
  BrowseStep();
  ResetProgramState();
  std::filesystem::current_path(previous);
  return recorder.Take();
}

const Sequence& Title() {
  static const Sequence sequence = RecordTitle(600);
  return sequence;
}
const Sequence& FadePaced() {
  static const Sequence sequence = RecordMenuFade(true);
  return sequence;
}
const Sequence& FadeEveryStep() {
  static const Sequence sequence = RecordMenuFade(false);
  return sequence;
}
const Sequence& Viewer() {
  static const Sequence sequence = RecordViewer();
  return sequence;
}

void Render(benchmark::State& state, const Sequence& sequence) {
  if (sequence.size() < 2) {
    state.SkipWithError("sequence too short");
    return;
  }
  const auto mode = static_cast<ColourMode>(state.range(0));
  const platform::RendererFeatures features{.repeatCharacter = state.range(1) != 0};
  std::size_t counted = 0, first = 0, frames = 0;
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
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      bytes = 0;
      const platform::DisplayFrame view = sequence[i].View();
      renderer->Present(view);
      if (i == 0)
        first = bytes;
      else
        counted += bytes;
    }
    frames += sequence.size();
  }
  const double countedFrames = static_cast<double>(sequence.size() - 1);
  state.counters["bytes_per_frame"] = static_cast<double>(counted) / countedFrames;
  state.counters["first_frame_bytes"] = static_cast<double>(first);
  state.counters["counted_frames"] = countedFrames;
  state.counters["frames"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
