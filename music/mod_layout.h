// The byte layout of a four-channel, 31-sample MOD file, checked against the
// bytes a file really holds, and the pattern edit that drops the volume-slide
// effect for the Sound Blaster Pro mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace music {

// Where the parts of a four-channel MOD lie.
struct ModLayout {
  int songLength = 0;             // order list entries played, 1-128
  int patternCount = 0;           // highest pattern number in the order table + 1
  std::size_t patternOffset = 0;  // first pattern byte (1,084)
  std::size_t sampleBytes = 0;    // sum of the 31 sample lengths
  std::size_t requiredBytes = 0;  // header + patterns + samples
};

// The layout when the bytes hold a complete four-channel, 31-sample MOD; none
// for anything else, a truncated file included.
std::optional<ModLayout> ReadModLayout(std::span<const std::uint8_t> file);

// Clears every effect A (volume slide) and its parameter from the pattern
// data; a file that is not a complete four-channel MOD is left as it is.
// Returns the number of cells changed.
int ClearVolumeSlides(std::vector<std::uint8_t>& file);

}  // namespace music
