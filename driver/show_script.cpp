/*
 * Builds the show as key-script text: ShowScript turns the chosen device item and mixing rate into
 * moves from the menu's starting position, DeviceMenuKeys spells those moves as key names, and
 * DefaultShowScript puts them before the Enter that leaves the menu, then appends the fixed walk
 * through the title, text files and Exit.
 */
#include "driver/show_script.h"

#include "music/device_table.h"

namespace driver {

std::string DeviceMenuKeys(int down, int rateSteps) {
  const auto repeated = [](const char* key, int count) -> std::string {
    // No moves give no key at all rather than a zero count; a single move is the bare name.
    if (count <= 0) return "";
    return count == 1 ? key : key + ("*" + std::to_string(count));
  };
  std::string keys = repeated("Down", down);
  const std::string rate =
      rateSteps >= 0 ? repeated("Right", rateSteps) : repeated("Left", -rateSteps);
  // (3, -2) gives "Down*3 Left*2"; (0, 0) gives an empty string, and the script's line is then a
  // plain "key Enter".
  if (!keys.empty() && !rate.empty()) keys += ' ';
  return keys + rate;
}

std::string DefaultShowScript(std::string_view menuKeys, std::string_view menuComment) {
  std::string script = "# The device menu: ";
  script.append(menuComment);
  script += ".\nkey ";
  if (!menuKeys.empty()) script.append(menuKeys).append(" ");
  script += R"(Enter
# The title show for half a minute.
wait 30s
key Space
# Each text file paged through (the menu's bar starts on the first file
# every time), then Exit.
)";
  // Each file: the bar moved down to it from the first, the pages turned.
  constexpr struct { int down, pages; } kFiles[] = {{0, 4}, {1, 2}, {2, 2}};
  for (const auto& file : kFiles) {
    script += "wait 1s\n";
    for (int i = 0; i < file.down; ++i) script += "key Down\nwait 500ms\n";
    script += "key Enter\n";
    for (int i = 0; i < file.pages; ++i) script += "wait 2s\nkey PageDown\n";
    script += "wait 2s\nkey Esc\n";
  }
  // Up from the first file wraps round to Exit.
  return script + "wait 1s\nkey Up\nwait 500ms\nkey Enter\n";
}

std::string ShowScript(const Options& options) {
  if (options.deviceItem < 0 && options.mixingRate == 0) return DefaultShowScript();
  const int item = options.deviceItem >= 0 ? options.deviceItem : kDefaultShowDevice;
  const int rate = options.mixingRate != 0 ? options.mixingRate : music::kStartMixingRate;
  // Signed: a rate below the start makes the steps negative, which DeviceMenuKeys writes as Left.
  const int steps = (rate - music::kStartMixingRate) / music::kMixingRateStep;
  const std::string comment =
      std::string(music::kSoundDevices[item].name) + " at " + std::to_string(rate) + " Hz";
  return DefaultShowScript(DeviceMenuKeys(item, steps), comment);
}

}  // namespace driver
