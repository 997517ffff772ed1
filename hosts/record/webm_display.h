// The display size of a finished WebM file, made exactly 4:3.
//
// Matroska states a picture's shape as a ratio (DisplayUnit 3: 4:3 over
// 720x400), but WebM takes the display size in whole pixels only, and
// libavformat writes 720 x 20/27 = 533 by 400 there: 0.06% too narrow. Any
// 4:3 size says the same shape, so the file's DisplayWidth and DisplayHeight
// become its width by three quarters of it (720x540, 640x480), written in
// place over the numbers libavformat wrote (each keeps its byte count), and
// the Tracks element's checksum is computed again.
#pragma once

#include <string>

namespace hosts::record {

// Rewrites the display size of the WebM file open for reading and writing on
// `fd`; an empty string when done, what stood in the way otherwise.
std::string MakeWebmDisplayFourToThree(int fd);

}  // namespace hosts::record
