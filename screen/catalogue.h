// The built-in pictures and texts: menu screens, the viewer frame, the menu
// item texts, the blank cell run, the title logo stages, the logo animation
// frames, the big-font glyphs and the scroll message; and where the menu
// pictures leave room for what the menus write, which the art compiler holds
// the sources to.
//
// Every image is compiled in from its editable source under art/ by the art
// compiler (tools/), which also checks each one's footprint, colours and
// characters at build time. Everything here is constant.
#pragma once

#include <cstdint>

#include "screen/crunched_image.h"

namespace screen {

// Full-screen pictures, each drawn at screen offset 0 (row 1, column 1).
extern const CrunchedImage DeviceMenuImage;   // rows 1-20
extern const CrunchedImage FileMenuImage;     // rows 5-19
extern const CrunchedImage ViewerFrameImage;  // rows 1-3 and 23-25

// The screen rows a menu's items stand on, first to last: the pictures leave
// them for the items, and the item tables are indexed by them.
struct ItemRows {
  int first;
  int last;
};
inline constexpr ItemRows kDeviceMenuRows{8, 13};
inline constexpr ItemRows kFileMenuRows{12, 15};
// Where the device menu's picture shows the starting rate ("10000 MHz"),
// whose five digits the menu writes over.
inline constexpr int kDeviceMenuRateRow = 16;
inline constexpr int kDeviceMenuRateColumn = 36;

// Menu item texts, 31 characters each, indexed by the screen row they stand on
// (kDeviceMenuRows, kFileMenuRows); other entries are null.
extern const char* const DeviceMenuItems[kDeviceMenuRows.last + 1];
extern const char* const FileMenuItems[kFileMenuRows.last + 1];

// Five spaces in attribute 0x0F, as cells (ten bytes), copied, not decoded.
extern const std::uint8_t BlankCellRun[10];

// Title logo, both drawn at screen offset 1,600 (row 11, column 1).
extern const CrunchedImage LogoStage1Image;
extern const CrunchedImage LogoStage2Image;

// Logo animation frames 1 to 30, drawn at offset 1,600; entry 0 is empty.
extern const CrunchedImage LogoFrames[31];

// Big-font glyphs, keyed by character, drawn at offset 0 of the GlyphBuffer.
struct BigFontGlyph {
  char character = 0;
  CrunchedImage image;
};
extern const BigFontGlyph BigFontGlyphs[37];
// The glyph for a character, or null when it has none (space, capitals, 2, ...).
const CrunchedImage* FindBigFontGlyph(std::uint8_t character);

// The scroll message: lines 1 to 8 of exactly 72 characters; entry 0 is null.
extern const char* const ScrollText[9];

}  // namespace screen
