// The kitty encoder: RGB rows, zlib's compress2, base64 in 4096-byte chunks.
#include "hosts/terminal/graphics/kitty_encoder.h"

#include <zlib.h>

#include <vector>

namespace hosts::terminal::graphics {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // Four characters for each three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16 |
                            static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2];
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += kBase64[v >> 6 & 63];
    out += kBase64[v & 63];
  }
  // One byte left gives two characters and "==", two give three and "=". A lone 0xFF becomes
  // "/w==".
  if (i < size) {
    std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < size) v |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += i + 1 < size ? kBase64[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

void EncodeKitty(const PictureArea& area, int id, std::string& out) {
  const int width = area.width, height = area.height;
  // Widened before multiplying, so the product is not taken in int. Rows follow each other without
  // padding, three bytes a pixel.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  std::size_t n = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = area.Row(y);
    for (int x = 0; x < width; ++x) {
      // Red, green, blue from 0xFFRRGGBB: each cast keeps the low byte, and the top one is
      // dropped.
      rgb[n++] = static_cast<std::uint8_t>(row[x] >> 16);
      rgb[n++] = static_cast<std::uint8_t>(row[x] >> 8);
      rgb[n++] = static_cast<std::uint8_t>(row[x]);
    }
  }
  // Goes in as the room available and comes back as the bytes written, so only that much of
  // `packed` is encoded.
  uLongf packedSize = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<std::uint8_t> packed(packedSize);
  // Level 1: a band is mostly runs of one colour, which the fastest level
  // packs nearly as well as the best.
  if (compress2(packed.data(), &packedSize, rgb.data(), static_cast<uLong>(rgb.size()), 1) !=
      Z_OK) {
    return;  // only out of memory: the band stays as it was
  }
  const std::string payload = Base64(packed.data(), packedSize);
  // A payload of 10000 goes out as 4096, 4096 and 1808. The limit is a multiple of 4, so no base64
  // group is split between chunks.
  for (std::size_t at = 0; at < payload.size() || at == 0; at += kKittyChunkBytes) {
    const bool last = at + kKittyChunkBytes >= payload.size();
    out += "\x1b_G";
    if (at == 0) {
      // Only the first chunk describes the image; the later ones carry just `m`. q=2 keeps the
      // terminal from replying, as replies would arrive among the user's keys.
      out += "a=T,f=24,o=z,q=2,C=1,p=1,i=" + std::to_string(id) + ",s=" + std::to_string(width) +
             ",v=" + std::to_string(height) + ",";
    }
    out += last ? "m=0;" : "m=1;";
    out.append(payload, at, kKittyChunkBytes);
    out += "\x1b\\";
  }
}

// Four base64 characters make three bytes, the one 24-bit pixel announced. The id must match the
// one KittyAnswerSaysYes looks for.
std::string_view KittyQuery() {
  return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
}

bool KittyAnswerSaysYes(std::string_view apcPayload) {
  // The prefix test comes first: substr(6, 2) throws on a payload shorter than 6. An error text
  // after the id counts as no.
  return apcPayload.substr(0, 6) == "Gi=31;" && apcPayload.substr(6, 2) == "OK";
}

std::string_view KittyDeleteAll() {
  return "\x1b_Ga=d,d=A,q=2\x1b\\";
}

std::string KittyDelete(int id) {
  return "\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\";
}

}  // namespace hosts::terminal::graphics
