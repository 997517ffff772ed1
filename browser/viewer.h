// One pass of the text browser: the file menu, then the chosen file in the
// framed, scrolling viewer until Esc.
#pragma once

#include <cstdint>
#include <string>

namespace browser {

inline constexpr int kLineSlots = 100;
inline constexpr int kLineSlotBytes = 81;  // length byte, then 80 characters

// The viewer's module-level state, reset by assigning a fresh one.
struct ViewerState {
  // The loaded lines: slot n (1-based) at (n - 1) * 81; null outside a BrowseStep.
  std::uint8_t* LineStore = nullptr;
  std::uint16_t lineCount = 0;
  std::uint16_t topLine = 0;
};
extern ViewerState viewer;

// lineCount - 17 from 18 lines on, else 1.
std::uint16_t LastTopLine(std::uint16_t lines);
// The top line after a scroll key (scan code), by the viewer's scroll table.
std::uint16_t ScrollTopLine(std::uint16_t top, std::uint16_t lines, std::uint8_t scanCode);

void BrowseStep();

void ResetViewerState();

// --- The steps of a view, for BrowseStep and its tests ----------------------

// Allocates the LineStore with every slot an empty line (length 0, spaces).
void AllocateLineStore();
// Gives the LineStore's block back; LineStore becomes null.
void ReleaseLineStore();
// Reads the file into the LineStore: at most 100 lines of at most 80 bytes.
// A file that cannot be opened or read ends the program through CheckIo.
void LoadTextFile(const std::string& name);
// Lines topLine to topLine + 18 on rows 4-22, each padded to 80 columns, in
// the current attribute.
void DrawTextWindow();

}  // namespace browser
