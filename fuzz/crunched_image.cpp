// The crunched image decoder on arbitrary streams. The decoder keeps its
// contract of no checks (the built-in images are checked when they are
// compiled); this shows what arbitrary data would do:
//  - it reads no byte past the length, a code cut short included;
//  - it writes nothing before its start offset and nothing beyond a bound
//    that follows from the codes alone (160 bytes a new line, 2 a cell):
//    the destination is a heap block of exactly that size;
//  - drawn at another offset, it draws the same cells, moved.
// Once, at start: every built-in image drawn where the program draws it,
// into a block of exactly its destination's size.
#include "screen/crunched_image.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/text_memory.h"
#include "screen/catalogue.h"

namespace {

constexpr std::uint8_t kUnwritten = 0xA5;
constexpr std::size_t kShift = 2 * 37;  // an odd number of cells

void Check(bool condition) {
  if (!condition) std::abort();
}

// The furthest byte the stream can reach from offset 0, from its codes.
std::size_t Reach(const std::uint8_t* code, std::size_t length) {
  std::size_t reach = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = code[i];
    if (byte >= 32) {
      reach += 2;
    } else if (byte == 24) {
      reach += machine::kRowBytes;
    } else if (byte == 25 && i + 1 < length) {
      reach += 2 * (std::size_t{code[++i]} + 1);
    } else if (byte == 26 && i + 2 < length) {
      reach += 2 * (std::size_t{code[i + 1]} + 1);
      i += 2;
    }
  }
  return reach;
}

void Draw(const screen::CrunchedImage& image, std::size_t offset, std::size_t destinationBytes) {
  std::vector<std::uint8_t> destination(destinationBytes, kUnwritten);
  screen::DrawCrunchedImage(image, destination.data(), offset);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  constexpr std::size_t kScreen = machine::kVisibleScreenBytes;
  constexpr std::size_t kGlyphBuffer = 5 * machine::kRowBytes;
  Draw(screen::DeviceMenuImage, 0, kScreen);
  Draw(screen::FileMenuImage, 0, kScreen);
  Draw(screen::ViewerFrameImage, 0, kScreen);
  Draw(screen::LogoStage1Image, 1600, kScreen);
  Draw(screen::LogoStage2Image, 1600, kScreen);
  for (int frame = 1; frame <= 30; ++frame) Draw(screen::LogoFrames[frame], 1600, kScreen);
  for (const screen::BigFontGlyph& glyph : screen::BigFontGlyphs)
    Draw(glyph.image, 0, kGlyphBuffer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFF) return -1;
  const auto length = static_cast<std::uint16_t>(size);
  // An exact copy: a read past the length is a heap overflow.
  std::vector<std::uint8_t> stream(data, data + size);
  const std::size_t reach = Reach(stream.data(), size);
  std::vector<std::uint8_t> at0(reach, kUnwritten);
  std::vector<std::uint8_t> shifted(kShift + reach, kUnwritten);
  screen::DrawCrunchedImage(stream.data(), at0.data(), 0, length);
  screen::DrawCrunchedImage(stream.data(), shifted.data(), kShift, length);
  for (std::size_t i = 0; i < kShift; ++i) Check(shifted[i] == kUnwritten);
  Check(reach == 0 || std::memcmp(shifted.data() + kShift, at0.data(), reach) == 0);
  return 0;
}
