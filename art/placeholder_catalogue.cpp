// TEMPORARY scaffold so that everything links until the art compiler lands.
#include "screen/catalogue.h"

// Gives the screen code zeroed pictures and glyphs, blank scroll lines and a glyph lookup that
// returns null for every character, so callers must cope with null. Real text exists only in the
// two menu tables, whose leading entries are null; device names start at index 8.
const CrunchedImage DeviceMenuImage = {};
const CrunchedImage FileMenuImage = {};
const CrunchedImage ViewerFrameImage = {};
const char* const DeviceMenuItems[14] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr,
                                         "           No  Sound           ",
                                         "          PC Squeaker          ",
                                         "          DAC on LPT1          ",
                                         "         Sound Blaster         ",
                                         "       Sound Blaster Pro       ",
                                         "  Disney Sound Source on LPT1  "};
// Text starts at index 12, so a loop from 0 meets twelve nulls first. The audio thread benchmark
// trims entry 13 to "Distribution Site List" and waits for it on screen, so that entry must stay
// non-null and not all blanks.
const char* const FileMenuItems[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       "       Information File        ",
                                       "    Distribution Site List     ",
                                       "      OXL Member Listing       ",
                                       "             Exit              "};
// Five text-mode cells, character byte then attribute: a space in bright white on black.
const std::uint8_t BlankCellRun[10] = {' ', 0x0F, ' ', 0x0F, ' ', 0x0F, ' ', 0x0F, ' ', 0x0F};
const CrunchedImage LogoStage1Image = {};
const CrunchedImage LogoStage2Image = {};
const CrunchedImage LogoFrames[31] = {};
const BigFontGlyph BigFontGlyphs[37] = {};
const CrunchedImage* FindBigFontGlyph(std::uint8_t) { return nullptr; }
#define L72 "                                                                        "
const char* const ScrollText[9] = {nullptr, L72, L72, L72, L72, L72, L72, L72, L72};
