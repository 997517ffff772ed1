// The program's whole run, in its fixed order.
#pragma once

#include <cstdint>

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

// The one reset of the program for tests: a playing module stopped, and the
// program's module-level state (driver/, screen/, title/, music/, browser/) as a
// new process has it. The machine is not touched: every host resets it as it
// starts (HeadlessHost's constructor too). The player's test seams
// (music/player_testing.h) are a test's own settings and stay as they are.
void ResetProgramState();
