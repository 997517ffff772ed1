/*
 * Patches the display size inside a finished WebM file without moving a byte. The head of the file
 * is read into memory and walked as nested elements, from segment to tracks to track entry to
 * video, each level searched within the byte range its parent gave. The new numbers go into that
 * buffer first, then the checksum over them, and only then are the contents of Tracks written back
 * at the same offset. Errors found before that last step leave the file as it was.
 */
#include "hosts/record/webm_display.h"

extern "C" {
#include <libavutil/crc.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

namespace hosts::record {
namespace {

// Ids are kept with their length marker bits, as ReadElement returns them: 0xAE is a one-byte id,
// 0x54B0 a two-byte one.
constexpr std::uint32_t kSegment = 0x18538067, kTracks = 0x1654AE6B, kTrackEntry = 0xAE,
                        kVideo = 0xE0, kPixelWidth = 0xB0, kDisplayWidth = 0x54B0,
                        kDisplayHeight = 0x54BA, kCrc32 = 0xBF;

// The head of the file: the header, the segment's start and its tracks
// come long before the first cluster.
constexpr std::size_t kHeadBytes = 1 << 16;

// Offsets count from the start of the buffer, not from the parent, so an element found at any
// depth can be used on `bytes` directly.
struct Element {
  std::uint32_t id = 0;
  std::size_t data = 0, size = 0;  // where its contents start, how long they are
};

// The element at `at` within bytes [at, end); nothing when it does not fit.
// An element of unknown size (all ones) runs to `end`.
std::optional<Element> ReadElement(const std::vector<std::uint8_t>& bytes, std::size_t at,
                                   std::size_t end) {
  // Reads a variable-length number and moves `pos` past it. The zero bits before the first one bit
  // of the first byte give the length: 0x82 is one byte with value 2, 0x42 0xD0 two bytes with
  // value 0x2D0 = 720. Ids keep the marker bit, sizes drop it.
  const auto vint = [&](std::size_t& pos, bool keepMarker) -> std::optional<std::uint64_t> {
    if (pos >= end) return std::nullopt;
    const std::uint8_t first = bytes[pos];
    int length = 1;
    while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) ++length;
    if (length > 8 || pos + static_cast<std::size_t>(length) > end) return std::nullopt;
    std::uint64_t value = keepMarker ? first : first & (0xFF >> length);
    bool allOnes = value == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
      value = value << 8 | bytes[pos + static_cast<std::size_t>(i)];
      allOnes = allOnes && bytes[pos + static_cast<std::size_t>(i)] == 0xFF;
    }
    pos += static_cast<std::size_t>(length);
    // A size carries at most 56 bits, so the all-ones 64-bit value can't be mistaken for a real
    // one.
    if (!keepMarker && allOnes) return ~std::uint64_t{0};
    return value;
  };
  std::size_t pos = at;
  const std::optional<std::uint64_t> id = vint(pos, true);
  if (!id || *id > 0xFFFFFFFFu) return std::nullopt;
  const std::optional<std::uint64_t> size = vint(pos, false);
  if (!size) return std::nullopt;
  Element e{static_cast<std::uint32_t>(*id), pos, 0};
  e.size = *size == ~std::uint64_t{0} ? end - pos : static_cast<std::size_t>(*size);
  // Compared with the room left instead of adding to `pos`, so a huge size can't wrap around.
  if (*size != ~std::uint64_t{0} && *size > end - pos) {
    // Cut off by the head we read: only the segment may run past it.
    if (e.id != kSegment) return std::nullopt;
    e.size = end - pos;
  }
  return e;
}

// The children of [from, end) with `id`, in order.
std::vector<Element> Children(const std::vector<std::uint8_t>& bytes, std::size_t from,
                              std::size_t end, std::uint32_t id) {
  std::vector<Element> found;
  // Each element takes at least two bytes, id and size, so the walk always advances. It ends at
  // the first element that doesn't fit and keeps those found before it.
  for (std::size_t at = from; at < end;) {
    const std::optional<Element> e = ReadElement(bytes, at, end);
    if (!e) break;
    if (e->id == id) found.push_back(*e);
    at = e->data + e->size;
  }
  return found;
}

std::uint64_t ReadUint(const std::vector<std::uint8_t>& bytes, const Element& e) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < e.size; ++i) value = value << 8 | bytes[e.data + i];
  return value;
}

// Writes `value` over the element's contents; false when it needs more bytes.
bool WriteUint(std::vector<std::uint8_t>& bytes, const Element& e, std::uint64_t value) {
  // A shift by 64 bits would be undefined, so eight-byte elements skip the range test.
  if (e.size == 0 || e.size > 8 || (e.size < 8 && value >> (8 * e.size) != 0)) return false;
  // Filled from the last byte backwards, leading bytes becoming zero: 540 in two bytes is 02 1C.
  for (std::size_t i = e.size; i-- > 0; value >>= 8) bytes[e.data + i] = value & 0xFF;
  return true;
}

}  // namespace

std::string MakeWebmDisplayFourToThree(int fd) {
  std::vector<std::uint8_t> bytes(kHeadBytes);
  ssize_t got = 0;
  do {
    got = ::pread(fd, bytes.data(), bytes.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return "reading the file back failed";
  // Trimmed to what was read, so a file shorter than the head isn't parsed into the zeros behind
  // it.
  bytes.resize(static_cast<std::size_t>(got));

  const std::vector<Element> segments = Children(bytes, 0, bytes.size(), kSegment);
  if (segments.empty()) return "no segment";
  const Element& segment = segments.front();
  const std::vector<Element> tracks =
      Children(bytes, segment.data, segment.data + segment.size, kTracks);
  if (tracks.empty()) return "no tracks in the file's head";
  const Element& tracksElement = tracks.front();
  const std::size_t tracksEnd = tracksElement.data + tracksElement.size;
  bool changed = false;
  for (const Element& entry : Children(bytes, tracksElement.data, tracksEnd, kTrackEntry)) {
    for (const Element& video : Children(bytes, entry.data, entry.data + entry.size, kVideo)) {
      const std::size_t end = video.data + video.size;
      const std::vector<Element> width = Children(bytes, video.data, end, kPixelWidth);
      const std::vector<Element> displayWidth = Children(bytes, video.data, end, kDisplayWidth);
      const std::vector<Element> displayHeight = Children(bytes, video.data, end, kDisplayHeight);
      if (width.size() != 1 || displayWidth.size() != 1 || displayHeight.size() != 1)
        return "no display size to change";
      const std::uint64_t pixels = ReadUint(bytes, width.front());
      // The height must be whole: 720 gives 540, while 722 would give 541.5.
      if (pixels == 0 || pixels % 4 != 0) return "a width that has no whole 4:3 height";
      if (!WriteUint(bytes, displayWidth.front(), pixels) ||
          !WriteUint(bytes, displayHeight.front(), pixels * 3 / 4))
        return "no room for the display size";
      changed = true;
    }
  }
  if (!changed) return "no video track";
  // The checksum, where there is one, covers what follows it in Tracks.
  if (const std::optional<Element> first = ReadElement(bytes, tracksElement.data, tracksEnd);
      first && first->id == kCrc32 && first->size == 4) {
    // The sum starts after its own four bytes and must follow the size changes above, since it
    // covers them.
    const std::size_t from = first->data + 4;
    const std::uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX,
                                     bytes.data() + from, tracksEnd - from) ^
                              UINT32_MAX;
    // Stored lowest byte first, unlike the element's other numbers.
    for (std::size_t i = 0; i < 4; ++i) bytes[first->data + i] = (crc >> (8 * i)) & 0xFF;
  }
  const std::size_t length = tracksEnd - tracksElement.data;
  std::size_t done = 0;
  // A short write resumes where it stopped; a write of zero bytes counts as failure, or the loop
  // might never end.
  while (done < length) {
    const ssize_t put = ::pwrite(fd, bytes.data() + tracksElement.data + done, length - done,
                                 static_cast<off_t>(tracksElement.data + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return "writing the display size failed";
    done += static_cast<std::size_t>(put);
  }
  return "";
}

}  // namespace hosts::record
