// The keys that have a name, each once with the pair the BIOS gave for it:
// key scripts name them (`name`), and so do the page's keydown events
// (`browserName`, a KeyboardEvent.key value; empty where the browser types
// the key as text). F1-F10 are named by their number as well, from kScanF1.
#pragma once

#include <string_view>

#include "machine/keyboard.h"

namespace hosts {

struct NamedKey {
  std::string_view name;
  std::string_view browserName;
  machine::KeyStroke key;
};

inline constexpr NamedKey kNamedKeys[] = {
    {"Enter", "Enter", machine::kEnterKey},
    {"Esc", "Escape", machine::kEscKey},
    {"Space", "", {' ', machine::kScanSpace}},
    {"Tab", "Tab", machine::kTabKey},
    {"Backspace", "Backspace", machine::kBackspaceKey},
    {"Up", "ArrowUp", machine::ExtendedKey(machine::kScanUp)},
    {"Down", "ArrowDown", machine::ExtendedKey(machine::kScanDown)},
    {"Left", "ArrowLeft", machine::ExtendedKey(machine::kScanLeft)},
    {"Right", "ArrowRight", machine::ExtendedKey(machine::kScanRight)},
    {"PageUp", "PageUp", machine::ExtendedKey(machine::kScanPageUp)},
    {"PageDown", "PageDown", machine::ExtendedKey(machine::kScanPageDown)},
    {"Home", "Home", machine::ExtendedKey(machine::kScanHome)},
    {"End", "End", machine::ExtendedKey(machine::kScanEnd)},
    {"Insert", "Insert", machine::ExtendedKey(machine::kScanInsert)},
    {"Delete", "Delete", machine::ExtendedKey(machine::kScanDelete)},
    {"F11", "F11", machine::ExtendedKey(machine::kScanF11)},
    {"F12", "F12", machine::ExtendedKey(machine::kScanF12)},
};

}  // namespace hosts
