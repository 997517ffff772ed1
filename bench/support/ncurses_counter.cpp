/*
 * Draws text-mode frames with ncurses on a screen whose output goes to an anonymous temporary
 * file, then measures how far that file has grown. State keeps the screen, the file position and
 * the colour pairs between frames, and the public class forwards to it. ncurses sends what differs
 * from the screen it last drew, so a count depends on the frames before it, and the first includes
 * whatever the start-up wrote. ok() must be true before Draw, which uses the screen without
 * checking.
 */
#include "bench/support/ncurses_counter.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "hosts/terminal/colour_map.h"
#include "machine/cp437.h"

// Last: curses.h defines macros that clash with ordinary names.
#include <curses.h>

namespace bench_support {

struct NcursesCounter::State {
  explicit State(const char* term) {
    // Before newterm, since ncurses takes its character encoding from the locale in force and its
    // size from LINES and COLUMNS.
    std::setlocale(LC_ALL, "C.UTF-8");
    ::setenv("LINES", "25", 1);
    ::setenv("COLUMNS", "80", 1);
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    screen_ = newterm(term, out_, in_);
    if (screen_ == nullptr) return;
    set_term(screen_);
    start_color();
    mode_ = COLORS >= (1 << 24) ? hosts::terminal::ColourMode::kTrueColour
            : COLORS >= 256     ? hosts::terminal::ColourMode::kIndexed256
                                : hosts::terminal::ColourMode::kIndexed16;
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
  }
  ~State() {
    // endwin still writes to out_, so the streams are closed after it.
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
  }
  long Draw(const renderer_test::Frame& frame) {
    for (int i = 0; i < renderer_test::kScreenCells; ++i) {
      std::uint8_t glyph = frame.cells[2 * i];
      const std::uint8_t attr = frame.cells[2 * i + 1];
      // Bit 7 is blink: attribute 0x9E is colour 14 on colour 1, and in the hidden phase just the
      // background shows.
      if ((attr & 0x80) && !frame.blinkVisible) glyph = ' ';
      const machine::DacRgb f = frame.colours[attr & 15], b = frame.colours[(attr >> 4) & 7];
      const int fg = Colour(f), bg = Colour(b);
      // A background code needs at most 24 bits, so the shift by 25 keeps the two apart in a
      // 64-bit long.
      const long key = (static_cast<long>(fg) << 25) | bg;
      auto found = pairs_.find(key);
      if (found == pairs_.end()) found = pairs_.emplace(key, alloc_pair(fg, bg)).first;
      int pair = found->second;
      wchar_t text[2] = {static_cast<wchar_t>(machine::Cp437ToUnicode(glyph)), 0};
      if (text[0] == 0xA0) text[0] = L' ';
      cchar_t cell;
      // The pair number goes in as an int through the last argument, because the short before it
      // ends at 32,767.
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
    last_.resize(static_cast<std::size_t>(bytes));
    // pread leaves the file offset at the end, where ncurses writes next.
    const ssize_t got = ::pread(fileno(out_), last_.data(), last_.size(), written_);
    last_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    written_ = end;
    return bytes;
  }

  // The colour our renderer would send in the same depth: 0xRRGGBB, an
  // xterm-256 index or an ANSI colour.
  int Colour(machine::DacRgb c) const {
    return static_cast<int>(hosts::terminal::ColourCode(mode_, 0, c));
  }

  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
  hosts::terminal::ColourMode mode_ = hosts::terminal::ColourMode::kTrueColour;
  long written_ = 0;
  std::string last_;
  std::map<long, int> pairs_;
};

NcursesCounter::NcursesCounter(const char* term) : state_(std::make_unique<State>(term)) {}

NcursesCounter::~NcursesCounter() = default;

bool NcursesCounter::ok() const {
  return state_->screen_ != nullptr;
}

long NcursesCounter::Draw(const renderer_test::Frame& frame) {
  return state_->Draw(frame);
}

const std::string& NcursesCounter::Last() const {
  return state_->last_;
}

}  // namespace bench_support
