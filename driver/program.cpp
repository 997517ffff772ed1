// The program driver: one run, in its fixed order. Steps hand values on
// through module-level state, never through return codes.
#include "driver/program.h"

#include <cstring>

#include "browser/file_menu.h"
#include "browser/viewer.h"
#include "driver/screen_save.h"
#include "music/device_table.h"
#include "music/module_player.h"
#include "music/music_start.h"
#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/fader.h"
#include "title/logo_animation.h"
#include "title/logo_reveal.h"
#include "title/scroller.h"

namespace driver {

ProgramState program;

namespace {

// One title frame's pause: the chosen device's (music/device_table.h), or
// the display's next frame for a device without one.
void TitlePause() {
  // A null device and a device whose titlePauseMs is 0 both give a pause of 0 here, so both wait
  // for the display's next frame.
  const music::SoundDevice* device = music::FindSoundDevice(
      music::musicStart.deviceChoice.deviceCode, music::musicStart.deviceChoice.sbPro != 0);
  const std::uint16_t pauseMs = device ? device->titlePauseMs : 0;
  if (pauseMs > 0) {
    screen::WaitMilliseconds(pauseMs);
  } else {
    screen::WaitForDisplayFrame();
  }
}

void TakeOverScreen() {
  // Set before StartMusic, which falls back to OXL1.DAT only if the flag is false once SetUpMusic
  // has returned.
  music::musicStart.moduleMemoryOk = true;
  HideCursor();
  // The copy has to come before the wipe, which overwrites the text memory it is taken from.
  SaveUserScreen();
  WipeScreenLeft();
  screen::SavePalette();
}

void StartMusic() {
  music::SetUpMusic("QW-TRANS.MOD");
  if (!music::musicStart.moduleMemoryOk) music::StartModule("OXL1.DAT");
}

void ShowTitle() {
  OpenTitleScreen();
  do {
    DrawTitleFrame();
    TitlePause();
  } while (!screen::KeyAvailable());
  // Takes the key that ended the loop out of the queue, so the browser does not get it as its
  // first input.
  screen::NextKey();
  screen::FadeOut(5);
}

void Browse() {
  // The exit flag is read after a step, so at least one step runs whatever the flag held before.
  do {
    browser::BrowseStep();
  } while (browser::fileMenu.exitChosen == 0);
}

void GiveScreenBack() {
  if (music::musicStart.deviceChoice.deviceCode != music::kNoSound) {
    music::RampVolume(1, 255, 2);
    music::StopPlayer();
  }
  screen::textOutput.currentAttribute = 7;
  screen::ClearScreen();
  screen::PlaceCursor(screenSave.savedCursorColumn, screenSave.savedCursorRow);
  screen::FadeOut(5);
  // The saved text goes back between the two fades, so the swap happens while the screen is dark.
  RestoreUserScreen();
  screen::FadeIn(2);
  ShowCursor();
}

}  // namespace

void OpenTitleScreen() {
  screen::textOutput.currentAttribute = 8;
  screen::ClearScreen();
  title::InitScroller();
  title::scroller.scrollLineCount = 8;
  title::scroller.scrollCharPeriod = 7;
  // Both rows stay in `program` because DrawTitleFrame reads them on each pass; this function must
  // therefore run before the first frame.
  program.logoRow = 11;
  program.scrollerRow = 3;
  title::RevealFrameBars(program.scrollerRow);
  title::DrawLogoStages(program.logoRow);
}

void DrawTitleFrame() {
  std::memcpy(title::scroller.GlyphBuffer, title::scroller.BlankCellBuffer,
              sizeof title::scroller.GlyphBuffer);
  title::ScrollerStep(program.scrollerRow);
  // The counter is read after ScrollerStep, so the logo gets the value that step left.
  title::LogoAnimationStep(title::scroller.titleFrameCounter, program.logoRow);
}

void RunProgram() {
  TakeOverScreen();
  StartMusic();
  ShowTitle();
  Browse();
  GiveScreenBack();
  screen::EndProgram(0);
}

void ResetProgramState() {
  // Stops the player while the music state is still in place, before ResetMusicStartState clears
  // it.
  music::StopPlayer();
  screen::ResetConsole();
  program = ProgramState{};
  ResetScreenSaveState();
  screen::ResetFaderState();
  title::ResetScrollerState();
  title::ResetLogoAnimationState();
  music::ResetMusicStartState();
  browser::ResetFileMenuState();
  browser::ResetViewerState();
}

}  // namespace driver
