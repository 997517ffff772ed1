// The page's program: the same run as on the terminal, in the page's canvas.
// The page puts the pack's files in the current folder before it starts.
#include "driver/program.h"
#include "music/module_player.h"
#include "platform/web/web_host.h"
#include "title/scroller.h"

int main() {
  // The page's test finds a title picture on the headless machine by its frame.
  platform::SetPictureStamp([] { return title::titleFrameCounter; });
  return platform::RunOnWebPage(driver::RunProgram, music::StopPlayer);
}
