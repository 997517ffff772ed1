// The sixel encoder: colours numbered in the order they first appear, each
// strip written colour by colour with runs of one sixel as "!count".
#include "hosts/terminal/graphics/sixel_encoder.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace hosts::terminal::graphics {
namespace {

// A colour as its three percentages, one number.
std::uint32_t PercentKey(std::uint32_t argb) {
  // The alpha byte is dropped, and a percentage is at most 100, so each fits in its own byte.
  // Levels that round to one percentage share a key: 170 and 171 both give 67, so they need one
  // register, not two.
  return static_cast<std::uint32_t>(SixelPercent(argb >> 16 & 0xFF)) << 16 |
         static_cast<std::uint32_t>(SixelPercent(argb >> 8 & 0xFF)) << 8 |
         static_cast<std::uint32_t>(SixelPercent(argb & 0xFF));
}

// Squared distance between two percentage keys; it is only compared, so no root is taken. At most
// 3 * 100 * 100 = 30000.
int Distance(std::uint32_t a, std::uint32_t b) {
  const int dr = static_cast<int>(a >> 16 & 0xFF) - static_cast<int>(b >> 16 & 0xFF);
  const int dg = static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF);
  const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

void AppendRun(std::string& out, char sixel, int count) {
  // A counted run costs at least three bytes ("!4?"), so it gains only from four sixels on; a run
  // of three is as short written out.
  if (count >= 4) {
    out += '!';
    AppendNumber(out, count);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(count), sixel);
  }
}

}  // namespace

void AddSixelColours(const PictureArea& area, std::unordered_set<std::uint32_t>& colours) {
  for (int y = 0; y < area.height; ++y) {
    const std::uint32_t* row = area.Row(y);
    std::uint32_t last = 0;
    for (int x = 0; x < area.width; ++x) {
      // `last` starts at 0 on each row, so without the x > 0 test a first pixel of value 0 would
      // be skipped and its colour never added.
      if (row[x] == last && x > 0) continue;  // runs of one colour: looked up once
      last = row[x];
      colours.insert(PercentKey(row[x]));
    }
  }
}

int EncodeSixel(const PictureArea& area, int registers, std::string& out) {
  // At least one register, so keys[0] exists by the time the nearest-colour search below reads it.
  registers = std::max(registers, 1);
  const int width = area.width, height = area.height;
  // Each pixel's register.
  std::vector<int> index(static_cast<std::size_t>(width) * height);
  // Holds the colours that got no register of their own too, so the nearest is searched once per
  // distinct colour, not once per pixel.
  std::unordered_map<std::uint32_t, int> numbered;
  std::vector<std::uint32_t> keys;  // register -> percentages
  int distinct = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = area.Row(y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t key = PercentKey(row[x]);
      auto found = numbered.find(key);
      if (found == numbered.end()) {
        // Counted past the limit as well: a result above `registers` means that some colours were
        // merged.
        ++distinct;
        int reg = static_cast<int>(keys.size());
        if (reg >= registers) {
          reg = 0;
          for (int r = 1; r < registers; ++r) {
            // Strictly nearer, so of two equally near registers the lower one stays.
            if (Distance(keys[r], key) < Distance(keys[reg], key)) reg = r;
          }
        } else {
          keys.push_back(key);
        }
        found = numbered.emplace(key, reg).first;
      }
      index[static_cast<std::size_t>(y) * width + x] = found->second;
    }
  }

  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, width);
  out += ';';
  AppendNumber(out, height);
  for (std::size_t r = 0; r < keys.size(); ++r) {
    out += '#';
    AppendNumber(out, static_cast<int>(r));
    out += ";2;";
    AppendNumber(out, static_cast<int>(keys[r] >> 16 & 0xFF));
    out += ';';
    AppendNumber(out, static_cast<int>(keys[r] >> 8 & 0xFF));
    out += ';';
    AppendNumber(out, static_cast<int>(keys[r] & 0xFF));
  }
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(width));
  std::vector<char> used(keys.size());
  for (int strip = 0; strip < height; strip += 6) {
    // A height of 16 gives strips at 0, 6 and 12, the last with 4 rows; its two lower bits stay
    // unset.
    const int rowsHere = std::min(6, height - strip);
    std::fill(used.begin(), used.end(), 0);
    for (int k = 0; k < rowsHere; ++k) {
      const int* row = &index[static_cast<std::size_t>(strip + k) * width];
      for (int x = 0; x < width; ++x) used[row[x]] = 1;
    }
    bool firstColour = true;
    for (std::size_t reg = 0; reg < keys.size(); ++reg) {
      if (!used[reg]) continue;
      std::fill(bits.begin(), bits.end(), 0);
      for (int k = 0; k < rowsHere; ++k) {
        const int* row = &index[static_cast<std::size_t>(strip + k) * width];
        for (int x = 0; x < width; ++x) {
          if (row[x] == static_cast<int>(reg)) bits[x] |= static_cast<std::uint8_t>(1u << k);
        }
      }
      int end = width;
      while (end > 0 && bits[end - 1] == 0) --end;  // unset sixels at the end: left out
      // '$' goes back to the strip's left edge, so the next colour is laid over the same six rows.
      if (!firstColour) out += '$';
      firstColour = false;
      out += '#';
      AppendNumber(out, static_cast<int>(reg));
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && bits[x + run] == bits[x]) ++run;
        // Bit 0 is the top row; '?' is no pixel and '~' all six.
        AppendRun(out, static_cast<char>('?' + bits[x]), run);
        x += run;
      }
    }
    if (strip + 6 < height) out += '-';
  }
  out += "\x1b\\";
  return distinct;
}

}  // namespace hosts::terminal::graphics
