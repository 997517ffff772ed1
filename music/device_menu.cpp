// The sound device and mixing rate menu: one item per device of the device
// table on rows 8-13, the rate readout in the box below them, Up/Down to move
// the bar, Left/Right to change the rate, Enter to choose.
#include "music/device_menu.h"

#include <iterator>

#include "machine/keyboard.h"
#include "music/module_player.h"
#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/fader.h"
#include "screen/menu_bar.h"
#include "screen/text_screen.h"

namespace music {

namespace {

constexpr std::uint16_t kFirstRow = kSoundDevices[0].row;
constexpr std::uint16_t kLastRow = kSoundDevices[std::size(kSoundDevices) - 1].row;

// The picture leaves the catalogue's rows for the items, and the bar walks
// them one by one: the table's devices must fill exactly those rows, in order.
constexpr bool DevicesFillTheItemRows() {
  int row = screen::kDeviceMenuRows.first;
  for (const SoundDevice& device : kSoundDevices)
    if (device.row != row++) return false;
  return row == screen::kDeviceMenuRows.last + 1;
}
static_assert(DevicesFillTheItemRows(),
              "the device table's rows are not the device menu picture's item rows");

using machine::kEnter;

void WriteItem(std::uint16_t row, std::uint8_t attribute) {
  screen::WriteMenuItem(screen::DeviceMenuItems[row], row, attribute);
}

// Always five characters: below 10,000 the four digits get a leading space.
void WriteRateReadout(std::uint16_t rate) {
  screen::PlaceCursor(screen::kDeviceMenuRateColumn, screen::kDeviceMenuRateRow);
  if (rate < 10000) screen::WriteChar(' ');
  screen::WriteNumber(rate);
  screen::EndLine();
  screen::CheckIo();
}

}  // namespace

DeviceMenuState DeviceMenuKey(DeviceMenuState state, std::uint8_t key, std::uint8_t scanCode) {
  if (key != 0) {
    if (key == kEnter) state.finished = true;
    return state;
  }
  state.row = screen::MoveMenuBar(state.row, scanCode, kFirstRow, kLastRow);
  switch (scanCode) {
    case machine::kScanLeft:
      if (state.mixingRate > kMinMixingRate) state.mixingRate -= kMixingRateStep;
      break;
    case machine::kScanRight:
      if (state.mixingRate < kMaxMixingRate) state.mixingRate += kMixingRateStep;
      break;
    case kEnter:  // a 0 followed by 13 chooses like a plain Enter
      state.finished = true;
      break;
    default:
      break;
  }
  return state;
}

DeviceChoice DeviceChoiceForRow(std::uint16_t row, std::uint16_t mixingRate) {
  DeviceChoice choice;
  choice.mixingRate = mixingRate;
  choice.deviceCode = kNoSound;
  if (const SoundDevice* device = SoundDeviceOnRow(row)) {
    choice.deviceCode = device->code;
    choice.sbPro = device->sbPro ? 1 : 0;
  }
  return choice;
}

DeviceChoice DeviceMenu() {
  screen::ClearScreen();
  screen::FadeOut(0);
  DeviceMenuState state{kFirstRow, kStartMixingRate, false};
  std::uint16_t previousRow = kFirstRow + 1;
  screen::DrawCrunchedImage(screen::DeviceMenuImage, screen::TextScreen, 0);
  screen::FadeIn(0);
  while (!state.finished) {
    WriteItem(previousRow, screen::kMenuItemAttribute);
    WriteRateReadout(state.mixingRate);
    WriteItem(state.row, screen::kMenuBarAttribute);
    const screen::MenuKey pressed = screen::WaitForMenuKey();
    previousRow = state.row;
    state = DeviceMenuKey(state, pressed.key, pressed.scanCode);
  }
  return DeviceChoiceForRow(state.row, state.mixingRate);
}

}  // namespace music
