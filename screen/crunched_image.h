// The decoder of crunched screen images. It draws into a TextScreen
// (screen/text_screen.h) or a CellBuffer (screen/cell_buffer.h) at a
// CellOffset (screen/cell_offset.h).
//
// A crunched image is a stream of one-byte codes with no header or end mark;
// its length travels with it:
//   0-15   foreground := code            16-23  background := code - 16
//   24     new line: the line start moves down one row (160 bytes)
//   25 n   n + 1 spaces                  26 n c n + 1 copies of byte c
//   27     blink bit inverted            28-31  nothing
//   32-255 the byte as a character in the current attribute
// Decoding starts with attribute 0x00 at the given offset and writes only the
// cells the stream names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace screen {

struct CrunchedImage {
  const std::uint8_t* bytes = nullptr;
  std::uint16_t length = 0;
};

// Decodes `length` bytes of an image into `destination` starting at byte
// `offset` (a cell boundary). One pass, no allocation, no bounds checks: the
// caller draws only images whose footprint fits. A code cut short by the end
// of the length is dropped.
void DrawCrunchedImage(const std::uint8_t* image, std::uint8_t* destination, std::size_t offset,
                       std::uint16_t length);

inline void DrawCrunchedImage(const CrunchedImage& image, std::uint8_t* destination,
                              std::size_t offset) {
  DrawCrunchedImage(image.bytes, destination, offset, image.length);
}

}  // namespace screen
