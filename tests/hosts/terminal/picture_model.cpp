/*
 * Replays a terminal's byte stream into pixels. Feed cuts the stream into control sequences and
 * passes each to Csi, Sixel or Kitty, which share the cursor cell that cursor moves set. Sixel
 * paints at once into one lasting layer, while Kitty stores whole images by id with their placing
 * order, and Canvas lays these over the sixel layer when asked. Malformed images are counted, so a
 * caller feeds output first and then reads the counters and the canvas.
 */
#include "tests/hosts/terminal/picture_model.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "hosts/terminal/graphics/sixel_encoder.h"

namespace picture_test {
namespace {

// Holds at least one number even for empty text, so callers may read the first unchecked. An empty
// field reads as 0: "2;;7" gives 2, 0, 7.
std::vector<int> Numbers(std::string_view text, char separator) {
  std::vector<int> out(1, 0);
  for (const char c : text) {
    if (c == separator) {
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

bool Base64Decode(std::string_view in, std::string& out) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (in.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      if (in[i + k] == '=') {
        v[k] = 0;
        ++pad;
      } else if ((v[k] = value(in[i + k])) < 0 || pad > 0) {
        // Padding may only end a group of four: "TQ==" passes, "T=Q=" fails.
        return false;
      }
    }
    // Four 6-bit values make 24 bits: "TWFu" is 19, 22, 5, 46, or 0x4D616E, the bytes of "Man".
    const std::uint32_t bits =
        static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out += static_cast<char>(bits >> 16);
    if (pad < 2) out += static_cast<char>(bits >> 8 & 0xFF);
    if (pad < 1) out += static_cast<char>(bits & 0xFF);
  }
  return true;
}

}  // namespace

PictureModel::PictureModel(int columns, int rows, int cellWidth, int cellHeight)
    : columns_(columns),
      rows_(rows),
      cellWidth_(cellWidth),
      cellHeight_(cellHeight),
      sixels_(static_cast<std::size_t>(columns * cellWidth) * rows * cellHeight, 0) {}

void PictureModel::Feed(std::string_view bytes) {
  pending_.append(bytes);
  // A view into pending_, which therefore must not change until the loop is done.
  std::string_view s = pending_;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\x1b') {
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and go
      // uncounted.
      if (static_cast<unsigned char>(s[i]) >= 0x20) ++strayText;
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) break;
    const char kind = s[i + 1];
    if (kind == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      if (j >= s.size()) break;
      Csi(s.substr(i + 2, j - i - 2), s[j]);
      i = j + 1;
    } else if (kind == 'P' || kind == '_') {
      const std::size_t end = s.find("\x1b\\", i + 2);
      if (end == std::string_view::npos) break;
      const std::string_view body = s.substr(i + 2, end - i - 2);
      if (kind == 'P') {
        Sixel(body);
      } else {
        Kitty(body);
      }
      i = end + 2;
    } else {
      i += 2;  // ST alone, or another escape: nothing to draw
    }
  }
  // Each break leaves i on the escape that starts an unfinished sequence, so the tail stays and is
  // parsed again from there once more bytes come. Input may thus be split anywhere.
  pending_.erase(0, i);
}

void PictureModel::Csi(std::string_view params, char final) {
  if (final == 'H') {
    const std::vector<int> n = Numbers(params, ';');
    // Positions count from 1, and a missing or zero one means 1: "5;10" becomes row 4, column 9.
    cursorRow_ = std::clamp((n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1, 0, rows_ - 1);
    cursorColumn_ = std::clamp((n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1, 0, columns_ - 1);
  } else if (final == 'J' && params == "2") {
    // Clears the sixel layer alone; kitty images stay until deleted by their own command.
    std::fill(sixels_.begin(), sixels_.end(), 0);
  }
}

void PictureModel::Sixel(std::string_view body) {
  const std::size_t q = body.find('q');
  if (q == std::string_view::npos) {
    ++brokenImages;
    return;
  }
  ++imagesDrawn;
  const int left = cursorColumn_ * cellWidth_, top = cursorRow_ * cellHeight_;
  // Registers start afresh for each image, so colours defined in an earlier one do not carry over.
  std::uint32_t registers[1024] = {};
  int colour = 0, x = 0, strip = 0, lowest = 0;
  std::size_t i = q + 1;
  auto number = [&]() {
    std::size_t j = i;
    while (j < body.size() && ((body[j] >= '0' && body[j] <= '9') || body[j] == ';')) ++j;
    const std::string_view text = body.substr(i, j - i);
    i = j;
    return Numbers(text, ';');
  };
  auto plot = [&](char c, int count) {
    // The lowest bit is the top pixel of six: '?' sets none, 'A' (2) the second, '~' (63) all.
    // Unset bits leave earlier pixels as they were.
    const int bits = c - '?';
    for (int k = 0; k < 6; ++k) {
      if (!(bits >> k & 1)) continue;
      const int py = top + strip * 6 + k;
      // Counts the whole strip, even for one set pixel. With 20-pixel cells and 32 rows, an image
      // from pixel 600 may reach 18 lines down; at 24 its last line is 623, in row 31, and the
      // cursor would need row 32, a scroll.
      lowest = std::max(lowest, strip * 6 + 6);
      for (int n = 0; n < count; ++n) {
        const int px = left + x + n;
        if (px < Width() && py < Height())
          sixels_[static_cast<std::size_t>(py) * Width() + px] = registers[colour];
      }
    }
    x += count;
  };
  while (i < body.size()) {
    const char c = body[i++];
    if (c == '"') {
      number();
    } else if (c == '#') {
      const std::vector<int> n = number();
      // A definition also selects its register: "#3;2;100;0;0" sets register 3 and draws with it
      // from then on.
      colour = std::clamp(n[0], 0, 1023);
      if (n.size() >= 5 && n[1] == 2) {
        using hosts::terminal::graphics::SixelLevel;
        registers[colour] =
            0xFF000000u | SixelLevel(n[2]) << 16 | SixelLevel(n[3]) << 8 | SixelLevel(n[4]);
      }
    } else if (c == '!') {
      const std::vector<int> n = number();
      if (i < body.size()) plot(body[i++], n[0]);
    } else if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++strip;
    } else if (c >= '?' && c <= '~') {
      plot(c, 1);
    } else {
      // What was plotted before the bad byte stays, and the image has already been counted as
      // drawn.
      ++brokenImages;
      return;
    }
  }
  // The cursor goes to the text row below the image's last strip.
  if ((top + lowest - 1) / cellHeight_ + 1 > rows_ - 1) ++scrolls;
}

void PictureModel::Kitty(std::string_view body) {
  if (body.empty() || body[0] != 'G') {
    ++brokenImages;
    return;
  }
  const std::size_t semi = body.find(';');
  const std::string_view keys =
      body.substr(1, semi == std::string_view::npos ? std::string_view::npos : semi - 1);
  const std::string_view data =
      semi == std::string_view::npos ? std::string_view() : body.substr(semi + 1);
  std::map<std::string, std::string> k;
  std::size_t at = 0;
  while (at < keys.size()) {
    std::size_t comma = keys.find(',', at);
    if (comma == std::string_view::npos) comma = keys.size();
    const std::string_view pair = keys.substr(at, comma - at);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos)
      k[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
    at = comma + 1;
  }
  if (k["a"] == "d") {
    if (k["d"] == "I" || k["d"] == "i") {
      const int id = std::atoi(k["i"].c_str());
      if (placements_.erase(id) == 0) ++brokenImages;  // no such image
      // Both containers change together, since Canvas and HiddenImages look up every id in order_
      // with at(), which throws on a missing one.
      order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    } else {
      placements_.clear();
      order_.clear();
    }
    return;
  }
  // Both empty means no transfer is under way. Later chunks may carry just "m=0", so the first
  // one's keys are kept.
  if (kittyData_.empty() && kittyKeys_.empty()) kittyKeys_ = std::string(keys);
  kittyData_.append(data);
  if (k["m"] == "1") return;
  // The first chunk's keys describe the image.
  std::map<std::string, std::string> first;
  at = 0;
  while (at < kittyKeys_.size()) {
    std::size_t comma = kittyKeys_.find(',', at);
    if (comma == std::string::npos) comma = kittyKeys_.size();
    const std::string pair = kittyKeys_.substr(at, comma - at);
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) first[pair.substr(0, eq)] = pair.substr(eq + 1);
    at = comma + 1;
  }
  std::string packed;
  const bool decoded = Base64Decode(kittyData_, packed);
  // Emptied before the checks, so that a broken image cannot spill into the next.
  kittyData_.clear();
  kittyKeys_.clear();
  Placement p;
  p.width = std::atoi(first["s"].c_str());
  p.height = std::atoi(first["v"].c_str());
  const int id = std::atoi(first["i"].c_str());
  std::vector<unsigned char> rgb(static_cast<std::size_t>(p.width) * p.height * 3);
  // Goes in as the room available and comes out as the bytes unpacked; a shorter result means
  // fewer pixels than declared.
  uLongf size = static_cast<uLongf>(rgb.size());
  if (!decoded || first["a"] != "T" || first["f"] != "24" || first["o"] != "z" ||
      first["C"] != "1" || id <= 0 || rgb.empty() ||
      uncompress(rgb.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK ||
      size != rgb.size()) {
    ++brokenImages;
    return;
  }
  ++imagesDrawn;
  p.x = cursorColumn_ * cellWidth_;
  p.y = cursorRow_ * cellHeight_;
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t n = 0; n < p.pixels.size(); ++n) {
    p.pixels[n] = 0xFF000000u | static_cast<std::uint32_t>(rgb[3 * n]) << 16 |
                  static_cast<std::uint32_t>(rgb[3 * n + 1]) << 8 | rgb[3 * n + 2];
  }
  placements_[id] = std::move(p);  // the same id: the image replaced
  // Taking the id out first keeps it in the list once and moves a replaced image to the top.
  order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  order_.push_back(id);
}

std::vector<std::uint32_t> PictureModel::Canvas() const {
  std::vector<std::uint32_t> canvas = sixels_;
  // Later placements overwrite earlier ones, and all of them cover the sixels.
  for (const int id : order_) {
    const Placement& p = placements_.at(id);
    for (int y = 0; y < p.height && p.y + y < Height(); ++y) {
      for (int x = 0; x < p.width && p.x + x < Width(); ++x) {
        canvas[static_cast<std::size_t>(p.y + y) * Width() + p.x + x] =
            p.pixels[static_cast<std::size_t>(y) * p.width + x];
      }
    }
  }
  return canvas;
}

int PictureModel::HiddenImages() const {
  // Painted like Canvas but with ids for colours; 0 can mean no image because Kitty accepts only
  // positive ids.
  std::vector<int> top(static_cast<std::size_t>(Width()) * Height(), 0);
  for (const int id : order_) {
    const Placement& p = placements_.at(id);
    for (int y = 0; y < p.height && p.y + y < Height(); ++y) {
      for (int x = 0; x < p.width && p.x + x < Width(); ++x) {
        top[static_cast<std::size_t>(p.y + y) * Width() + p.x + x] = id;
      }
    }
  }
  std::map<int, bool> shows;
  for (const int id : top) shows[id] = true;
  int hidden = 0;
  // If image 2 covers image 1 whole, only 2 is left in the raster and the result is 1.
  for (const int id : order_) hidden += shows.count(id) ? 0 : 1;
  return hidden;
}

}  // namespace picture_test
