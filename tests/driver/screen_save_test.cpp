// The cursor bit, the screen save, the wipe to the left and the restore, byte
// for byte on the headless machine.
#include "driver/screen_save.h"

#include <cstring>

#include "machine/crtc.h"
#include "machine/ports.h"
#include "screen/console.h"
#include "tests/support/screens_fixture.h"

namespace {

using screens_test::ScreenTest;
using ScreenSaveTest = ScreenTest;

// Selecting the register through the index port has to come first, since the data port reaches
// whichever register was selected last.
std::uint8_t CursorStartRegister() {
  machine::PortOut(machine::kCrtcIndexPort, machine::kCrtcCursorStart);
  return machine::PortIn(machine::kCrtcDataPort);
}

void SetCursorStartRegister(std::uint8_t value) {
  machine::PortOut(machine::kCrtcIndexPort, machine::kCrtcCursorStart);
  machine::PortOut(machine::kCrtcDataPort, value);
}

// Every byte of text memory distinct from its neighbours, and nothing a space:
// a row, cell or byte moved to the wrong place shows.
void FillTextMemoryWithPattern() {
  // The remainder is 0 to 0xDD, so values run from 0x21 to 0xFE and miss the space, 0x20. The next
  // byte differs by 7 and the one a row below by 11 (160 * 7 + 1 = 1121, which leaves 11 modulo
  // 222), both before wrapping.
  for (std::size_t i = 0; i < machine::kTextMemoryBytes; ++i)
    machine::TextMemory[i] = static_cast<std::uint8_t>(0x21 + (i * 7 + i / 160) % 0xDE);
}

}  // namespace

TEST_F(ScreenSaveTest, HideAndShowChangeOnlyTheCursorOffBit) {
  // The starts cover bit 0x20 both clear and already set. From 0xC6, hiding gives 0xE6 and showing
  // 0xC6 again; from 0x2D, hiding changes nothing and showing gives 0x0D, so showing clears the
  // bit rather than bringing back the earlier value.
  for (std::uint8_t start : {0x00, 0x0D, 0x2D, 0xC6, 0xDF, 0xFF}) {
    SCOPED_TRACE(testing::Message() << "cursor start register 0x" << std::hex << int{start});
    SetCursorStartRegister(start);
    driver::HideCursor();
    EXPECT_EQ(CursorStartRegister(), start | 0x20);
    EXPECT_TRUE(machine::CrtcCursorHidden());
    driver::ShowCursor();
    EXPECT_EQ(CursorStartRegister(), start & 0xDF);
    EXPECT_FALSE(machine::CrtcCursorHidden());
  }
}

TEST_F(ScreenSaveTest, SaveAndRestoreCoverExactlyTheFirst8000BytesAndTheCursor) {
  FillTextMemoryWithPattern();
  std::vector<std::uint8_t> user(machine::TextMemory, machine::TextMemory + 8000);
  screen::PlaceCursor(17, 9);

  driver::SaveUserScreen();
  EXPECT_EQ(driver::screenSave.savedCursorColumn, 17);
  EXPECT_EQ(driver::screenSave.savedCursorRow, 9);
  EXPECT_EQ(std::memcmp(driver::screenSave.SavedScreen, user.data(), 8000), 0);

  // Overwriting all of text memory, past the saved part too, makes a restore that stops short or
  // runs on visible at bytes 7999 and 8000.
  std::memset(machine::TextMemory, 0xEE, machine::kTextMemoryBytes);
  driver::RestoreUserScreen();
  EXPECT_EQ(std::memcmp(machine::TextMemory, user.data(), 8000), 0);
  EXPECT_EQ(machine::TextMemory[7999], user[7999]);
  EXPECT_EQ(machine::TextMemory[8000], 0xEE);  // the 51st row is not the save's
}

TEST_F(ScreenSaveTest, WipeLeavesEachOfFiftyRowsStripedInItsLastTwoAttributes) {
  FillTextMemoryWithPattern();
  std::vector<std::uint8_t> before(machine::TextMemory,
                                   machine::TextMemory + machine::kTextMemoryBytes);

  driver::WipeScreenLeft();

  for (int r = 0; r < 50; ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r + 1);
    const std::uint8_t* row = machine::TextMemory + r * 160;
    // Cell c has its attribute at byte 2 * c + 1, so column 79 (c = 78) gives 157. Since c counts
    // from 0, an even c below is an odd column.
    const std::uint8_t oddColumns = before[r * 160 + 157];   // column 79's attribute
    const std::uint8_t evenColumns = before[r * 160 + 159];  // column 80's attribute
    for (int c = 0; c < 80; ++c) {
      ASSERT_EQ(row[2 * c], ' ') << "column " << c + 1;
      ASSERT_EQ(row[2 * c + 1], c % 2 == 0 ? oddColumns : evenColumns) << "column " << c + 1;
    }
  }
  // Beyond the 50 rows nothing moves.
  EXPECT_TRUE(std::equal(before.begin() + 8000, before.end(), machine::TextMemory + 8000));
}

TEST_F(ScreenSaveTest, TheUserScreenComesBackByteForByteAfterTheWipe) {
  FillTextMemoryWithPattern();
  std::vector<std::uint8_t> user(machine::TextMemory, machine::TextMemory + 8000);
  screen::PlaceCursor(80, 25);
  driver::HideCursor();
  driver::SaveUserScreen();
  driver::WipeScreenLeft();
  // Guards the final comparison: had the wipe changed nothing, a restore that did nothing would
  // pass as well.
  ASSERT_NE(std::memcmp(machine::TextMemory, user.data(), 8000), 0);

  screen::textOutput.currentAttribute = 7;
  screen::ClearScreen();
  // The position is put back from the saved column and row, so both must outlast the wipe and the
  // clear.
  screen::PlaceCursor(driver::screenSave.savedCursorColumn, driver::screenSave.savedCursorRow);
  driver::RestoreUserScreen();
  driver::ShowCursor();

  EXPECT_EQ(std::memcmp(machine::TextMemory, user.data(), 8000), 0);
  EXPECT_EQ(screen::CursorColumn(), 80);
  EXPECT_EQ(screen::CursorRow(), 25);
  EXPECT_FALSE(machine::CrtcCursorHidden());
}
