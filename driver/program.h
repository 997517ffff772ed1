// The program's whole run, in its fixed order.
#pragma once

#include <cstdint>

namespace driver {

extern std::int16_t logoRow;      // 11: where the logo and its frames stand
extern std::int16_t scrollerRow;  // 3: first of the scroller's five rows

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
// driver/, screen/, title/, music/ and browser/ as a new process has it. The
// machine and the player's test seams are not touched; tests reset all of it
// at once through tests/support/reset.h.
void ResetProgramState();

}  // namespace driver
