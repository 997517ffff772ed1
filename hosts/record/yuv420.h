// The raster's colours as 4:2:0 YCbCr for H.264: BT.601 at studio range, as
// libswscale makes it by default, but integer arithmetic written to be
// vectorised (swscale's bit-exact path, which the recorder needs for files
// that do not depend on the machine, is plain C and took a fifth of the
// .mp4's time at 1440x1080).
#pragma once

#include <cstddef>
#include <cstdint>

namespace hosts::record {

// `pixels`: 0xFFRRGGBB words, `width` x `height` (both even), row-major.
// Writes the Y plane (`width` x `height`) and the Cb and Cr planes (half
// each way, from each 2x2 block's mean colour), each row `stride` bytes on.
void ConvertToYuv420(const std::uint32_t* pixels, int width, int height, std::uint8_t* y,
                     std::ptrdiff_t yStride, std::uint8_t* cb, std::ptrdiff_t cbStride,
                     std::uint8_t* cr, std::ptrdiff_t crStride);

// The same bytes for a picture each of whose pixels is two wide (the
// raster's 720 dots at 1440): `pixels` is `width / 2` x `height`, one word
// for each pair side by side. Half the words to read and convert, and a row
// the same as the one above is copied, not converted again.
void ConvertDoubledToYuv420(const std::uint32_t* pixels, int width, int height, std::uint8_t* y,
                            std::ptrdiff_t yStride, std::uint8_t* cb, std::ptrdiff_t cbStride,
                            std::uint8_t* cr, std::ptrdiff_t crStride);

}  // namespace hosts::record
