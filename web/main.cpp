// The page's program: the same run as on the terminal, in the page's canvas.
// The page puts the pack's files in the current folder before it starts.
#include <emscripten.h>

#include <cstdint>
#include <iterator>

#include "browser/file_menu.h"
#include "browser/viewer.h"
#include "driver/program.h"
#include "hosts/audio/web_output.h"
#include "hosts/web/web_host.h"
#include "music/module_player.h"
#include "music/music_start.h"
#include "screen/catalogue.h"
#include "title/scroller.h"

int main() {
  // The page's test finds a title picture on the headless machine by its frame.
  hosts::web::SetPictureStamp([] { return title::scroller.titleFrameCounter; });
  music::UsePlayerOutput(hosts::audio::OpenWebOutput);
  return hosts::web::RunOnWebPage(driver::RunProgram, music::StopPlayer);
}

// What the page tells its screens apart by, for the keys it shows beside the
// picture: bit 0 a sound device was chosen (the device menu is over; its rate
// is never 0 once chosen), bit 1 a text file is open in the viewer, bit 2 the
// title has drawn a frame.
extern "C" EMSCRIPTEN_KEEPALIVE int oxl_web_program_facts() {
  return (music::musicStart.deviceChoice.mixingRate != 0 ? 1 : 0) |
         (browser::viewer.LineStore != nullptr ? 2 : 0) |
         (title::scroller.titleFrameCounter != 0 ? 4 : 0);
}

// The player's volume call as the program makes it (one level for all four
// channels), for the page's benchmark and test of how a volume change is
// heard while the title plays.
extern "C" EMSCRIPTEN_KEEPALIVE void oxl_web_set_volume(int level) {
  const auto byte = static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
  music::SetChannelVolumes(byte, byte, byte, byte);
}

// What the page gives assistive technology as the screen's text, beside the
// screen's own cells: the title's message (lines 1 to 8; null past them), the text
// file the viewer shows, and the line the window starts at (which = 0) and
// the lines loaded (1).
extern "C" EMSCRIPTEN_KEEPALIVE const char* oxl_web_title_line(int line) {
  constexpr int kLines = static_cast<int>(std::size(screen::ScrollText));
  return line >= 1 && line < kLines ? screen::ScrollText[line] : nullptr;
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* oxl_web_viewer_name() {
  return browser::fileMenu.chosenFileName.c_str();
}
extern "C" EMSCRIPTEN_KEEPALIVE int oxl_web_viewer_lines(int which) {
  return which == 0 ? browser::viewer.topLine : browser::viewer.lineCount;
}
