// TEMPORARY scaffold: replaced by the real implementation.
#include "music/device_menu.h"
DeviceChoice DeviceMenu() { return DeviceChoice{kNoSound, 10000, 0}; }
