// Four-channel MOD layout: 20-byte title, 31 sample headers of 30 bytes, song
// length, restart byte, 128-entry order table, a four-byte tag at 1,080, then
// the patterns (64 rows x 4 channels x 4 bytes) and the sample data.
// Cell bytes: [sample hi | period hi] [period lo] [sample lo | effect] [param].
#include "music/mod_layout.h"

#include <algorithm>
#include <cstring>

namespace music {

namespace {

constexpr std::size_t kSampleHeadersOffset = 20;
constexpr std::size_t kSampleHeaderBytes = 30;
constexpr std::size_t kSongLengthOffset = 950;
constexpr std::size_t kOrderOffset = 952;
constexpr std::size_t kTagOffset = 1080;
constexpr std::size_t kPatternOffset = 1084;
constexpr std::size_t kPatternBytes = 64 * 4 * 4;
constexpr int kVolumeSlide = 0x0A;

bool FourChannelTag(const std::uint8_t* tag) {
  static const char* const kTags[] = {"M.K.", "M!K!", "FLT4", "4CHN"};
  return std::any_of(std::begin(kTags), std::end(kTags),
                     [tag](const char* t) { return std::memcmp(tag, t, 4) == 0; });
}

}  // namespace

std::optional<ModLayout> ReadModLayout(std::span<const std::uint8_t> file) {
  if (file.size() < kPatternOffset || !FourChannelTag(file.data() + kTagOffset)) return {};
  ModLayout layout;
  layout.songLength = file[kSongLengthOffset];
  if (layout.songLength < 1 || layout.songLength > 128) return {};
  int highest = 0;
  for (std::size_t i = 0; i < 128; ++i) highest = std::max<int>(highest, file[kOrderOffset + i]);
  if (highest > 127) return {};
  layout.patternCount = highest + 1;
  layout.patternOffset = kPatternOffset;
  for (std::size_t i = 0; i < 31; ++i) {
    const std::uint8_t* h = file.data() + kSampleHeadersOffset + i * kSampleHeaderBytes;
    layout.sampleBytes += 2 * ((std::size_t{h[22]} << 8) | h[23]);
  }
  layout.requiredBytes = kPatternOffset + layout.patternCount * kPatternBytes + layout.sampleBytes;
  if (file.size() < layout.requiredBytes) return {};
  return layout;
}

int ClearVolumeSlides(std::vector<std::uint8_t>& file) {
  const std::optional<ModLayout> layout = ReadModLayout(file);
  if (!layout) return 0;
  int changed = 0;
  const std::size_t end = layout->patternOffset + layout->patternCount * kPatternBytes;
  for (std::size_t cell = layout->patternOffset; cell + 4 <= end; cell += 4) {
    if ((file[cell + 2] & 0x0F) == kVolumeSlide) {
      file[cell + 2] &= 0xF0;
      file[cell + 3] = 0;
      ++changed;
    }
  }
  return changed;
}

}  // namespace music
