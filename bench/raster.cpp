// The raster of a whole frame (a real title frame of the program) against a
// plain copy of the same number of pixels: the raster should stay within 4x.
//   build/bench/bench_raster
#include "machine/raster.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"

namespace {

// The title screen after 100 passes of its loop, as the machine holds it.
const machine::RasterInput& TitleFrame() {
  static const machine::RasterInput frame = [] {
    hosts::HeadlessHost host;
    driver::ResetProgramState();
    driver::OpenTitleScreen();
    for (int i = 0; i < 100; ++i) driver::DrawTitleFrame();
    machine::RasterInput in = machine::CaptureMachine(0);
    driver::ResetProgramState();
    return in;
  }();
  return frame;
}

void BM_Rasterize(benchmark::State& state) {
  const auto dots =
      state.range(0) == 9 ? machine::DotsPerCell::kNine : machine::DotsPerCell::kEight;
  const machine::RasterInput& in = TitleFrame();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(machine::RasterWidth(dots)) *
                                    machine::kRasterHeight);
  for (auto _ : state) {
    machine::Rasterize(in, dots, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size() * 4));
}
BENCHMARK(BM_Rasterize)->Arg(9)->Arg(8);

// What the raster is measured against: 720x400 pixels copied.
void BM_CopyPixels(benchmark::State& state) {
  const std::size_t count = 720 * 400;
  std::vector<std::uint32_t> from(count, 0xFF123456u), to(count);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), count * 4);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * 4));
}
BENCHMARK(BM_CopyPixels);

}  // namespace

BENCHMARK_MAIN();
