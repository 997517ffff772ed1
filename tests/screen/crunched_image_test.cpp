// The crunched image decoder writes exactly the cells its stream names.
#include "screen/crunched_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "screen/cell_offset.h"

namespace {

// Runs short byte streams through DrawCrunchedImage and checks both what was written and what was
// left alone. Each drawing goes into a Canvas prefilled with this value, so a cell that no longer
// holds it in both bytes counts as written. Tests compare chosen cells and then the total count,
// which catches stray writes elsewhere in the buffer. A cell drawn as character 0xEE with
// attribute 0xEE would go uncounted, so test images must avoid that pair.
constexpr std::uint8_t kSentinel = 0xEE;

struct Canvas {
  // 4000 bytes hold 25 rows of 80 two-byte cells; the 320 extra bytes are two more rows, where
  // writes running past row 25 still get counted.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4000 + 320, kSentinel);
  void Draw(const std::vector<std::uint8_t>& image, int row, int column) {
    screen::DrawCrunchedImage(image.data(), bytes.data(), screen::CellOffset(row, column),
                              static_cast<std::uint16_t>(image.size()));
  }
  std::uint8_t Char(int row, int column) const { return bytes[screen::CellOffset(row, column)]; }
  std::uint8_t Attr(int row, int column) const {
    return bytes[screen::CellOffset(row, column) + 1];
  }
  bool Untouched(int row, int column) const {
    return Char(row, column) == kSentinel && Attr(row, column) == kSentinel;
  }
  int WrittenCells() const {
    int n = 0;
    // Steps by whole cells, character byte then attribute byte; a change in either one counts the
    // cell once.
    for (std::size_t i = 0; i < bytes.size(); i += 2)
      n += bytes[i] != kSentinel || bytes[i + 1] != kSentinel;
    return n;
  }
};

}  // namespace

TEST(CrunchedImage, WorkedExample) {
  Canvas canvas;
  // 0x19 0x02 gives three spaces and 0x1A 0x01 0xC4 two 0xC4 cells, since a count byte n writes n
  // + 1. After the new line, 0x00 and 0x17 make attribute 0x70, and 0x1B raises it to 0xF0.
  canvas.Draw(
      {0x0F, 0x10, 0x41, 0x42, 0x19, 0x02, 0x1A, 0x01, 0xC4, 0x18, 0x00, 0x17, 0x43, 0x1B, 0x44}, 2,
      5);
  const struct {
    int row, column;
    std::uint8_t character, attribute;
  } expected[] = {{2, 5, 'A', 0x0F},   {2, 6, 'B', 0x0F}, {2, 7, ' ', 0x0F},
                  {2, 8, ' ', 0x0F},   {2, 9, ' ', 0x0F}, {2, 10, 0xC4, 0x0F},
                  {2, 11, 0xC4, 0x0F}, {3, 5, 'C', 0x70}, {3, 6, 'D', 0xF0}};
  for (const auto& e : expected) {
    EXPECT_EQ(canvas.Char(e.row, e.column), e.character) << e.row << "," << e.column;
    EXPECT_EQ(canvas.Attr(e.row, e.column), e.attribute) << e.row << "," << e.column;
  }
  EXPECT_EQ(canvas.WrittenCells(), 9);
}

TEST(CrunchedImage, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    int expectedCells;
    int row, column;  // one cell to check
    std::uint8_t character, attribute;
  };
  // The checked cell is usually the last one written: 256 cells from row 1, column 1 fill three
  // rows and 16 cells of row 4, and 0x51 gives 82 cells, ending at row 2, column 2.
  const Case cases[] = {
      {"a character before any colour is black on black", {'x'}, 1, 1, 1, 'x', 0x00},
      {"background keeps the blink bit", {0x1B, 0x17, 'x'}, 1, 1, 1, 'x', 0xF0},
      {"a second blink code turns it off", {0x1B, 0x17, 0x1B, 'x'}, 1, 1, 1, 'x', 0x70},
      {"codes 28 to 31 change nothing", {0x07, 0x1C, 0x1D, 0x1E, 0x1F, 'x'}, 1, 1, 1, 'x', 0x07},
      {"a run of n = 0 writes one cell", {0x07, 0x1A, 0x00, 'r'}, 1, 1, 1, 'r', 0x07},
      {"a run of n = 255 writes 256 cells", {0x07, 0x1A, 0xFF, 'r'}, 256, 4, 16, 'r', 0x07},
      {"a space run of n = 2 writes three", {0x08, 0x19, 0x02}, 3, 1, 3, ' ', 0x08},
      {"a run's character is never a code", {0x07, 0x1A, 0x01, 0x18}, 2, 1, 2, 0x18, 0x07},
      {"two new lines leave a row untouched", {0x07, 'a', 0x18, 0x18, 'b'}, 2, 3, 1, 'b', 0x07},
      {"a line over 80 cells runs on from column 1", {0x07, 0x1A, 0x51, '#'}, 82, 2, 2, '#', 0x07},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    canvas.Draw(c.image, 1, 1);
    EXPECT_EQ(canvas.WrittenCells(), c.expectedCells) << c.name;
    EXPECT_EQ(canvas.Char(c.row, c.column), c.character) << c.name;
    EXPECT_EQ(canvas.Attr(c.row, c.column), c.attribute) << c.name;
  }
}

TEST(CrunchedImage, LengthZeroWritesNothingWhateverTheBytes) {
  Canvas canvas;
  const std::uint8_t image[] = {0x0F, 'x', 'y'};
  // Called directly because Canvas::Draw takes the length from the vector's size and could not
  // pass zero with bytes present.
  screen::DrawCrunchedImage(image, canvas.bytes.data(), 0, 0);
  EXPECT_EQ(canvas.WrittenCells(), 0);
}

TEST(CrunchedImage, NewLinesReturnToTheImagesColumnNotWhereAnOverflowEnded) {
  Canvas canvas;
  // 78 cells from column 5 overflow two cells into row 2; the new line goes to row 2, column 5.
  canvas.Draw({0x07, 0x1A, 77, '=', 0x18, 'n'}, 1, 5);
  EXPECT_EQ(canvas.Char(2, 1), '=');
  EXPECT_EQ(canvas.Char(2, 2), '=');
  EXPECT_TRUE(canvas.Untouched(2, 3));
  EXPECT_EQ(canvas.Char(2, 5), 'n');
  EXPECT_TRUE(canvas.Untouched(1, 4));
}

TEST(CrunchedImage, ACodeCutShortByTheLengthIsDropped) {
  // The streams end before a space count, before a run count and before a run's character; the
  // leading 0x07 only sets a colour, so no cell may change.
  for (const std::vector<std::uint8_t>& image :
       {std::vector<std::uint8_t>{0x07, 0x19}, std::vector<std::uint8_t>{0x07, 0x1A},
        std::vector<std::uint8_t>{0x07, 0x1A, 0x03}}) {
    Canvas canvas;
    canvas.Draw(image, 1, 1);
    EXPECT_EQ(canvas.WrittenCells(), 0) << image.size();
  }
}
