// Frames of the emulated screen for renderer tests and benchmarks: a frame
// type and three synthetic sequences shaped like the program's screens (the
// title show, a palette fade of a menu, a viewer session).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/renderer.h"

namespace renderer_test {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCells = kScreenColumns * kScreenRows;

// The power-on text colours: red = 42*bit2 + 21*bit5, green = 42*bit1 +
// 21*bit4, blue = 42*bit0 + 21*bit3, of DAC entries 0-5, 20, 7, 56-63.
inline std::array<machine::DacRgb, 16> StandardColours() {
  constexpr int kDacIndex[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  std::array<machine::DacRgb, 16> colours{};
  for (int c = 0; c < 16; ++c) {
    const int i = kDacIndex[c];
    colours[c] = {static_cast<std::uint8_t>(42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1)),
                  static_cast<std::uint8_t>(42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1)),
                  static_cast<std::uint8_t>(42 * (i & 1) + 21 * ((i >> 3) & 1))};
  }
  return colours;
}

// One frame: cells, text colours, cursor and blink phase.
struct Frame {
  std::array<std::uint8_t, kScreenCells * 2> cells{};
  std::array<machine::DacRgb, 16> colours = StandardColours();
  int cursor = 0;
  bool cursorHidden = false;
  bool blinkVisible = true;

  Frame() { Fill(' ', 0x07); }
  void Fill(std::uint8_t ch, std::uint8_t attr) {
    for (int i = 0; i < kScreenCells; ++i) Set(i / kScreenColumns, i % kScreenColumns, ch, attr);
  }
  // 0-based row and column.
  void Set(int row, int column, std::uint8_t ch, std::uint8_t attr) {
    cells[(row * kScreenColumns + column) * 2] = ch;
    cells[(row * kScreenColumns + column) * 2 + 1] = attr;
  }
  std::uint8_t Char(int row, int column) const {
    return cells[(row * kScreenColumns + column) * 2];
  }
  void Text(int row, int column, std::string_view text, std::uint8_t attr) {
    for (const char ch : text) {
      if (column < kScreenColumns) Set(row, column++, static_cast<std::uint8_t>(ch), attr);
    }
  }
  hosts::terminal::DisplayFrame View() const {
    hosts::terminal::DisplayFrame frame;
    frame.cells = cells.data();
    for (int i = 0; i < 16; ++i) frame.textColours[i] = colours[i];
    frame.cursorCell = cursor;
    frame.cursorHidden = cursorHidden;
    frame.blinkVisible = blinkVisible;
    return frame;
  }
};

// A sequence of frames; the first `warmUp` frames set the scene and are not
// counted in byte figures.
struct FrameSequence {
  std::vector<Frame> frames;
  int warmUp = 0;
};

inline std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// The title show: a five-row big-font scroller on rows 3-7 moving left one
// column a frame between two static bars (rows 2 and 8), and a logo on rows
// 12-21 with three thin lines of half blocks (white, light grey, dark grey)
// sweeping up and down behind its letters on rows 11-22.
inline FrameSequence TitleShow(int frames = 600) {
  FrameSequence sequence;
  Frame frame;
  frame.Fill(' ', 0x08);
  frame.cursorHidden = true;
  for (int c = 0; c < kScreenColumns; ++c) {
    frame.Set(1, c, 0xDC, c % 2 ? 0x08 : 0x07);
    frame.Set(7, c, 0xDF, c % 2 ? 0x07 : 0x08);
  }
  // Three block letters, 14 columns by 10 rows, at columns 17, 34 and 51.
  auto logoCell = [](int row, int column, std::uint8_t* ch, std::uint8_t* attr) {
    const int letter = column >= 16 && column < 30   ? 0
                       : column >= 33 && column < 47 ? 1
                       : column >= 50 && column < 64 ? 2
                                                     : -1;
    if (letter < 0 || row < 11 || row > 20) return false;
    const int x = column - (16 + 17 * letter), y = row - 11;
    bool ink = false;
    if (letter == 0) ink = x < 3 || x > 10 || y < 2 || y > 7;  // O
    if (letter == 1) ink = std::abs(x - y * 13 / 9) < 3 || std::abs(x - (13 - y * 13 / 9)) < 3;
    if (letter == 2) ink = x < 3 || y > 7;  // L
    if (!ink) return false;
    const std::uint32_t h = Mix(static_cast<std::uint32_t>(row * 80 + column));
    const std::uint8_t shades[] = {0xDB, 0xDB, 0xDB, 0xB1, 0xDC, 0xDF};
    const std::uint8_t attrs[] = {0x0F, 0x0F, 0x7F, 0x78, 0x08};
    *ch = shades[h % 6];
    *attr = attrs[(h >> 8) % 5];
    return true;
  };
  const std::string message =
      "welcome to the august pack, ninety artists, three text files and music... ";
  int glyphColumn = 0;
  std::size_t messageAt = 0;
  for (int step = 0; step < frames; ++step) {
    // Scroller: columns 2-80 move to 1-79, one new column at 80.
    const char letter = message[messageAt % message.size()];
    for (int j = 0; j < 5; ++j) {
      const int row = 2 + j;
      for (int c = 0; c < kScreenColumns - 1; ++c) {
        frame.cells[(row * 80 + c) * 2] = frame.cells[(row * 80 + c + 1) * 2];
        frame.cells[(row * 80 + c) * 2 + 1] = frame.cells[(row * 80 + c + 1) * 2 + 1];
      }
      std::uint8_t ch = 0, attr = 0;
      if (glyphColumn > 0 && letter != ' ') {
        const std::uint32_t h = Mix(static_cast<std::uint32_t>(letter * 64 + j * 8 + glyphColumn));
        const std::uint8_t blocks[] = {0xDB, 0xDB, 0xDC, 0xDF, 0x00};
        const std::uint8_t attrs[] = {0x0F, 0x7F, 0x78, 0x08, 0x07};
        ch = blocks[h % 5];
        attr = ch ? attrs[static_cast<std::uint32_t>(letter + j) % 5] : 0;
      }
      frame.Set(row, kScreenColumns - 1, ch, attr);
    }
    if (++glyphColumn == 8) glyphColumn = 0, ++messageAt;

    // The band: white line at half-row h of rows 11-22, the others trailing.
    const int k = step % 30;
    const bool rising = k < 17;
    const int h = rising ? 23 - k * 23 / 16 : (k - 16) * 23 / 13;
    for (int row = 10; row <= 21; ++row) {
      for (int c = 0; c < kScreenColumns; ++c) {
        std::uint8_t ch = 0, attr = 0;
        if (logoCell(row, c, &ch, &attr)) {
          frame.Set(row, c, ch, attr);
          continue;
        }
        frame.Set(row, c, 0xDB, 0x00);  // what the band has passed: black full blocks
        const std::uint8_t lineAttrs[] = {0x0F, 0x07, 0x08};
        for (int line = 2; line >= 0; --line) {
          const int half = h + (rising ? 4 : -4) * line;
          if (half >= 0 && half < 24 && half / 2 == row - 10) {
            frame.Set(row, c, half % 2 ? 0xDC : 0xDF, lineAttrs[line]);
          }
        }
      }
    }
    sequence.frames.push_back(frame);
  }
  return sequence;
}

// A full menu screen like the device menu: a box-drawn frame, a block-letter
// heading, menu items and notes in dark grey, light grey and white.
inline Frame MenuScreen() {
  Frame frame;
  frame.Fill(' ', 0x00);
  frame.cursorHidden = true;
  for (int c = 1; c < 79; ++c) frame.Set(0, c, 0xCD, 0x08), frame.Set(24, c, 0xCD, 0x08);
  for (int r = 1; r < 24; ++r) frame.Set(r, 0, 0xBA, 0x08), frame.Set(r, 79, 0xBA, 0x08);
  frame.Set(0, 0, 0xC9, 0x08), frame.Set(0, 79, 0xBB, 0x08);
  frame.Set(24, 0, 0xC8, 0x08), frame.Set(24, 79, 0xBC, 0x08);
  for (int r = 2; r < 8; ++r) {
    for (int c = 4; c < 76; ++c) {
      const std::uint32_t h = Mix(static_cast<std::uint32_t>(r * 97 + c / 3));
      if (h % 3 == 0) continue;
      const std::uint8_t shades[] = {0xDB, 0xDB, 0xB2, 0xB1, 0xB0, 0xDC, 0xDF};
      const std::uint8_t attrs[] = {0x0F, 0x07, 0x08, 0x78, 0x7F};
      frame.Set(r, c, shades[h % 7], attrs[(h >> 9) % 5]);
    }
  }
  for (int c = 2; c < 78; ++c) frame.Set(9, c, 0xC4, 0x08), frame.Set(19, c, 0xC4, 0x08);
  const char* items[] = {"  Sound Blaster / Pro          ", "  Sound Blaster 2.0            ",
                         "  Disney Sound Source          ", "  DAC on the printer port      ",
                         "  PC speaker                   ", "  No sound                     "};
  for (int i = 0; i < 6; ++i) {
    frame.Set(11 + i, 22, 0xB3, 0x08);
    frame.Text(11 + i, 24, items[i], i == 1 ? 0x70 : 0x08);
    frame.Set(11 + i, 56, 0xB3, 0x08);
  }
  frame.Text(20, 4, "Arrows choose, Enter starts; the mixing rate comes next.", 0x07);
  frame.Text(21, 4, "Released in August by the OXL art group: ninety pictures.", 0x0F);
  frame.Text(22, 4, "\xF9\xFA\xF9 greetings to every artist in this pack \xF9\xFA\xF9", 0x08);
  return frame;
}

// The menu at full brightness, then 64 steps of a fade to black: every text
// colour scaled by level / 63, truncating.
inline FrameSequence MenuFade() {
  FrameSequence sequence;
  Frame frame = MenuScreen();
  sequence.frames.push_back(frame);
  sequence.warmUp = 1;
  const auto standard = StandardColours();
  for (int step = 1; step <= 64; ++step) {
    const int level = 63 - step * 63 / 64;
    for (int c = 0; c < 16; ++c) {
      frame.colours[c] = {static_cast<std::uint8_t>(standard[c].red * level / 63),
                          static_cast<std::uint8_t>(standard[c].green * level / 63),
                          static_cast<std::uint8_t>(standard[c].blue * level / 63)};
    }
    sequence.frames.push_back(frame);
  }
  return sequence;
}

// A viewer session: a header, 19 rows of an NFO text on rows 4-22 moved by
// lines and by pages of 17, and a footer; 51 frames, the first one counted.
inline FrameSequence ViewerSession() {
  std::vector<std::string> lines;
  const char* words[] = {"the",     "pack", "holds", "ninety",     "pictures", "by",
                         "artists", "from", "four",  "countries;", "music",    "and",
                         "code",    "--",   "enjoy", "it"};
  for (std::uint32_t i = 0; i < 100; ++i) {
    std::string line;
    if (i % 9 == 4) {
      lines.push_back("");
      continue;
    }
    if (i % 13 == 0)
      line = "  \xC4\xC4\xC4\xC4\xB4 section " + std::to_string(i / 13) + " \xC3\xC4\xC4\xC4";
    const std::uint32_t length = 20 + Mix(i) % 55;
    for (std::uint32_t w = 0; line.size() < length; ++w) {
      line += words[Mix(i * 31 + w) % 16];
      line += ' ';
    }
    lines.push_back(line.substr(0, 79));
  }
  FrameSequence sequence;
  Frame frame;
  frame.Fill(' ', 0x07);
  frame.cursorHidden = true;
  frame.Text(0, 0, std::string(80, ' '), 0x70);
  frame.Text(0, 2, "OXL-0893.NFO", 0x70);
  frame.Text(24, 0, std::string(80, ' '), 0x70);
  frame.Text(24, 2, "Up, Down, PgUp, PgDn move; Esc leaves", 0x70);
  const int moves[] = {1,  1,  1,  1,  1,   1,  17, 17, 1, 1, 1,  -1,  -1,  -1, -17, 17, 17,
                       17, 1,  1,  -1, -17, 1,  1,  1,  1, 1, 1,  -17, -17, 17, 1,   1,  1,
                       -1, -1, 17, 17, -17, -1, -1, -1, 1, 1, 17, -17, 1,   1,  -1,  1};
  int top = 0;
  for (std::size_t step = 0; step <= std::size(moves); ++step) {
    for (int r = 0; r < 19; ++r) {
      for (int c = 0; c < kScreenColumns; ++c) frame.Set(3 + r, c, ' ', 0x07);
      const std::size_t index = static_cast<std::size_t>(top) + r;
      if (index < lines.size()) frame.Text(3 + r, 0, lines[index], 0x07);
    }
    sequence.frames.push_back(frame);
    if (step < std::size(moves)) top = std::clamp(top + moves[step], 0, 81);
  }
  return sequence;
}

}  // namespace renderer_test
