/*
 * Tries the key against fixed groups in turn: the break names, the table of names, F1 to F10, and
 * last a single typed character decoded from UTF-8. Ctrl and Alt count only in that last group, so
 * a named key gives the same stroke whatever is held with it. An empty result tells the caller to
 * leave the key to the browser.
 */
#include "hosts/web/browser_keys.h"

#include <array>

#include "machine/cp437.h"
#include "machine/keyboard.h"

namespace hosts::web {
namespace {

struct NamedKey {
  std::string_view name;
  machine::KeyStroke key;
};

// The named keys, with the pairs the terminal's key decoder gives for them.
constexpr std::array kNamedKeys = {
    NamedKey{"Enter", {13, machine::kScanEnter}},
    NamedKey{"Escape", {27, machine::kScanEsc}},
    NamedKey{"Tab", {9, machine::kScanTab}},
    NamedKey{"Backspace", {8, machine::kScanBackspace}},
    NamedKey{"ArrowUp", {0, machine::kScanUp}},
    NamedKey{"ArrowDown", {0, machine::kScanDown}},
    NamedKey{"ArrowLeft", {0, machine::kScanLeft}},
    NamedKey{"ArrowRight", {0, machine::kScanRight}},
    NamedKey{"PageUp", {0, machine::kScanPageUp}},
    NamedKey{"PageDown", {0, machine::kScanPageDown}},
    NamedKey{"Home", {0, machine::kScanHome}},
    NamedKey{"End", {0, machine::kScanEnd}},
    NamedKey{"Insert", {0, machine::kScanInsert}},
    NamedKey{"Delete", {0, machine::kScanDelete}},
    NamedKey{"F11", {0, machine::kScanF11}},
    NamedKey{"F12", {0, machine::kScanF12}},
};

// One code point from UTF-8 that holds exactly one; nothing otherwise.
std::optional<char32_t> SingleCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<std::uint8_t>(text[0]);
  int length = 0;
  char32_t point = 0;
  if (lead < 0x80) {
    length = 1;
    point = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // 0xC0 and 0xC1 are not taken as leads: they could only begin overlong forms of ASCII.
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // Also turns away key names that got this far: "Shift" starts with a one-byte lead but is five
  // bytes long.
  if (static_cast<int>(text.size()) != length) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each further byte adds six bits: for C3 A9 the lead leaves 3, and 3 << 6 | 0x29 is 0xE9.
    point = (point << 6) | (next & 0x3F);
  }
  return point;
}

}  // namespace

std::optional<BrowserKey> KeyFromBrowser(std::string_view key, bool ctrl, bool alt) {
  if (key == "Pause" || key == "Cancel") return BrowserKey{BrowserKeyKind::kBreak, {}};
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == key) return BrowserKey{BrowserKeyKind::kKey, named.key};
  }
  // The size test keeps "F10" and a typed "F" out. The sum relies on the scan codes of F1 to F9
  // being consecutive: "F5" gives kScanF1 + 4.
  if (key.size() == 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
    return BrowserKey{BrowserKeyKind::kKey,
                      {0, static_cast<std::uint8_t>(machine::kScanF1 + key[1] - '1')}};
  }
  if (key == "F10") return BrowserKey{BrowserKeyKind::kKey, {0, machine::kScanF10}};

  const std::optional<char32_t> point = SingleCodePoint(key);
  if (!point) return std::nullopt;  // a name the program has no key for
  if (alt) return std::nullopt;     // the browser's own shortcuts
  if (ctrl) {
    // Ctrl+letter as the BIOS gave it (1-26); Ctrl+C is Ctrl+Break.
    char32_t letter = *point | 0x20;
    // Bit 0x20 folds capitals onto small letters, so with Shift or Caps Lock "A" (0x41) becomes
    // 0x61 and still gives 1.
    if (letter < 'a' || letter > 'z') return std::nullopt;
    if (letter == 'c') return BrowserKey{BrowserKeyKind::kBreak, {}};
    return BrowserKey{BrowserKeyKind::kKey, {static_cast<std::uint8_t>(letter - 'a' + 1), 0}};
  }
  if (*point >= 0x20 && *point < 0x7F) {
    return BrowserKey{BrowserKeyKind::kKey, {static_cast<std::uint8_t>(*point), 0}};
  }
  // Above ASCII: the glyph's code page 437 byte, when it has one.
  const std::optional<std::uint8_t> cp = machine::UnicodeToCp437(*point);
  // A glyph whose byte is below 0x80 is refused, as it could pass for a control code or an ASCII
  // key.
  if (cp && *cp >= 0x80) return BrowserKey{BrowserKeyKind::kKey, {*cp, 0}};
  return std::nullopt;
}

}  // namespace hosts::web
