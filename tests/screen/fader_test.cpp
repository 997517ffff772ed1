// The palette fader on the emulated DAC: the truncating scale, the two end
// levels, what a fade leaves behind, its pauses, and the entries it must not touch.
#include "screen/fader.h"

#include <vector>

#include "tests/support/screens_fixture.h"

namespace {

using machine::DacEntry;
using machine::DacRgb;
using screens_test::ScreenTest;
using FaderTest = ScreenTest;

// Entry i gets components that differ from each other and from other entries.
DacRgb Distinct(int i) {
  return DacRgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(63 - i),
                static_cast<std::uint8_t>((i * 5 + 11) % 64)};
}

void LoadDistinctPalette() {
  for (int i = 0; i < 64; ++i) machine::SetDacEntry(i, Distinct(i));
}

bool Entries0To63Are(auto expected) {
  for (int i = 0; i < 64; ++i)
    if (!(DacEntry(i) == expected(i))) return false;
  return true;
}

DacRgb Black(int) {
  return DacRgb{};
}

}  // namespace

TEST_F(FaderTest, EntryAccessGoesRedGreenBlueThroughThePorts) {
  screen::WriteDacEntry(9, 1, 2, 3);
  EXPECT_EQ(DacEntry(9), (DacRgb{1, 2, 3}));
  std::uint8_t r = 0, g = 0, b = 0;
  screen::ReadDacEntry(9, r, g, b);
  EXPECT_EQ((DacRgb{r, g, b}), (DacRgb{1, 2, 3}));
}

TEST_F(FaderTest, LevelsTruncateTheProductOverSixtyThree) {
  struct Case {
    std::uint8_t component, level, expected;
  };
  const Case cases[] = {{63, 32, 32}, {40, 10, 6}, {1, 62, 0}, {63, 1, 1},
                        {62, 63, 62}, {63, 0, 0},  {0, 63, 0}, {32, 31, 15}};
  for (const Case& c : cases) {
    // The component goes in as green, the other two around it must stay apart.
    machine::SetDacEntry(20, DacRgb{63, c.component, 0});
    screen::SavePalette();
    screen::SetPaletteLevel(c.level);
    EXPECT_EQ(DacEntry(20), (DacRgb{static_cast<std::uint8_t>(63 * c.level / 63), c.expected, 0}))
        << int{c.component} << " at level " << int{c.level};
  }
}

TEST_F(FaderTest, LevelSixtyThreeIsTheSavedPaletteAndLevelZeroIsBlack) {
  LoadDistinctPalette();
  screen::SavePalette();
  screen::SetPaletteLevel(0);
  EXPECT_TRUE(Entries0To63Are(Black));
  screen::SetPaletteLevel(63);
  EXPECT_TRUE(Entries0To63Are(Distinct));
}

TEST_F(FaderTest, BeforeTheSaveEveryLevelIsBlack) {
  LoadDistinctPalette();
  screen::SetPaletteLevel(63);
  EXPECT_TRUE(Entries0To63Are(Black));
}

TEST_F(FaderTest, FadesEndAtBlackOrAtTheSavedColoursAndSpareEntriesAbove63) {
  LoadDistinctPalette();
  for (int i = 64; i < 256; ++i) machine::SetDacEntry(i, DacRgb{7, 8, 9});
  screen::SavePalette();
  LoadDistinctPalette();  // the save is taken once: later DAC changes do not count
  machine::SetDacEntry(0, DacRgb{1, 1, 1});

  screen::FadeOut(0);
  EXPECT_TRUE(Entries0To63Are(Black));
  screen::FadeIn(0);
  EXPECT_TRUE(Entries0To63Are(Distinct));
  for (int i = 64; i < 256; ++i) ASSERT_EQ(DacEntry(i), (DacRgb{7, 8, 9})) << "entry " << i;
}

TEST_F(FaderTest, AFadeWithoutDelayStillSendsAll64LevelsAndNeverYields) {
  LoadDistinctPalette();
  screen::SavePalette();
  const std::uint32_t before = machine::DacGeneration();
  screen::FadeOut(0);
  EXPECT_EQ(machine::DacGeneration() - before, 64u * 64u);
  EXPECT_EQ(host.yields(), 0u);
  EXPECT_EQ(host.NowMicros(), 0u);
}

TEST_F(FaderTest, EveryLevelIsFollowedByItsPause) {
  machine::SetDacEntry(15, DacRgb{63, 63, 63});
  screen::SavePalette();
  screen::SetPaletteLevel(0);  // already black: the fade-out still starts at full strength
  std::vector<int> levelsSeen;
  host.onYield = [&](hosts::HeadlessHost&) { levelsSeen.push_back(DacEntry(15).red); };

  screen::FadeOut(5);
  ASSERT_EQ(levelsSeen.size(), 64u);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(levelsSeen[k], 63 - k);
  EXPECT_EQ(host.waitedMicros(), 64u * 5000u);

  levelsSeen.clear();
  screen::FadeIn(2);
  ASSERT_EQ(levelsSeen.size(), 64u);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(levelsSeen[k], k);
  EXPECT_EQ(host.waitedMicros(), 64u * 5000u + 64u * 2000u);
}
