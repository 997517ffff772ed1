/*
 * Decodes a stream of codes straight into character and attribute pairs, carrying along the
 * current attribute, the write position and the start of the current line.
 */
#include "screen/crunched_image.h"

#include <cstring>

#include "machine/text_memory.h"

namespace screen {

void DrawCrunchedImage(const std::uint8_t* image, std::uint8_t* destination, std::size_t offset,
                       std::uint16_t length) {
  std::uint8_t attribute = 0x00;
  std::uint8_t* lineStart = destination + offset;
  std::uint8_t* cursor = lineStart;
  const std::uint8_t* code = image;
  const std::uint8_t* const end = image + length;

  auto run = [&](std::size_t count, std::uint8_t character) {
    for (std::size_t i = 0; i < count; ++i) {
      cursor[0] = character;
      cursor[1] = attribute;
      cursor += 2;
    }
  };

  while (code < end) {
    const std::uint8_t byte = *code++;
    if (byte >= 32) {
      cursor[0] = byte;
      cursor[1] = attribute;
      cursor += 2;
    } else if (byte < 16) {
      attribute = static_cast<std::uint8_t>((attribute & 0xF0) | byte);
    } else if (byte < 24) {
      // 0x8F keeps blink and foreground: code 23 on 0x0F gives 7 << 4, so 0x7F.
      attribute = static_cast<std::uint8_t>((attribute & 0x8F) | ((byte - 16) << 4));
    } else if (byte == 24) {
      lineStart += machine::kRowBytes;
      // Back to the column the image started in, not to column 1 of the screen.
      cursor = lineStart;
    } else if (byte == 25) {
      // The count byte would lie past the end, so the code is dropped unread.
      if (end - code < 1) break;
      run(std::size_t{*code++} + 1, ' ');
    } else if (byte == 26) {
      if (end - code < 2) break;
      const std::size_t count = std::size_t{code[0]} + 1;
      const std::uint8_t character = code[1];
      code += 2;
      run(count, character);
    } else if (byte == 27) {
      attribute ^= 0x80;
    }
    // 28-31: nothing
  }
}

}  // namespace screen
