// The program driver: one run, in its fixed order. Steps hand values on
// through module-level state, never through return codes.
#include "driver/program.h"

#include <cstring>

#include "browser/file_menu.h"
#include "browser/viewer.h"
#include "driver/screen_save.h"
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

// One title frame's pause. The old players' own interrupt load slowed the
// loop down on the devices that had no pause; on a machine of today it would
// run thousands of frames a second, so those devices wait for the display's
// next frame instead.
void TitlePause() {
  switch (music::musicStart.deviceChoice.deviceCode) {
    case music::kNoSound:
      screen::WaitMilliseconds(20);
      break;
    case music::kDeviceSoundBlaster:
      screen::WaitMilliseconds(10);
      break;
    default:
      screen::WaitForDisplayFrame();
      break;
  }
}

void TakeOverScreen() {
  music::musicStart.moduleMemoryOk = true;
  HideCursor();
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
  screen::NextKey();
  screen::FadeOut(5);
}

void Browse() {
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
  program.logoRow = 11;
  program.scrollerRow = 3;
  title::RevealFrameBars(program.scrollerRow);
  title::DrawLogoStages(program.logoRow);
}

void DrawTitleFrame() {
  std::memcpy(title::scroller.GlyphBuffer, title::scroller.BlankCellBuffer,
              sizeof title::scroller.GlyphBuffer);
  title::ScrollerStep(program.scrollerRow);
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
