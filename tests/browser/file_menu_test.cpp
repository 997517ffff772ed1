// The text file menu: its key table, what each item sets, the fade-in, and
// that every call starts with the bar on the first item.
#include "browser/file_menu.h"

#include <gmock/gmock.h>

#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/fader.h"
#include "tests/support/screens_fixture.h"

namespace {

using screens_test::ScreenTest;
using FileMenuTest = ScreenTest;

constexpr std::uint8_t kUp = machine::kScanUp, kDown = machine::kScanDown;

}  // namespace

// Checks the key step alone, state in and state out, with no screen or queued keys involved, so a
// wrong row here points at FileMenuKey and not at the drawing or the key reading.
TEST(FileMenuKeys, Table) {
  struct Case {
    browser::FileMenuState from;
    // An extended key arrives as key 0 with its code in scanCode; a nonzero key is a plain
    // character and is judged by itself.
    std::uint8_t key, scanCode;
    browser::FileMenuState to;
  };
  // Rows run from 12 to 15 and wrap at both ends: Down from 15 gives 12, Up from 12 gives 15. The
  // flag turns true only on Enter, and the row then stays where it was.
  const Case cases[] = {
      {{12, false}, 0, kDown, {13, false}},
      {{14, false}, 0, kDown, {15, false}},
      {{15, false}, 0, kDown, {12, false}},
      {{12, false}, 0, kUp, {15, false}},
      {{13, false}, 0, kUp, {12, false}},
      {{15, false}, 0, kUp, {14, false}},
      {{13, false}, 27, 0, {15, false}},  // Esc: to Exit, not chosen
      {{15, false}, 27, 0, {15, false}},
      {{13, false}, 13, 0, {13, true}},  // Enter
      {{14, false}, 0, 13, {14, true}},  // 0 then 13 chooses like Enter
      {{13, false}, 0, machine::kScanLeft, {13, false}},
      {{13, false}, 0, machine::kScanRight, {13, false}},
      {{13, false}, 0, machine::kScanPageUp, {13, false}},
      {{13, false}, 0, machine::kScanPageDown, {13, false}},
      {{13, false}, 0, 27, {13, false}},  // a 27 scan code is not Esc
      {{13, false}, 'e', 0, {13, false}},
      {{12, false}, 80, 0, {12, false}},  // Down's scan code left over, read as a plain key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browser::FileMenuKey(c.from, c.key, c.scanCode), c.to)
        << "row " << c.from.row << ", key " << int{c.key} << ", scan code " << int{c.scanCode};
  }
}

TEST_F(FileMenuTest, EachItemSetsItsResultAndNothingElse) {
  struct Case {
    int downs;
    const char* fileName;  // null: Exit
  };
  const Case cases[] = {
      {0, "OXL-0893.NFO"}, {1, "OXL-0893.TX2"}, {2, "OXL-0893.TX1"}, {3, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.downs << " downs");
    // Both results are preset before each call, so a field the chosen item must leave alone can be
    // told from one it wrote.
    browser::fileMenu.chosenFileName = "UNTOUCHED";
    browser::fileMenu.exitChosen = 0;
    // Keys are queued before the call because FileMenu returns only once an item is chosen.
    for (int i = 0; i < c.downs; ++i) TypeDown();
    host.TypeChar(13);
    browser::FileMenu();
    if (c.fileName != nullptr) {
      EXPECT_EQ(browser::fileMenu.chosenFileName, c.fileName);
      EXPECT_EQ(browser::fileMenu.exitChosen, 0);
    } else {
      EXPECT_EQ(browser::fileMenu.chosenFileName, "UNTOUCHED");
      EXPECT_EQ(browser::fileMenu.exitChosen, 1);
    }
  }
}

TEST_F(FileMenuTest, EscMovesToExitAndTheNextKeyActsFromThere) {
  host.TypeChar(27);
  host.TypeExtended(kUp);
  host.TypeChar(13);
  browser::FileMenu();
  EXPECT_EQ(browser::fileMenu.chosenFileName, "OXL-0893.TX1");
  // Passing over Exit on the way (12 to 15 by Esc, then Up to 14) must not count as choosing it.
  EXPECT_EQ(browser::fileMenu.exitChosen, 0);

  host.TypeChar(27);
  host.TypeChar(13);
  browser::FileMenu();
  EXPECT_EQ(browser::fileMenu.exitChosen, 1);
}

TEST_F(FileMenuTest, EveryCallStartsOnTheFirstItemAndFadesInOver64Steps) {
  // The colour is saved and then faded to black, so finding 50, 40, 30 again after the call shows
  // that the menu's own fade brought it back.
  for (int i = 0; i < 64; ++i) machine::SetDacEntry(i, machine::DacRgb{50, 40, 30});
  screen::SavePalette();
  screen::SetPaletteLevel(0);
  TypeDown();
  host.TypeChar(13);
  browser::FileMenu();
  EXPECT_EQ(browser::fileMenu.chosenFileName, "OXL-0893.TX2");
  EXPECT_EQ(host.waitedMicros(), 64u * 5000u);  // the keys were waiting: only the fade paused
  EXPECT_EQ(machine::DacEntry(63), (machine::DacRgb{50, 40, 30}));

  // No Down this time: a bar left on row 13 by the first call would choose the TX2 file again.
  host.TypeChar(13);
  browser::FileMenu();
  EXPECT_EQ(browser::fileMenu.chosenFileName, "OXL-0893.NFO");
}

TEST_F(FileMenuTest, TheBarIsOnTheChosenRowAndTheOthersAreDark) {
  TypeUp();  // wraps to Exit
  TypeUp();
  host.TypeChar(13);
  browser::FileMenu();
  for (int row = 12; row <= 15; ++row) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    // FileMenuItems is indexed by screen row, and each item fills the 31 columns from 25 to 55.
    EXPECT_EQ(RowText(row, 25, 55), screen::FileMenuItems[row]);
    EXPECT_TRUE(RowAttrIs(row, 25, 55, row == 14 ? 0x70 : 0x08));
  }
  EXPECT_EQ(browser::fileMenu.chosenFileName, "OXL-0893.TX1");
}

TEST_F(FileMenuTest, TheMenuWritesOnlyItsItemRowsOverTheArtAndTheClearedScreen) {
  // The attribute must match the 0x08 given to ClearedWith below, or untouched cells would count
  // as changed.
  screen::textOutput.currentAttribute = 0x08;
  screen::ClearScreen();
  host.TypeChar(27);  // to Exit: rows 12, 13 (the first pass) and 15
  host.TypeChar(13);
  browser::FileMenu();
  EXPECT_EQ(browser::fileMenu.exitChosen, 1);
  auto written = [](int row, int column) {
    // Row 14 is left out on purpose: Esc jumps from 12 straight to 15, so a write to row 14 would
    // be reported.
    return (row == 12 || row == 13 || row == 15) && column >= 25 && column <= 55;
  };
  EXPECT_THAT(ChangedCellsOutside(screens_test::ClearedWith(screen::FileMenuImage, 0x08), written),
              testing::IsEmpty());
  EXPECT_TRUE(RowAttrIs(15, 25, 55, 0x70));
  // Row 12 held the bar at first, so this shows that it was redrawn dark when the bar left.
  EXPECT_TRUE(RowAttrIs(12, 25, 55, 0x08));
}
