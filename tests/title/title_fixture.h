// Shared pieces of the title show's tests: a fresh headless machine and
// program state per test, cell readers, crunched-image builders, and fixture
// art (a message and glyphs whose every cell says where it came from).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "machine/text_memory.h"
#include "screen/catalogue.h"
#include "screen/cell_offset.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/text_screen.h"
#include "tests/support/reset.h"
#include "title/logo_animation.h"
#include "title/scroller.h"

namespace title_test {

struct Cell {
  std::uint8_t character = 0;
  std::uint8_t attribute = 0;
  bool operator==(const Cell&) const = default;
};

inline Cell ScreenCell(int row, int column) {
  const std::uint8_t* p = screen::TextScreen + screen::CellOffset(row, column);
  return {p[0], p[1]};
}
inline Cell BufferCell(const std::uint8_t* buffer, int row, int column) {
  const std::uint8_t* p = buffer + screen::CellOffset(row, column);
  return {p[0], p[1]};
}

inline void PrintTo(const Cell& c, std::ostream* os) {
  *os << "{char " << int{c.character} << ", attr " << int{c.attribute} << "}";
}

// Fills all of text memory with a pattern in which neighbouring bytes differ,
// so a cell written, moved or swapped by mistake shows.
inline void FillWithSentinel() {
  for (std::size_t i = 0; i < machine::kTextMemoryBytes; ++i)
    machine::TextMemory[i] = static_cast<std::uint8_t>(0x5A ^ (i * 13));
}
inline std::uint8_t SentinelAt(std::size_t offset) {
  return static_cast<std::uint8_t>(0x5A ^ (offset * 13));
}

// The glyph the fixture gives character c: 5 rows by 7 columns, every cell
// character c with attribute (row - 1) << 4 | column, so a cell names its place.
inline std::vector<std::uint8_t> FixtureGlyphBytes(std::uint8_t c) {
  std::vector<std::uint8_t> bytes;
  for (int row = 1; row <= 5; ++row) {
    if (row > 1) bytes.push_back(24);
    bytes.push_back(static_cast<std::uint8_t>(16 + row - 1));
    for (int column = 1; column <= 7; ++column) {
      bytes.push_back(static_cast<std::uint8_t>(column));
      if (c < 32) bytes.insert(bytes.end(), {26, 0});  // a low byte goes in as a run of one
      bytes.push_back(c);
    }
  }
  return bytes;
}
inline Cell FixtureGlyphCell(std::uint8_t c, int row, int column) {
  return {c, static_cast<std::uint8_t>((row - 1) << 4 | column)};
}

// The fixture's glyphs: every byte but the space has one.
struct FixtureGlyphs {
  std::array<std::vector<std::uint8_t>, 256> bytes;
  std::array<screen::CrunchedImage, 256> images;
  FixtureGlyphs() {
    for (int c = 0; c < 256; ++c) {
      bytes[c] = FixtureGlyphBytes(static_cast<std::uint8_t>(c));
      images[c] = {bytes[c].data(), static_cast<std::uint16_t>(bytes[c].size())};
    }
  }
};
inline const FixtureGlyphs& Glyphs() {
  static const FixtureGlyphs glyphs;
  return glyphs;
}
inline const screen::CrunchedImage* FindFixtureGlyph(std::uint8_t c) {
  return c == ' ' ? nullptr : &Glyphs().images[c];
}

// Eight lines of 72 characters; character i of the band (0-based, line by
// line) is 33 + i mod 223: neighbours, and the same place on neighbouring
// lines, all differ, so every off-by-one in the selection shows.
struct FixtureText {
  std::array<std::string, 9> lines;
  std::array<const char*, 9> pointers = {};
  FixtureText() {
    for (int line = 1; line <= 8; ++line) {
      for (int p = 1; p <= 72; ++p) lines[line] += static_cast<char>(At(line, p));
      pointers[line] = lines[line].c_str();
    }
  }
  static std::uint8_t At(int line, int place) {
    return static_cast<std::uint8_t>(33 + ((line - 1) * 72 + place - 1) % 223);
  }
  void Set(int line, int place, char c) {
    lines[line][place - 1] = c;
    pointers[line] = lines[line].c_str();
  }
};

// Frame f writes row L, column 1 with character 0x40 + f; frame 30 also fills
// row L + 11, so a frame drawn after it shows what it leaves alone.
struct FixtureFrames {
  std::vector<std::uint8_t> bytes[31];
  screen::CrunchedImage images[31] = {};
  FixtureFrames() {
    for (int f = 1; f <= 30; ++f) {
      bytes[f] = {0x0F, 0x10, static_cast<std::uint8_t>(0x40 + f)};
      if (f == 30) {
        bytes[f].insert(bytes[f].end(), 11, 24);
        bytes[f].insert(bytes[f].end(), {0x07, 26, 79, '='});
      }
      images[f] = {bytes[f].data(), static_cast<std::uint16_t>(bytes[f].size())};
    }
  }
};

// The title screen opened by the driver's own code, with the scroller reading
// the given lines; DrawTitleFrame then runs one pass of its loop.
inline void OpenTitle(const char* const* lines = screen::ScrollText) {
  title::scroller.scrollTextLines = lines;
  driver::OpenTitleScreen();
}

class TitleTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::ResetEverything(); }
  void TearDown() override { test_support::ResetEverything(); }

  hosts::HeadlessHost host;
};

}  // namespace title_test
