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

std::int16_t logoRow = 0;
std::int16_t scrollerRow = 0;

namespace {

// One title frame's pause. The old players' own interrupt load slowed the
// loop down on the devices that had no pause; on a machine of today it would
// run thousands of frames a second, so those devices wait for the display's
// next frame instead.
void TitlePause() {
  switch (deviceChoice.deviceCode) {
    case kNoSound:
      WaitMilliseconds(20);
      break;
    case kDeviceSoundBlaster:
      WaitMilliseconds(10);
      break;
    default:
      WaitForDisplayFrame();
      break;
  }
}

void TakeOverScreen() {
  moduleMemoryOk = true;
  HideCursor();
  SaveUserScreen();
  WipeScreenLeft();
  SavePalette();
}

void StartMusic() {
  SetUpMusic("QW-TRANS.MOD");
  if (!moduleMemoryOk) StartModule("OXL1.DAT");
}

void ShowTitle() {
  OpenTitleScreen();
  do {
    DrawTitleFrame();
    TitlePause();
  } while (!KeyAvailable());
  NextKey();
  FadeOut(5);
}

void Browse() {
  do {
    BrowseStep();
  } while (exitChosen == 0);
}

void GiveScreenBack() {
  if (deviceChoice.deviceCode != kNoSound) {
    RampVolume(1, 255, 2);
    StopPlayer();
  }
  currentAttribute = 7;
  ClearScreen();
  PlaceCursor(savedCursorColumn, savedCursorRow);
  FadeOut(5);
  RestoreUserScreen();
  FadeIn(2);
  ShowCursor();
}

}  // namespace

void OpenTitleScreen() {
  currentAttribute = 8;
  ClearScreen();
  InitScroller();
  scrollLineCount = 8;
  scrollCharPeriod = 7;
  logoRow = 11;
  scrollerRow = 3;
  RevealFrameBars(scrollerRow);
  DrawLogoStages(logoRow);
}

void DrawTitleFrame() {
  std::memcpy(GlyphBuffer, BlankCellBuffer, sizeof GlyphBuffer);
  ScrollerStep(scrollerRow);
  LogoAnimationStep(titleFrameCounter, logoRow);
}

void RunProgram() {
  TakeOverScreen();
  StartMusic();
  ShowTitle();
  Browse();
  GiveScreenBack();
  EndProgram(0);
}

void ResetProgramState() {
  logoRow = 0;
  scrollerRow = 0;
  StopPlayer();
  ResetConsole();
  ResetScreenSaveState();
  ResetFaderState();
  ResetScrollerState();
  ResetLogoAnimationState();
  ResetMusicStartState();
  ResetFileMenuState();
  ResetViewerState();
}
