// Shared pieces of the screen tests: a fresh headless machine and program
// state per test, cell readers, DOS-style fixture files in a temporary
// directory, and running a step that may end the program.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "machine/keyboard.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"
#include "screen/cell_offset.h"
#include "screen/crunched_image.h"
#include "screen/text_screen.h"
#include "tests/support/reset.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/screen_text.h"

namespace screens_test {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::ResetEverything(); }
  void TearDown() override { test_support::ResetEverything(); }

  static std::string RowText(int row, int from = 1, int to = 80) {
    return test_support::RowText(row, from, to);
  }
  static std::uint8_t Attr(int row, int column) { return test_support::Attr(row, column); }
  // True when every cell of columns from..to of the row has this attribute.
  static bool RowAttrIs(int row, int from, int to, std::uint8_t attribute) {
    for (int c = from; c <= to; ++c)
      if (Attr(row, c) != attribute) return false;
    return true;
  }
  // Cells (row, column) of the visible screen that differ from `expected`
  // outside the cells `written` names, as "row,column" strings.
  template <typename Written>
  static std::vector<std::string> ChangedCellsOutside(const std::vector<std::uint8_t>& expected,
                                                      Written written) {
    std::vector<std::string> changed;
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        const std::size_t at = screen::CellOffset(row, column);
        if (!written(row, column) && (screen::TextScreen[at] != expected[at] ||
                                      screen::TextScreen[at + 1] != expected[at + 1]))
          changed.push_back(std::to_string(row) + "," + std::to_string(column));
      }
    return changed;
  }
  void TypeDown() { host.TypeExtended(machine::kScanDown); }
  void TypeUp() { host.TypeExtended(machine::kScanUp); }

  hosts::HeadlessHost host;
};

// A fresh scratch folder that is also the working folder while it lives (the
// program opens its text files by name in the current folder).
class TempDir : public test_support::ScratchFolder {
 public:
  TempDir() : ScratchFolder("screens") { Enter(); }
};

// A screen cleared to spaces in `attribute` with `image` drawn over it at
// offset 0: what a screen shows before the code writes its own cells.
inline std::vector<std::uint8_t> ClearedWith(const screen::CrunchedImage& image,
                                             std::uint8_t attribute) {
  std::vector<std::uint8_t> cells(machine::kVisibleScreenBytes);
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = attribute;
  }
  screen::DrawCrunchedImage(image, cells.data(), 0);
  return cells;
}

// "Line 1" .. "Line n", each ended by CR LF, then the end-of-file byte 26.
inline std::string NumberedLines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "Line " + std::to_string(i) + "\r\n";
  return s + '\x1a';
}

// The 80 columns a window row shows for this text.
inline std::string Padded(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

}  // namespace screens_test
