// SDL's keyboard events as the BIOS keys the terminal host gives: the same
// (character, scan code) pairs for the same keys.
//
// Keys that type text arrive as text input (the character, scan code 0, as the
// terminal delivers them); the others by scan code: Enter (13, 28), Esc
// (27, 1), Tab (9, 15), Backspace (8, 14), and the extended keys (character 0:
// arrows, Home/End, Page Up/Down, Insert/Delete, F1-F12). Ctrl+letter gives
// the control character 1-26 as the BIOS did. Ctrl+C and Ctrl+Break are the
// break; Alt+Enter and F11 switch between window and full screen.
#pragma once

#include <SDL.h>

#include <optional>
#include <string_view>
#include <vector>

#include "machine/keyboard.h"

namespace hosts::window {

struct WindowInput {
  enum class Kind { kKey, kBreak, kToggleFullscreen };
  Kind kind = Kind::kKey;
  machine::KeyStroke key = {};
  bool operator==(const WindowInput& other) const {
    return kind == other.kind && key.character == other.key.character &&
           key.scanCode == other.key.scanCode;
  }
};

// A key press (SDL_KEYDOWN, repeats included); nothing for keys that type
// text (they come as text input) and keys the program has no use for.
std::optional<WindowInput> InputForKeyDown(const SDL_Keysym& key);
// Text typed (SDL_TEXTINPUT, UTF-8): one key per character that code page
// 437 has, above the control characters.
std::vector<WindowInput> InputForText(std::string_view utf8);

}  // namespace hosts::window
