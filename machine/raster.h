// The VGA's text-mode picture as pixels: what the monitor showed of the
// emulated machine, dot for dot.
//
// Mode 3 draws 80x25 cells of 9x16 dots (720x400 at 70 Hz) from an 8x16
// font. With line graphics enabled (the BIOS default) the ninth column of the
// box-drawing characters 0xC0-0xDF repeats their eighth, so lines join up;
// every other character has background there. Attribute bit 7 is blink: in
// the off phase the character's foreground is not drawn. The cursor covers
// the scan lines from the CRT controller's cursor start to its cursor end
// register in the foreground colour of the cell it stands on. Both blinks are
// counted in vertical frames: the cursor changes every 16 frames, blinking
// characters every 32.
//
// The 640x400 variant (8-dot cells) is for those who prefer square cells.
#pragma once

#include <array>
#include <cstdint>

#include "machine/text_memory.h"
#include "machine/vga_dac.h"

namespace machine {

enum class DotsPerCell { kNine, kEight };  // 720x400 or 640x400

inline constexpr int kRasterHeight = 400;
inline constexpr int kCellRows = 16;
constexpr int CellWidth(DotsPerCell d) {
  return d == DotsPerCell::kNine ? 9 : 8;
}
constexpr int RasterWidth(DotsPerCell d) {
  return kScreenColumns * CellWidth(d);
}

// Vertical frames per phase of the cursor's and of the characters' blink.
inline constexpr std::uint64_t kCursorPhaseFrames = 16;
inline constexpr std::uint64_t kBlinkPhaseFrames = 32;
// Both start in their on phase at frame 0.
constexpr bool CursorPhaseOn(std::uint64_t frame) {
  return (frame / kCursorPhaseFrames) % 2 == 0;
}
constexpr bool BlinkPhaseOn(std::uint64_t frame) {
  return (frame / kBlinkPhaseFrames) % 2 == 0;
}
// The 70 Hz frame that is on the screen at this time, and the first
// microsecond at which it is.
std::uint64_t FrameAt(std::uint64_t micros);
std::uint64_t FrameStart(std::uint64_t frame);

constexpr std::uint32_t Argb(std::uint8_t red6, std::uint8_t green6, std::uint8_t blue6) {
  return 0xFF000000u | DacLevel8(red6) << 16 | DacLevel8(green6) << 8 | DacLevel8(blue6);
}

// Everything the picture depends on.
struct RasterInput {
  std::array<std::uint8_t, kVisibleScreenBytes> cells = {};  // character, attribute
  std::array<std::uint32_t, 16> colours = {};  // text colours 0-15 through the DAC, 0xFFRRGGBB
  int cursorCell = 0;                          // row * 80 + column; off screen: no cursor
  int cursorStart = 13, cursorEnd = 14;        // scan lines 0-31
  bool cursorOff = false;                      // the cursor start register's bit 5
  std::uint64_t frameNumber = 0;               // 70 Hz frames since power-on
};

// The emulated machine's state as it stands, at the given frame.
RasterInput CaptureMachine(std::uint64_t frameNumber);

// The cursor's scan lines are drawn in their on phase: it is not off, stands
// on the screen and has lines to show.
bool CursorDrawable(const RasterInput& in);
// A character of the visible screen (`cells`, its kVisibleScreenBytes of
// characters and attributes) has its blink bit set.
bool AnyBlinking(const std::uint8_t* cells);
// Whether `now` is another picture than `shown`: other cells, colours or
// cursor, or another phase of a blink that is on the screen (the cursor's
// while it is drawn, the characters' while one blinks). Every host that
// draws the raster asks this before drawing it again.
bool PictureChanged(const RasterInput& shown, const RasterInput& now);

// Draws `in` into `pixels`: 0xFFRRGGBB, row-major, RasterWidth(dots) x 400,
// no padding. Pure: the same input always gives the same pixels.
void Rasterize(const RasterInput& in, DotsPerCell dots, std::uint32_t* pixels);

}  // namespace machine
