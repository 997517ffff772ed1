// The show a recording plays when given no key script, and what
// --print-keys prints: the program's own walk through its screens, as a key
// script (hosts/key_script.h) the headless machine plays.
#pragma once

#include <string>
#include <string_view>

#include "driver/options.h"

namespace driver {

// The keys that move the device menu's bar `down` items from the top and
// its rate `rateSteps` steps (to the right, or to the left when negative):
// "Down*3 Right*12".
std::string DeviceMenuKeys(int down, int rateSteps);

// At the device menu the keys `menuKeys` (the default: the default show's
// device, kDefaultShowDevice, at the menu's rate) and Enter, the title for 30
// seconds, each text file paged through, then Exit. `menuComment` says in the
// script what they choose.
std::string DefaultShowScript(
    std::string_view menuKeys = "Down",
    std::string_view menuComment = "the first device with sound (PC Squeaker) at the menu's rate");

// The default show with the device menu's choice of --device and --rate:
// the bar moved down to the item, the rate moved from the menu's own.
std::string ShowScript(const Options& options);

}  // namespace driver
