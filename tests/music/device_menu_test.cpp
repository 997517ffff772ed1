// The device menu: its key table, the choice each row stands for, and a run
// on the headless machine with the bar, the rate readout and where it leaves
// the cursor.
#include "music/device_menu.h"

#include <gmock/gmock.h>

#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/fader.h"
#include "tests/support/reset.h"
#include "tests/support/screens_fixture.h"

namespace {

using screens_test::ScreenTest;
using DeviceMenuTest = ScreenTest;

constexpr std::uint8_t kUp = machine::kScanUp, kDown = machine::kScanDown,
                       kLeft = machine::kScanLeft, kRight = machine::kScanRight;

}  // namespace

TEST(DeviceMenuKeys, Table) {
  struct Case {
    music::DeviceMenuState from;
    std::uint8_t key, scanCode;
    music::DeviceMenuState to;
  };
  const Case cases[] = {
      {{8, 10000, false}, 0, kDown, {9, 10000, false}},
      {{12, 10000, false}, 0, kDown, {13, 10000, false}},
      {{13, 10000, false}, 0, kDown, {8, 10000, false}},
      {{8, 10000, false}, 0, kUp, {13, 10000, false}},
      {{9, 10000, false}, 0, kUp, {8, 10000, false}},
      {{13, 10000, false}, 0, kUp, {12, 10000, false}},
      {{8, 10000, false}, 0, kLeft, {8, 9000, false}},
      {{8, 6000, false}, 0, kLeft, {8, 5000, false}},
      {{8, 5000, false}, 0, kLeft, {8, 5000, false}},
      {{11, 43000, false}, 0, kRight, {11, 44000, false}},
      {{11, 44000, false}, 0, kRight, {11, 44000, false}},
      {{10, 10000, false}, 0, 13, {10, 10000, true}},   // 0 then 13 chooses like Enter
      {{10, 10000, false}, 13, 0, {10, 10000, true}},   // Enter
      {{10, 10000, false}, 27, 0, {10, 10000, false}},  // Esc: nothing
      {{10, 10000, false}, 'a', 0, {10, 10000, false}},
      {{10, 10000, false}, 80, 0, {10, 10000, false}},  // a scan code read as a plain key
      {{10, 10000, false}, 0, machine::kScanPageDown, {10, 10000, false}},
      {{10, 10000, false}, 0, machine::kScanEsc, {10, 10000, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(music::DeviceMenuKey(c.from, c.key, c.scanCode), c.to)
        << "row " << c.from.row << ", rate " << c.from.mixingRate << ", key " << int{c.key}
        << ", scan code " << int{c.scanCode};
  }
}

TEST(DeviceMenuKeys, ReachableRatesAreTheFortyThousandsFrom5000To44000) {
  music::DeviceMenuState s;
  for (int i = 0; i < 10; ++i) s = music::DeviceMenuKey(s, 0, kLeft);
  EXPECT_EQ(s.mixingRate, 5000);
  int rates = 1;
  for (music::DeviceMenuState next = music::DeviceMenuKey(s, 0, kRight);
       next.mixingRate != s.mixingRate; next = music::DeviceMenuKey(s, 0, kRight)) {
    EXPECT_EQ(next.mixingRate, s.mixingRate + 1000);
    s = next;
    ++rates;
  }
  EXPECT_EQ(s.mixingRate, 44000);
  EXPECT_EQ(rates, 40);
}

TEST(DeviceMenuChoice, EachRowGivesItsDeviceAndOnlyRow12IsSbPro) {
  struct Case {
    std::uint16_t row, deviceCode, sbPro;
  };
  const Case cases[] = {{8, 255, 0}, {9, 0, 0}, {10, 1, 0}, {11, 7, 0}, {12, 7, 1}, {13, 11, 0}};
  for (const Case& c : cases) {
    const music::DeviceChoice choice = music::DeviceChoiceForRow(c.row, 23000);
    EXPECT_EQ(choice.deviceCode, c.deviceCode) << "row " << c.row;
    EXPECT_EQ(choice.sbPro, c.sbPro) << "row " << c.row;
    EXPECT_EQ(choice.mixingRate, 23000) << "row " << c.row;
  }
}

TEST_F(DeviceMenuTest, ARunDrawsTheBarAndReadoutAndReturnsTheChoice) {
  for (int i = 0; i < 64; ++i) machine::SetDacEntry(i, machine::DacRgb{20, 30, 40});
  screen::SavePalette();
  screen::textOutput.currentAttribute = 0x0F;
  // Up wraps to row 13, a second Up reaches row 12; Right, then the 0 + 13 Enter.
  TypeUp();
  TypeUp();
  host.TypeExtended(kRight);
  host.TypeExtended(13);

  const music::DeviceChoice choice = music::DeviceMenu();

  EXPECT_EQ(choice.deviceCode, 7);
  EXPECT_EQ(choice.sbPro, 1);
  EXPECT_EQ(choice.mixingRate, 11000);
  for (int row : {8, 9, 12, 13}) {  // the rows the code wrote: the first pass's two, the bar's
    SCOPED_TRACE(testing::Message() << "row " << row);
    EXPECT_EQ(RowText(row, 25, 55), screen::DeviceMenuItems[row]);
    EXPECT_TRUE(RowAttrIs(row, 25, 55, row == 12 ? 0x70 : 0x08));
  }
  EXPECT_EQ(RowText(16, 36, 40), "11000");
  EXPECT_TRUE(RowAttrIs(16, 36, 40, 0x08));
  // Ready for the music start's one-line messages below the chosen item.
  EXPECT_EQ(screen::textOutput.currentAttribute, 0x70);
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 13);
  EXPECT_EQ(machine::DacEntry(7), (machine::DacRgb{20, 30, 40}));  // faded in
}

TEST_F(DeviceMenuTest, TheReadoutIsAlwaysFiveCharactersAtRow16Column36) {
  struct Case {
    int lefts, rights;
    const char* readout;
    std::uint16_t rate;
  };
  const Case cases[] = {{0, 0, "10000", 10000},
                        {1, 0, " 9000", 9000},
                        {9, 0, " 5000", 5000},
                        {0, 34, "44000", 44000},
                        {0, 40, "44000", 44000}};
  for (const Case& c : cases) {
    test_support::ResetEverything();
    screen::textOutput.currentAttribute = 0x0F;
    for (int i = 0; i < c.lefts; ++i) host.TypeExtended(kLeft);
    for (int i = 0; i < c.rights; ++i) host.TypeExtended(kRight);
    host.TypeChar(13);
    EXPECT_EQ(music::DeviceMenu().mixingRate, c.rate);
    EXPECT_EQ(RowText(16, 36, 40), c.readout) << c.lefts << " left, " << c.rights << " right";
  }
}

TEST_F(DeviceMenuTest, OnlyEnterLeavesTheMenu) {
  // Esc, letters and other extended keys, then Down and Enter: the choice is row 9.
  host.TypeChar(27);
  host.TypeChar('q');
  host.TypeExtended(machine::kScanPageUp);
  TypeDown();
  host.TypeChar(13);
  host.TypeChar('x');  // typed after Enter: still waiting when the menu returns
  const music::DeviceChoice choice = music::DeviceMenu();
  EXPECT_EQ(choice.deviceCode, 0);
  EXPECT_EQ(choice.mixingRate, 10000);
  EXPECT_TRUE(screen::KeyAvailable());
  EXPECT_EQ(screen::NextKey(), 'x');
}

TEST_F(DeviceMenuTest, TheMenuWritesOnlyItsItemRowsAndTheReadoutOverTheArt) {
  screen::textOutput.currentAttribute = 0x0F;
  TypeDown();
  TypeDown();
  host.TypeExtended(kLeft);
  host.TypeChar(13);
  EXPECT_EQ(music::DeviceMenu().deviceCode, 1);

  // Rows 8 and 9 (the first pass) and 10 (the bar) carry the code's writes.
  auto written = [](int row, int column) {
    return (row >= 8 && row <= 10 && column >= 25 && column <= 55) ||
           (row == 16 && column >= 36 && column <= 40);
  };
  EXPECT_THAT(
      ChangedCellsOutside(screens_test::ClearedWith(screen::DeviceMenuImage, 0x0F), written),
      testing::IsEmpty());
  for (int row = 8; row <= 10; ++row) {
    EXPECT_EQ(RowText(row, 25, 55), screen::DeviceMenuItems[row]);
    EXPECT_TRUE(RowAttrIs(row, 25, 55, row == 10 ? 0x70 : 0x08)) << "row " << row;
  }
  EXPECT_EQ(RowText(16, 36, 40), " 9000");
}
