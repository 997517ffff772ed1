// Bytes and time the picture renderer (the VGA's picture in sixel or kitty
// graphics) spends per frame on the program's own frames: the real title
// show, the file menu's fade-in at every DAC step and a viewer session on the
// pack's NFO, as the terminal host would present them
// (tests/hosts/terminal/real_frames.h), each beside sending the whole picture
// in the same encoding every frame, and beside the text renderer in direct
// colour on the same frames.
//
// Terminals: 0 sixel with 256 registers (Konsole's), 1 sixel with a VT340's
// 16 (xterm -ti vt340), 2 kitty graphics; 100x32 cells of 10x20 pixels.
// Counters: bytes_per_frame over the counted frames (the first, which only
// paints the screen, left out), whole_per_frame (every frame sent whole, as
// one image),
// ratio (the two; the goal is 0.1 or less), largest_frame_bytes and
// largest_whole_bytes (a fade step at most one whole picture),
// text_bytes_per_frame (the text renderer, 24-bit), static_bytes (a frame
// that did not change). Correctness of the same output: tests/hosts/terminal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/sharp_scaler.h"
#include "hosts/terminal/graphics/kitty_encoder.h"
#include "hosts/terminal/graphics/picture_area.h"
#include "hosts/terminal/graphics/picture_place.h"
#include "hosts/terminal/graphics/picture_renderer.h"
#include "hosts/terminal/graphics/sixel_encoder.h"
#include "hosts/terminal/renderer.h"
#include "machine/raster.h"
#include "tests/hosts/terminal/real_frames.h"

namespace {

using namespace hosts::terminal::graphics;
using renderer_test::FrameSequence;

constexpr int kColumns = 100, kRows = 32;

PictureTerminal Terminal(int which) {
  switch (which) {
    case 0:
      return {PictureProtocol::kSixel, 10, 20, 256};
    case 1:
      return {PictureProtocol::kSixel, 10, 20, 16};
    default:
      return {PictureProtocol::kKitty, 10, 20, 0};
  }
}

// The frame's whole picture as one image: what a renderer that sends the
// picture every frame sends.
std::size_t WholePictureBytes(const PictureTerminal& terminal, const renderer_test::Frame& frame) {
  const bool sixel = terminal.protocol == PictureProtocol::kSixel;
  const PicturePlace place = PlacePicture(kColumns, kRows, terminal.cellWidth, terminal.cellHeight,
                                          sixel ? terminal.cellHeight + 5 : 0);
  machine::RasterInput in;
  std::memcpy(in.cells.data(), frame.cells.data(), in.cells.size());
  for (int c = 0; c < 16; ++c) {
    in.colours[c] =
        machine::Argb(frame.colours[c].red, frame.colours[c].green, frame.colours[c].blue);
  }
  in.cursorCell = frame.cursor;
  in.cursorOff = frame.cursorHidden;
  std::vector<std::uint32_t> raster(720u * 400u);
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(place.width) * place.height);
  machine::Rasterize(in, machine::DotsPerCell::kNine, raster.data());
  const bool mix =
      !sixel || terminal.colourRegisters >= hosts::terminal::graphics::kMixingRegisters;
  hosts::ScalePicture(raster.data(), 720, 400, picture.data(), place.width, place.height,
                      mix ? hosts::Straddle::kMix : hosts::Straddle::kNearer);
  const PictureArea all{picture.data(), place.width, 0, 0, place.width, place.height};
  std::string out;
  if (sixel) {
    EncodeSixel(all, terminal.colourRegisters, out);
  } else {
    EncodeKitty(all, 1, out);
  }
  return out.size();
}

void RunSequence(benchmark::State& state, const FrameSequence& sequence) {
  const PictureTerminal terminal = Terminal(static_cast<int>(state.range(0)));
  std::size_t bytes = 0, counted = 0, largest = 0, wholeBytes = 0, largestWhole = 0;
  std::size_t frameBytes = 0;
  for (auto _ : state) {
    auto renderer =
        MakePictureRenderer(terminal, [&](std::string_view b) { frameBytes += b.size(); });
    renderer->Resize(kColumns, kRows);
    bytes = counted = largest = 0;
    for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
      frameBytes = 0;
      renderer->Present(sequence.frames[i].View());
      if (static_cast<int>(i) < sequence.warmUp) continue;
      bytes += frameBytes;
      largest = std::max(largest, frameBytes);
      ++counted;
    }
  }
  // The same frames, each sent whole as one image (outside the timing).
  for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
    if (static_cast<int>(i) < sequence.warmUp) continue;
    const std::size_t bytesWhole = WholePictureBytes(terminal, sequence.frames[i]);
    wholeBytes += bytesWhole;
    largestWhole = std::max(largestWhole, bytesWhole);
  }
  {
    auto again = MakePictureRenderer(terminal, [&](std::string_view b) { frameBytes += b.size(); });
    again->Resize(kColumns, kRows);
    again->Present(sequence.frames.back().View());
    frameBytes = 0;
    again->Present(sequence.frames.back().View());
    state.counters["static_bytes"] = static_cast<double>(frameBytes);
  }
  std::size_t textBytes = 0;
  {
    auto text = hosts::terminal::MakeRenderer(hosts::terminal::ColourMode::kTrueColour,
                                              [&](std::string_view b) { frameBytes += b.size(); });
    for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
      frameBytes = 0;
      text->Present(sequence.frames[i].View());
      if (static_cast<int>(i) >= sequence.warmUp) textBytes += frameBytes;
    }
  }
  const double n = counted > 0 ? static_cast<double>(counted) : 1.0;
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / n;
  state.counters["whole_per_frame"] = static_cast<double>(wholeBytes) / n;
  state.counters["ratio"] =
      wholeBytes > 0 ? static_cast<double>(bytes) / static_cast<double>(wholeBytes) : 0.0;
  state.counters["largest_frame_bytes"] = static_cast<double>(largest);
  state.counters["largest_whole_bytes"] = static_cast<double>(largestWhole);
  state.counters["text_bytes_per_frame"] = static_cast<double>(textBytes) / n;
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(sequence.frames.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

FrameSequence WithoutFirstPaint(FrameSequence sequence) {
  sequence.warmUp = 1;
  return sequence;
}

void BM_PictureTitle(benchmark::State& state) {
  static const FrameSequence sequence = WithoutFirstPaint(renderer_test::RecordTitle(600));
  RunSequence(state, sequence);
}
void BM_PictureFadeEveryStep(benchmark::State& state) {
  static const FrameSequence sequence = WithoutFirstPaint(renderer_test::RecordMenuFade(false));
  RunSequence(state, sequence);
}
void BM_PictureViewer(benchmark::State& state) {
  static const FrameSequence sequence = WithoutFirstPaint(renderer_test::RecordViewer());
  RunSequence(state, sequence);
}

void Terminals(benchmark::internal::Benchmark* b) {
  b->ArgNames({"terminal"});
  for (int t = 0; t < 3; ++t) b->Args({t});
  b->Unit(benchmark::kMillisecond);
  b->Iterations(1);
}

BENCHMARK(BM_PictureTitle)->Apply(Terminals);
BENCHMARK(BM_PictureFadeEveryStep)->Apply(Terminals);
BENCHMARK(BM_PictureViewer)->Apply(Terminals);

}  // namespace

BENCHMARK_MAIN();
