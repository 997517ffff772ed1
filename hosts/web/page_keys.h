// Turns a page's keyboard events into BIOS key strokes.
//
// Pure, so it is tested natively: a browser's KeyboardEvent.key value (the
// key's name, or the character it types) with the Ctrl and Alt states goes in,
// the (character, scan code) pair the terminal host gives for the same key
// comes out. Keys the program cannot see (Shift alone, media keys, ...) give
// nothing and stay with the browser.
#pragma once

#include <optional>
#include <string_view>

#include "machine/keyboard.h"

namespace hosts::web {

enum class BrowserKeyKind {
  kKey,    // a key stroke for the BIOS queue
  kBreak,  // Ctrl+C or Ctrl+Break (Pause): Ctrl+Break
};

struct BrowserKey {
  BrowserKeyKind kind = BrowserKeyKind::kKey;
  machine::KeyStroke key = {};
};

std::optional<BrowserKey> KeyFromBrowser(std::string_view key, bool ctrl, bool alt);

}  // namespace hosts::web
