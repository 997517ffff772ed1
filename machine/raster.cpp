#include "machine/raster.h"

#include <cstring>

#include "machine/crtc.h"
#include "machine/host.h"
#include "machine/vga_dac.h"
#include "machine/vga_font.h"

namespace machine {
namespace {

// Four dots at a time (GCC and clang vector extensions: SSE2 or NEON).
using Dots4 = std::uint32_t __attribute__((vector_size(16)));

// For every glyph row byte, the eight dots as all-ones or all-zero words, so
// the dots are bg ^ ((fg ^ bg) & mask) with no branch.
struct DotMasks {
  Dots4 dots[256][2];
  DotMasks() {
    // Bit 7 is the leftmost dot, so 0x81 sets word 0 of the first vector and word 3 of the second.
    for (int bits = 0; bits < 256; ++bits)
      for (int x = 0; x < 8; ++x) dots[bits][x / 4][x % 4] = (bits >> (7 - x)) & 1 ? ~0u : 0u;
  }
};
const DotMasks kDotMasks;

constexpr std::uint8_t kNoDots[kCellRows] = {};

constexpr bool LineGraphics(std::uint8_t character) {
  return character >= 0xC0 && character <= 0xDF;
}

// Copied bytewise because a nine-dot cell starts 36 bytes after its neighbour, which a 16-byte
// aligned store could not take.
inline void Store(std::uint32_t* out, Dots4 v) {
  std::memcpy(out, &v, sizeof v);
}

template <int kWidth>
void DrawCells(const RasterInput& in, std::uint32_t* pixels) {
  constexpr int stride = kScreenColumns * kWidth;
  const bool blinkOn = BlinkPhaseOn(in.frameNumber);
  const bool cursorShown = CursorDrawable(in) && CursorPhaseOn(in.frameNumber);
  for (int cell = 0; cell < kScreenColumns * kScreenRows; ++cell) {
    const std::uint8_t character = in.cells[cell * 2];
    const std::uint8_t attribute = in.cells[cell * 2 + 1];
    const std::uint32_t fg = in.colours[attribute & 0x0F];
    const std::uint32_t bg = in.colours[(attribute >> 4) & 0x07];
    const Dots4 bg4 = {bg, bg, bg, bg};
    const Dots4 flip4 = bg4 ^ fg;
    // In the blink's off phase a blinking character is its background only.
    const std::uint8_t* glyph = blinkOn || (attribute & 0x80) == 0 ? kVgaFont[character] : kNoDots;
    const bool repeatEighth = kWidth == 9 && LineGraphics(character);
    std::uint32_t* out =
        pixels + (cell / kScreenColumns) * kCellRows * stride + (cell % kScreenColumns) * kWidth;
    for (int y = 0; y < kCellRows; ++y, out += stride) {
      const std::uint8_t bits = glyph[y];
      const Dots4* mask = kDotMasks.dots[bits];
      Store(out, bg4 ^ (flip4 & mask[0]));
      Store(out + 4, bg4 ^ (flip4 & mask[1]));
      if constexpr (kWidth == 9) out[8] = repeatEighth && (bits & 1) ? fg : bg;
    }
  }
  if (cursorShown) {
    // The cursor's scan lines in the cell's foreground, across the whole cell.
    const std::uint32_t fg = in.colours[in.cells[in.cursorCell * 2 + 1] & 0x0F];
    const int last = in.cursorEnd < kCellRows ? in.cursorEnd : kCellRows - 1;
    std::uint32_t* out = pixels +
                         ((in.cursorCell / kScreenColumns) * kCellRows + in.cursorStart) * stride +
                         (in.cursorCell % kScreenColumns) * kWidth;
    for (int y = in.cursorStart; y <= last; ++y, out += stride)
      for (int x = 0; x < kWidth; ++x) out[x] = fg;
  }
}

}  // namespace

std::uint64_t FrameAt(std::uint64_t micros) {
  // Multiplying before dividing keeps the fraction: at 70 Hz, 14,285 microseconds is still frame 0
  // and 14,286 is frame 1.
  return micros * kRefreshHz / 1000000;
}

std::uint64_t FrameStart(std::uint64_t frame) {
  // Rounded up: never before the frame's true start.
  return (frame * 1000000 + kRefreshHz - 1) / kRefreshHz;
}

bool CursorDrawable(const RasterInput& in) {
  return !in.cursorOff && in.cursorCell >= 0 && in.cursorCell < kScreenColumns * kScreenRows &&
         in.cursorStart <= in.cursorEnd && in.cursorStart < kCellRows;
}

bool AnyBlinking(const std::uint8_t* cells) {
  for (int i = 1; i < kVisibleScreenBytes; i += 2) {
    if (cells[i] & 0x80) return true;
  }
  return false;
}

bool PictureChanged(const RasterInput& shown, const RasterInput& now) {
  if (now.cells != shown.cells || now.colours != shown.colours ||
      now.cursorCell != shown.cursorCell || now.cursorStart != shown.cursorStart ||
      now.cursorEnd != shown.cursorEnd || now.cursorOff != shown.cursorOff) {
    return true;
  }
  // Of the frame number only the phases count, and only where they show.
  return (CursorDrawable(now) &&
          CursorPhaseOn(now.frameNumber) != CursorPhaseOn(shown.frameNumber)) ||
         (BlinkPhaseOn(now.frameNumber) != BlinkPhaseOn(shown.frameNumber) &&
          AnyBlinking(now.cells.data()));
}

RasterInput CaptureMachine(std::uint64_t frameNumber) {
  RasterInput in;
  std::memcpy(in.cells.data(), TextMemory, in.cells.size());
  for (int c = 0; c < 16; ++c) {
    const DacRgb rgb = TextColour(c);
    in.colours[c] = Argb(rgb.red, rgb.green, rgb.blue);
  }
  in.cursorCell = CrtcCursorCell();
  in.cursorStart = CrtcCursorStartLine();
  in.cursorEnd = CrtcCursorEndLine();
  in.cursorOff = CrtcCursorHidden();
  in.frameNumber = frameNumber;
  return in;
}

void Rasterize(const RasterInput& in, DotsPerCell dots, std::uint32_t* pixels) {
  if (dots == DotsPerCell::kNine) {
    DrawCells<9>(in, pixels);
  } else {
    DrawCells<8>(in, pixels);
  }
}

}  // namespace machine
