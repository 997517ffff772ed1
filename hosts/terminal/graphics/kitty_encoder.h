// A rectangle of the picture as one image of the kitty graphics protocol: its
// RGB pixels compressed with zlib and sent in base64 in APC chunks, shown at
// the cursor without moving it, replacing any image of the same id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hosts/terminal/graphics/picture_area.h"

namespace hosts::terminal::graphics {

// The most base64 bytes one chunk carries (the protocol's limit).
inline constexpr std::size_t kKittyChunkBytes = 4096;

// Appends `area` to `out` as image `id` (1 and up) with placement 1, in chunks.
void EncodeKitty(const PictureArea& area, int id, std::string& out);

// The question whether the terminal draws kitty images (a 1x1 image, asked
// by id 31, never stored), and the answer it gives when it does.
std::string_view KittyQuery();
bool KittyAnswerSaysYes(std::string_view apcPayload);

// Deletes every image we placed, and frees their data.
std::string_view KittyDeleteAll();
// Deletes image `id` and frees its data.
std::string KittyDelete(int id);

}  // namespace hosts::terminal::graphics
