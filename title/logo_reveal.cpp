// The title screen's opening: two frame bars that build themselves from both
// ends of their row and brighten from the middle out, then the logo in two
// stages. The bar row is animated in place and copied onto the mirror row
// below the scroller before every pause, so both rows always show the same.
#include "title/logo_reveal.h"

#include "machine/text_memory.h"
#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/text_screen.h"

namespace title {

namespace {

constexpr std::uint8_t kDash = 0xC4;
constexpr std::uint8_t kDarkGrey = 8;
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kWhite = 15;
constexpr int kSteps = 77;
constexpr std::uint32_t kStepPauseMs = 15;
constexpr std::uint32_t kStagePauseMs = 50;

void WriteDash(std::uint8_t attribute) {
  screen::textOutput.currentAttribute = attribute;
  screen::WriteChar(kDash);
  screen::CheckIo();
}

}  // namespace

void RevealFrameBars(std::int16_t scrollerFirstRow) {
  const int barRow = scrollerFirstRow - 1;
  std::uint8_t* bar =
      screen::TextScreen + static_cast<std::size_t>(scrollerFirstRow - 2) * machine::kRowBytes;
  std::uint8_t* mirror =
      screen::TextScreen + static_cast<std::size_t>(scrollerFirstRow + 4) * machine::kRowBytes;

  screen::PlaceCursor(1, barRow);
  WriteDash(kDarkGrey);
  WriteDash(kLightGrey);
  WriteDash(kWhite);
  screen::PlaceCursor(78, barRow);
  WriteDash(kWhite);
  WriteDash(kLightGrey);
  WriteDash(kDarkGrey);  // leaves the cursor at column 1 of the scroller's first row

  // Each step pushes the left group of three cells one cell right and the right
  // group one cell left; the cell each group leaves behind keeps its copy, which
  // lays the trail. Once the groups have met the right move takes up what the
  // left move has just written, which is what spreads the white from the middle.
  for (int i = 0; i < kSteps; ++i) {
    screen::MoveBytes(bar, mirror, machine::kRowBytes);
    screen::WaitMilliseconds(kStepPauseMs);
    screen::MoveBytes(bar + 2 * i, bar + 2 * i + 2, 6);
    screen::MoveBytes(bar + 2 * (77 - i), bar + 2 * (76 - i), 6);
  }
  screen::MoveBytes(bar, mirror, machine::kRowBytes);
  screen::WaitMilliseconds(kStepPauseMs);

  screen::PlaceCursor(2, barRow);
  WriteDash(kLightGrey);
  screen::PlaceCursor(80, barRow);
  WriteDash(kDarkGrey);
  screen::MoveBytes(bar, mirror, machine::kRowBytes);
}

void DrawLogoStages(std::int16_t logoFirstRow) {
  const std::size_t offset = static_cast<std::size_t>(logoFirstRow - 1) * machine::kRowBytes;
  screen::DrawCrunchedImage(screen::LogoStage1Image, screen::TextScreen, offset);
  screen::WaitMilliseconds(kStagePauseMs);
  screen::DrawCrunchedImage(screen::LogoStage2Image, screen::TextScreen, offset);
  screen::WaitMilliseconds(kStagePauseMs);
}

}  // namespace title
