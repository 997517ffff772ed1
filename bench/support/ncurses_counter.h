// Frames drawn through ncurses' wide-character calls into a temporary file,
// counting the bytes it writes. In a file of its own: curses.h declares a
// global `struct screen` and macros that clash with the program's names.
#pragma once

#include <memory>
#include <string>

#include "tests/hosts/terminal/screen_frames.h"

namespace bench_support {

class NcursesCounter {
 public:
  // Opens ncurses on the terminfo entry `term`, 80x25, writing to a temporary file.
  explicit NcursesCounter(const char* term);
  ~NcursesCounter();
  NcursesCounter(const NcursesCounter&) = delete;
  NcursesCounter& operator=(const NcursesCounter&) = delete;

  // False when the entry is not known.
  bool ok() const;
  // Bytes ncurses wrote for this frame.
  long Draw(const renderer_test::Frame& frame);
  // What it wrote for the last frame drawn.
  const std::string& Last() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bench_support
