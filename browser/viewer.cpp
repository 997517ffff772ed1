// The text viewer: loads the chosen file into a block of 100 fixed slots and
// shows 19 of its lines at a time in the viewer frame, scrolled by line or by
// page until Esc. The window is redrawn only when the top line moves.
#include "browser/viewer.h"

#include <cstring>

#include "browser/file_menu.h"
#include "machine/keyboard.h"
#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/fader.h"
#include "screen/text_screen.h"

namespace browser {

ViewerState viewer;

namespace {

constexpr int kLineLimit = kLineSlotBytes - 1;  // 80
constexpr int kWindowRows = 19;                 // rows 4 to 22
constexpr int kFirstWindowRow = 4;
constexpr int kPageLines = 17;
constexpr int kTitleRow = 2;
constexpr int kTitleCentre = 41;

constexpr std::uint8_t kTextColour = 15;
constexpr std::uint8_t kTitleAttribute = 0x07;
constexpr std::uint8_t kBlankAttribute = 0x08;
constexpr std::uint8_t kMenuFadeMs = 5;
constexpr std::uint8_t kViewFadeInMs = 1;

using machine::kEsc;

constexpr char kSpaces[kLineLimit + 1] =
    "                                                                                ";

std::uint8_t* Slot(int line) {
  return viewer.LineStore + (line - 1) * kLineSlotBytes;
}

// One window row: the line's bytes, then spaces up to 80 columns. Lines past
// the loaded ones (up to 101, beyond the store) show as blank rows.
void WriteWindowLine(int line) {
  int length = 0;
  if (line <= viewer.lineCount) {
    const std::uint8_t* slot = Slot(line);
    length = slot[0];
    screen::WriteText(reinterpret_cast<const char*>(slot + 1), length);
  }
  // Every row, the last included, is padded to the full 80 columns, so that a
  // longer line scrolled away leaves nothing of itself behind.
  screen::WriteText(kSpaces, kLineLimit - length);
  screen::CheckIo();
}

void ViewFile() {
  bool quit = false;
  bool redraw = true;
  viewer.topLine = 1;
  screen::DrawCrunchedImage(screen::ViewerFrameImage, screen::TextScreen, 0);
  screen::textOutput.currentAttribute = kTitleAttribute;
  screen::PlaceCursor(kTitleCentre - static_cast<int>(fileMenu.chosenFileName.size() / 2),
                      kTitleRow);
  screen::WriteText(fileMenu.chosenFileName);
  screen::CheckIo();
  screen::FadeIn(kViewFadeInMs);
  while (!quit) {
    screen::SetForeground(kTextColour);
    if (redraw) {
      DrawTextWindow();
      redraw = false;
    }
    const std::uint8_t key = screen::NextKey();
    if (key == 0) {
      const std::uint16_t previousTop = viewer.topLine;
      viewer.topLine = ScrollTopLine(viewer.topLine, viewer.lineCount, screen::NextKey());
      if (viewer.topLine != previousTop) redraw = true;
    } else if (key == kEsc) {
      quit = true;
    }
  }
}

}  // namespace

std::uint16_t LastTopLine(std::uint16_t lines) {
  return lines >= kPageLines + 1 ? static_cast<std::uint16_t>(lines - kPageLines) : 1;
}

std::uint16_t ScrollTopLine(std::uint16_t top, std::uint16_t lines, std::uint8_t scanCode) {
  const int last = LastTopLine(lines);
  switch (scanCode) {
    case machine::kScanUp:
      return top > 1 ? top - 1 : top;
    case machine::kScanDown:
      return top < last ? top + 1 : top;
    case machine::kScanPageUp:
      return top >= kPageLines + 7 ? top - kPageLines : 1;
    case machine::kScanPageDown:
      // Signed: negative for files shorter than 45 lines.
      return static_cast<std::uint16_t>(int{top} < int{lines} - 44 ? top + kPageLines : last);
    default:
      return top;
  }
}

void AllocateLineStore() {
  viewer.LineStore = static_cast<std::uint8_t*>(screen::AllocateBlock(kLineSlots * kLineSlotBytes));
  for (int line = 1; line <= kLineSlots; ++line) {
    std::uint8_t* slot = Slot(line);
    slot[0] = 0;
    std::memset(slot + 1, ' ', kLineLimit);
  }
}

void ReleaseLineStore() {
  screen::ReleaseBlock(viewer.LineStore);
  viewer.LineStore = nullptr;
}

void LoadTextFile(const std::string& name) {
  screen::OpenTextFile(name.c_str());
  screen::CheckIo();
  viewer.lineCount = 0;
  for (;;) {
    const bool atEnd = screen::AtEndOfFile();
    screen::CheckIo();
    if (atEnd || viewer.lineCount == kLineSlots) break;
    ++viewer.lineCount;
    std::uint8_t* slot = Slot(viewer.lineCount);
    slot[0] = static_cast<std::uint8_t>(screen::ReadLine(slot + 1, kLineLimit));
    screen::CheckIo();
  }
  screen::CloseTextFile();
  screen::CheckIo();
}

void DrawTextWindow() {
  screen::PlaceCursor(1, kFirstWindowRow);
  for (int line = viewer.topLine; line < viewer.topLine + kWindowRows; ++line)
    WriteWindowLine(line);
}

void BrowseStep() {
  screen::ClearScreen();
  fileMenu.exitChosen = 0;
  screen::FadeOut(kMenuFadeMs);
  FileMenu();
  screen::FadeOut(kMenuFadeMs);
  screen::textOutput.currentAttribute = kBlankAttribute;
  screen::ClearScreen();
  AllocateLineStore();
  if (fileMenu.exitChosen == 1) {
    ReleaseLineStore();
    return;
  }
  LoadTextFile(fileMenu.chosenFileName);
  ViewFile();
  ReleaseLineStore();
}

void ResetViewerState() {
  viewer = ViewerState{};  // the console's reset gives the LineStore's block back
}

}  // namespace browser
