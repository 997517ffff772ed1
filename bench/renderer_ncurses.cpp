// Our renderer against ncurses on the same frames: the program's real title
// show, the file menu's fade-in (every DAC step, and as presented) and a
// viewer session (tests/hosts/terminal/real_frames.h), each drawn through ncurses'
// wide-character calls into a file and through our renderer, bytes per frame
// side by side in one run. Both in 24-bit colour (ncurses with ncurses-term's
// xterm-direct entry, which has rep, so ncurses may repeat too) and in 256
// colours (xterm-256color) and in 16 (xterm-16color); ours also with the
// terminal's palette (OSC 4).
// The first frame, which paints the whole screen, is not counted.
//
// Counters: ours (bytes a frame), ncurses (bytes a frame), ratio (ours / ncurses).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "bench/support/ncurses_counter.h"
#include "hosts/terminal/renderer.h"
#include "tests/hosts/terminal/real_frames.h"

namespace {

using bench_support::NcursesCounter;
using hosts::terminal::ColourMode;
using renderer_test::FrameSequence;

double OursPerFrame(const FrameSequence& sequence, ColourMode mode, bool rep,
                    bool repBeyondAscii = true, int columns = 80, int rows = 25) {
  std::size_t bytes = 0, counted = 0;
  auto renderer =
      hosts::terminal::MakeRenderer(mode, [&](std::string_view out) { bytes += out.size(); },
                                    {.repeatCharacter = rep, .repeatBeyondAscii = repBeyondAscii});
  if (columns != 80 || rows != 25) renderer->Resize(columns, rows);
  for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
    bytes = 0;
    renderer->Present(sequence.frames[i].View());
    if (i > 0) counted += bytes;
  }
  return static_cast<double>(counted) / static_cast<double>(sequence.frames.size() - 1);
}

double NcursesPerFrame(const FrameSequence& sequence, const char* term, benchmark::State& state) {
  NcursesCounter ncurses(term);
  if (!ncurses.ok()) {
    state.SkipWithError((std::string("no terminfo entry ") + term).c_str());
    return 0;
  }
  long counted = 0;
  for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
    const long bytes = ncurses.Draw(sequence.frames[i]);
    if (i > 0) counted += bytes;
  }
  return static_cast<double>(counted) / static_cast<double>(sequence.frames.size() - 1);
}

const FrameSequence& Sequence(int which) {
  static const FrameSequence title = renderer_test::RecordTitle(600);
  static const FrameSequence fadeSteps = renderer_test::RecordMenuFade(false);
  static const FrameSequence fadePaced = renderer_test::RecordMenuFade(true);
  static const FrameSequence viewer = renderer_test::RecordViewer();
  static const FrameSequence titleToMenu = renderer_test::RecordTitleToMenu(100);
  const FrameSequence* all[] = {&title, &fadeSteps, &fadePaced, &viewer, &titleToMenu};
  return *all[which];
}

// Args: sequence (0 title, 1 fade per DAC step, 2 fade as presented,
// 3 viewer, 4 the title faded out and the file menu faded in); ours (0 24-bit, 1 24-bit + REP, 2
// the terminal's palette, 3 256 colours, 4 16 colours) against ncurses in the same depth.
void BM_AgainstNcurses(benchmark::State& state) {
  const FrameSequence& sequence = Sequence(static_cast<int>(state.range(0)));
  const int ours = static_cast<int>(state.range(1));
  const ColourMode mode = ours == 2   ? ColourMode::kPalette16
                          : ours == 3 ? ColourMode::kIndexed256
                          : ours == 4 ? ColourMode::kIndexed16
                                      : ColourMode::kTrueColour;
  const char* term = ours == 3 ? "xterm-256color" : ours == 4 ? "xterm-16color" : "xterm-direct";
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    mine = OursPerFrame(sequence, mode, ours == 1);
    theirs = NcursesPerFrame(sequence, term, state);
  }
  state.counters["ours"] = mine;
  state.counters["ncurses"] = theirs;
  state.counters["ratio"] = theirs > 0 ? mine / theirs : 0;
  state.counters["frames"] = static_cast<double>(sequence.frames.size() - 1);
}

// What we send inside tmux (256 colours, REP of ASCII only: tmux 3.3
// ignores it after a UTF-8 glyph), at 80x25 and 120x40, beside ncurses in
// 24-bit at 80x25. Args: sequence as above; size (0 80x25, 1 120x40).
void BM_InsideTmux(benchmark::State& state) {
  const FrameSequence& sequence = Sequence(static_cast<int>(state.range(0)));
  const bool large = state.range(1) != 0;
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    mine = OursPerFrame(sequence, ColourMode::kIndexed256, true, false, large ? 120 : 80,
                        large ? 40 : 25);
    theirs = NcursesPerFrame(sequence, "xterm-direct", state);
  }
  state.counters["ours"] = mine;
  state.counters["ncurses"] = theirs;
  state.counters["ratio"] = theirs > 0 ? mine / theirs : 0;
  state.counters["frames"] = static_cast<double>(sequence.frames.size() - 1);
}

BENCHMARK(BM_InsideTmux)
    ->ArgNames({"sequence", "large"})
    ->ArgsProduct({{0, 2, 3, 4}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_AgainstNcurses)
    ->ArgNames({"sequence", "ours"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --frames-to=DIR: the title's frames as each writer sends them, for
// bench/wire.py to play through a real tmux with a client attached: ours as
// inside tmux in 256 colours and in 24-bit (REP of ASCII both), ncurses with
// tmux-256color, as an ncurses program inside tmux draws. Each frame is its
// length in decimal, a newline, then its bytes.
int WriteFrames(const std::string& folder) {
  const FrameSequence& title = Sequence(0);
  const auto write = [&](const std::string& name, auto&& draw) {
    std::FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
    if (out == nullptr) return false;
    for (const renderer_test::Frame& frame : title.frames) {
      const std::string bytes = draw(frame);
      std::fprintf(out, "%zu\n", bytes.size());
      std::fwrite(bytes.data(), 1, bytes.size(), out);
    }
    return std::fclose(out) == 0;
  };
  for (const ColourMode mode : {ColourMode::kIndexed256, ColourMode::kTrueColour}) {
    std::string sent;
    auto renderer = hosts::terminal::MakeRenderer(
        mode, [&](std::string_view out) { sent.append(out); },
        {.repeatCharacter = true, .repeatBeyondAscii = false});
    const bool ok = write(mode == ColourMode::kIndexed256 ? "ours-256" : "ours-direct",
                          [&](const renderer_test::Frame& frame) {
                            sent.clear();
                            renderer->Present(frame.View());
                            return sent;
                          });
    if (!ok) return 1;
  }
  NcursesCounter ncurses("tmux-256color");
  if (!ncurses.ok()) return 1;
  return write("ncurses-256", [&](const renderer_test::Frame& frame) {
           ncurses.Draw(frame);
           return ncurses.Last();
         })
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--frames-to=", 0) == 0) return WriteFrames(arg.substr(12));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
