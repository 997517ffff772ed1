// The colour text segment of the emulated VGA (B800:0000, 32 KiB).
//
// Cell layout: a character byte (code page 437) followed by its attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink). Row r, column c (1-based) of
// the 80-column screen starts at (r - 1) * 160 + (c - 1) * 2. The first 4,000
// bytes are the visible 80x25 screen; the rest is memory the program may save
// and restore without it ever being shown.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kRowBytes = kScreenColumns * 2;
inline constexpr int kVisibleScreenBytes = kRowBytes * kScreenRows;  // 4,000
inline constexpr std::size_t kTextMemoryBytes = 32768;

// The text segment itself; the program writes cells here directly.
extern std::uint8_t TextMemory[kTextMemoryBytes];

// Power-on state: every byte 0.
void ResetTextMemory();

}  // namespace machine
