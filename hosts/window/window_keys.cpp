/*
 * Translates SDL's two kinds of keyboard event into inputs for the window host. Key presses are
 * matched by scan code, with window commands and breaks tested before ordinary keys; typed text is
 * decoded from UTF-8 and mapped to code page 437. A key that types text is left out of the first
 * path so that it comes only through the second. Neither function keeps state between calls.
 */
#include "hosts/window/window_keys.h"

#include "machine/cp437.h"

namespace hosts::window {
namespace {

WindowInput Key(machine::KeyStroke key) {
  return WindowInput{WindowInput::Kind::kKey, key};
}

}  // namespace

// The order decides: Alt+Enter must be caught before plain Enter, and Ctrl+C before the
// Ctrl+letter rule, which would make it character 3.
std::optional<WindowInput> InputForKeyDown(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const SDL_Scancode s = key.scancode;
  if ((s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER) && alt) {
    return WindowInput{WindowInput::Kind::kToggleFullscreen};
  }
  if (s == SDL_SCANCODE_F11) return WindowInput{WindowInput::Kind::kToggleFullscreen};
  if ((ctrl && (s == SDL_SCANCODE_C || s == SDL_SCANCODE_PAUSE || s == SDL_SCANCODE_SCROLLLOCK)) ||
      s == SDL_SCANCODE_CANCEL) {
    return WindowInput{WindowInput::Kind::kBreak};
  }
  // Ctrl+A gives 1 and Ctrl+Z gives 26.
  if (ctrl && !alt && s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
    // No text input comes for Ctrl+letter: the control character, as the BIOS gave it.
    return Key({static_cast<std::uint8_t>(1 + s - SDL_SCANCODE_A), 0});
  }
  switch (s) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return Key(machine::kEnterKey);
    case SDL_SCANCODE_ESCAPE:
      return Key(machine::kEscKey);
    case SDL_SCANCODE_TAB:
      return Key(machine::kTabKey);
    case SDL_SCANCODE_BACKSPACE:
      return Key(machine::kBackspaceKey);
    case SDL_SCANCODE_UP:
      return Key(machine::ExtendedKey(machine::kScanUp));
    case SDL_SCANCODE_DOWN:
      return Key(machine::ExtendedKey(machine::kScanDown));
    case SDL_SCANCODE_LEFT:
      return Key(machine::ExtendedKey(machine::kScanLeft));
    case SDL_SCANCODE_RIGHT:
      return Key(machine::ExtendedKey(machine::kScanRight));
    case SDL_SCANCODE_HOME:
      return Key(machine::ExtendedKey(machine::kScanHome));
    case SDL_SCANCODE_END:
      return Key(machine::ExtendedKey(machine::kScanEnd));
    case SDL_SCANCODE_PAGEUP:
      return Key(machine::ExtendedKey(machine::kScanPageUp));
    case SDL_SCANCODE_PAGEDOWN:
      return Key(machine::ExtendedKey(machine::kScanPageDown));
    case SDL_SCANCODE_INSERT:
      return Key(machine::ExtendedKey(machine::kScanInsert));
    case SDL_SCANCODE_DELETE:
      return Key(machine::ExtendedKey(machine::kScanDelete));
    case SDL_SCANCODE_F12:
      return Key(machine::ExtendedKey(machine::kScanF12));
    default:
      break;
  }
  // SDL numbers F1 to F10 in a row, as the BIOS does, so the offset carries over: F5 is kScanF1 +
  // 4.
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) {
    return Key(
        machine::ExtendedKey(static_cast<std::uint8_t>(machine::kScanF1 + (s - SDL_SCANCODE_F1))));
  }
  return std::nullopt;
}

std::vector<WindowInput> InputForText(std::string_view utf8) {
  std::vector<WindowInput> keys;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // character.
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0) {
      ++i;  // a stray continuation byte
      continue;
    }
    if (i + extra >= utf8.size()) break;  // a character cut short
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. For C3 A9, 3 shifted by six plus 0x29 gives U+00E9.
    char32_t u = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) u = (u << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
    i += extra + 1;
    // Bytes below 0x80 are refused from the table, because a glyph such as the heart has byte 3
    // and would reach the program as a control character.
    if (u >= 0x20 && u < 0x7F) {
      keys.push_back(Key({static_cast<std::uint8_t>(u), 0}));
    } else if (const auto cp = machine::UnicodeToCp437(u); cp && *cp >= 0x80) {
      keys.push_back(Key({*cp, 0}));
    }
  }
  return keys;
}

}  // namespace hosts::window
