// The built-in pictures and texts: menu screens, the viewer frame, the menu
// item texts, the blank cell run, the title logo stages, the logo animation
// frames, the big-font glyphs and the scroll message.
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

// Menu item texts, 31 characters each, indexed by the screen row they stand on:
// DeviceMenuItems[8] to [13], FileMenuItems[12] to [15]; other entries are null.
extern const char* const DeviceMenuItems[14];
extern const char* const FileMenuItems[16];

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
