// The program's whole run, in its fixed order.
#pragma once

#include <cstdint>

namespace driver {

// The driver's module-level state, reset by assigning a fresh one.
struct ProgramState {
  std::int16_t logoRow = 0;      // 11: where the logo and its frames stand
  std::int16_t scrollerRow = 0;  // 3: first of the scroller's five rows
};
extern ProgramState program;

// Takes over the screen, plays the music, shows the title and the browser,
// gives the screen back; ends through EndProgram with exit code 0.
void RunProgram();

// The title screen's opening: cleared in dark grey, the scroller set up, the
// frame bars revealed and the logo drawn in its two stages.
void OpenTitleScreen();
// One pass of the title loop without its pause: the glyph buffer cleared, one
// scroller step, one logo animation frame.
void DrawTitleFrame();

// The program's reset: a playing module stopped, and the module-level state of
// driver/, screen/, title/, music/ and browser/ as a new process has it. Each
// module keeps its state in one struct and its reset assigns a fresh one, so a
// field added there starts over with the rest (a test runs the show twice in
// one process to hold that). The machine and the player's test seams are not
// touched; tests reset all of it at once through tests/support/reset.h.
void ResetProgramState();

}  // namespace driver
