// Our renderer against ncurses on the same frames: the program's real title
// show, the file menu's fade-in (every DAC step, and as presented) and a
// viewer session (tests/renderer/real_frames.h), each drawn through ncurses'
// wide-character calls into a file and through our renderer, bytes per frame
// side by side in one run. Both in 24-bit colour (ncurses with ncurses-term's
// xterm-direct entry, which has rep, so ncurses may repeat too) and in 256
// colours (xterm-256color); ours also with the terminal's palette (OSC 4).
// The first frame, which paints the whole screen, is not counted.
//
// Counters: ours (bytes a frame), ncurses (bytes a frame), ratio (ours / ncurses).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/cp437.h"
#include "platform/terminal/renderer.h"
#include "tests/renderer/real_frames.h"

// Last: curses.h defines macros that clash with ordinary names.
#include <curses.h>

namespace {

using platform::ColourMode;
using renderer_test::FrameSequence;

int Eight(int v) {
  return ((v & 63) << 2) | ((v & 63) >> 4);
}

int Nearest256(int r, int g, int b) {
  auto level = [](int i) { return i == 0 ? 0 : 55 + 40 * i; };
  int best = 16, bestDistance = 1 << 30;
  for (int i = 16; i < 256; ++i) {
    int rr = 0, gg = 0, bb = 0;
    if (i < 232) {
      rr = level((i - 16) / 36), gg = level((i - 16) / 6 % 6), bb = level((i - 16) % 6);
    } else {
      rr = gg = bb = 8 + 10 * (i - 232);
    }
    const int d = (r - rr) * (r - rr) + (g - gg) * (g - gg) + (b - bb) * (b - bb);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

// Draws frames through ncurses into a temporary file and counts what it writes.
class NcursesCounter {
 public:
  explicit NcursesCounter(const char* term) {
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("LINES", "25", 1);
    ::setenv("COLUMNS", "80", 1);
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    screen_ = newterm(term, out_, in_);
    if (screen_ == nullptr) return;
    set_term(screen_);
    start_color();
    direct_ = COLORS >= (1 << 24);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
  }
  ~NcursesCounter() {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
  }
  bool ok() const { return screen_ != nullptr; }

  // Bytes ncurses wrote for this frame.
  long Draw(const renderer_test::Frame& frame) {
    for (int i = 0; i < renderer_test::kScreenCells; ++i) {
      std::uint8_t glyph = frame.cells[2 * i];
      const std::uint8_t attr = frame.cells[2 * i + 1];
      if ((attr & 0x80) && !frame.blinkVisible) glyph = ' ';
      const platform::DacRgb f = frame.colours[attr & 15], b = frame.colours[(attr >> 4) & 7];
      const int fg = Colour(f), bg = Colour(b);
      const long key = (static_cast<long>(fg) << 25) | bg;
      auto found = pairs_.find(key);
      if (found == pairs_.end()) found = pairs_.emplace(key, alloc_pair(fg, bg)).first;
      int pair = found->second;
      wchar_t text[2] = {static_cast<wchar_t>(platform::Cp437ToUnicode(glyph)), 0};
      if (text[0] == 0xA0) text[0] = L' ';
      cchar_t cell;
      setcchar(&cell, text, A_NORMAL, 0, &pair);
      mvwadd_wch(stdscr, i / 80, i % 80, &cell);
    }
    curs_set(frame.cursorHidden ? 0 : 1);
    if (!frame.cursorHidden) wmove(stdscr, frame.cursor / 80, frame.cursor % 80);
    leaveok(stdscr, frame.cursorHidden ? TRUE : FALSE);
    wnoutrefresh(stdscr);
    doupdate();
    std::fflush(out_);
    const long end = ::lseek(fileno(out_), 0, SEEK_END);
    const long bytes = end - written_;
    written_ = end;
    return bytes;
  }

 private:
  int Colour(platform::DacRgb c) const {
    const int r = Eight(c.red), g = Eight(c.green), b = Eight(c.blue);
    return direct_ ? (r << 16) | (g << 8) | b : Nearest256(r, g, b);
  }

  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
  bool direct_ = false;
  long written_ = 0;
  std::map<long, int> pairs_;
};

double OursPerFrame(const FrameSequence& sequence, ColourMode mode, bool rep) {
  std::size_t bytes = 0, counted = 0;
  auto renderer = platform::MakeRenderer(mode, [&](std::string_view out) { bytes += out.size(); },
                                         {.repeatCharacter = rep});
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
  const FrameSequence* all[] = {&title, &fadeSteps, &fadePaced, &viewer};
  return *all[which];
}

// Args: sequence (0 title, 1 fade per DAC step, 2 fade as presented,
// 3 viewer); ours (0 24-bit, 1 24-bit + REP, 2 the terminal's palette,
// 3 256 colours) against ncurses in the same depth.
void BM_AgainstNcurses(benchmark::State& state) {
  const FrameSequence& sequence = Sequence(static_cast<int>(state.range(0)));
  const int ours = static_cast<int>(state.range(1));
  const ColourMode mode = ours == 2   ? ColourMode::kPalette16
                          : ours == 3 ? ColourMode::kIndexed256
                                      : ColourMode::kTrueColour;
  double mine = 0, theirs = 0;
  for (auto _ : state) {
    mine = OursPerFrame(sequence, mode, ours == 1);
    theirs = NcursesPerFrame(sequence, ours == 3 ? "xterm-256color" : "xterm-direct", state);
  }
  state.counters["ours"] = mine;
  state.counters["ncurses"] = theirs;
  state.counters["ratio"] = theirs > 0 ? mine / theirs : 0;
}

BENCHMARK(BM_AgainstNcurses)
    ->ArgNames({"sequence", "ours"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
