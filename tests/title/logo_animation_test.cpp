// The logo animation step on fixture frames: which frame a counter selects,
// where it lands, and that nothing of the previous frame is cleared.
#include "title/logo_animation.h"

#include <gtest/gtest.h>

#include "screen/cell_offset.h"
#include "tests/title/title_fixture.h"

namespace title_test {
namespace {

class LogoAnimationTest : public TitleTest {
 protected:
  void SetUp() override {
    TitleTest::SetUp();
    title::logoAnimation.frames = frames.images;
  }
  FixtureFrames frames;
};

TEST_F(LogoAnimationTest, CounterModThirtyPlusOneSelectsTheFrame) {
  struct Case {
    std::uint32_t counter;
    int frame;
  };
  const Case cases[] = {{0, 1},  {1, 2},   {28, 29}, {29, 30},          {30, 1},
                        {31, 2}, {59, 30}, {60, 1},  {4294967279u, 30}, {4294967295u, 16}};
  for (const Case& c : cases) {
    title::LogoAnimationStep(c.counter, 11);
    EXPECT_EQ(ScreenCell(11, 1), (Cell{static_cast<std::uint8_t>(0x40 + c.frame), 0x0F}))
        << "counter " << c.counter;
  }
}

TEST_F(LogoAnimationTest, FrameOneAfterFrameThirtyLeavesTheRestStanding) {
  for (std::int16_t row : {std::int16_t{11}, std::int16_t{2}}) {
    SCOPED_TRACE(row);
    FillWithSentinel();
    title::LogoAnimationStep(29, row);
    title::LogoAnimationStep(30, row);
    for (std::size_t i = 0; i < machine::kTextMemoryBytes; ++i) {
      const int r = static_cast<int>(i / machine::kRowBytes) + 1;
      const bool frameOneCell =
          i == screen::CellOffset(row, 1) || i == screen::CellOffset(row, 1) + 1;
      if (r == row + 11 || frameOneCell) continue;
      ASSERT_EQ(machine::TextMemory[i], SentinelAt(i)) << "offset " << i;
    }
    EXPECT_EQ(ScreenCell(row, 1), (Cell{0x41, 0x0F}));
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(ScreenCell(row + 11, c), (Cell{'=', 0x07})) << c;
  }
}

// The title loop's order: the scroller raises the counter before the
// animation reads it, so pass n draws frame (n mod 30) + 1.
TEST_F(LogoAnimationTest, TitlePassesDrawFrameTwoFirstAndFrameOneEveryThirtieth) {
  OpenTitle();
  for (int pass = 1; pass <= 65; ++pass) {
    driver::DrawTitleFrame();
    EXPECT_EQ(ScreenCell(11, 1).character, 0x40 + pass % 30 + 1) << "pass " << pass;
  }
}

}  // namespace
}  // namespace title_test
