/*
 * Turns the key text a browser reports, with its Ctrl and Alt states, into a key for the program,
 * a break, or nothing. KeyFromBrowser tries the break keys, the named-key table and the function
 * keys first, and then a text of one character, decoded by SingleCodePoint. Ctrl and Alt count
 * only in that last step, so a named key gives the same result with either held.
 */
#include "hosts/web/page_keys.h"

#include <array>

#include "hosts/named_keys.h"
#include "machine/cp437.h"
#include "machine/keyboard.h"

namespace hosts::web {
namespace {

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
  // Also tells key names from characters: "Shift" starts with a one-byte lead but is five bytes
  // long, so it yields nothing.
  if (static_cast<int>(text.size()) != length) return std::nullopt;
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // For C3 A9 the lead leaves 3, and 3 << 6 | 0x29 gives E9, which is é.
    point = (point << 6) | (next & 0x3F);
  }
  return point;
}

}  // namespace

std::optional<BrowserKey> KeyFromBrowser(std::string_view key, bool ctrl, bool alt) {
  if (key == "Pause" || key == "Cancel") return BrowserKey{BrowserKeyKind::kBreak, {}};
  for (const NamedKey& named : kNamedKeys) {
    if (!named.browserName.empty() && named.browserName == key)
      return BrowserKey{BrowserKeyKind::kKey, named.key};
  }
  // Relies on the scan codes of F1 to F9 being consecutive: "F3" gives kScanF1 + 2.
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
    // Tested after the case bit is set, so G and g both give 7.
    if (letter < 'a' || letter > 'z') return std::nullopt;
    if (letter == 'c') return BrowserKey{BrowserKeyKind::kBreak, {}};
    return BrowserKey{BrowserKeyKind::kKey, {static_cast<std::uint8_t>(letter - 'a' + 1), 0}};
  }
  if (*point >= 0x20 && *point < 0x7F) {
    return BrowserKey{BrowserKeyKind::kKey, {static_cast<std::uint8_t>(*point), 0}};
  }
  // Above ASCII: the glyph's code page 437 byte, when it has one.
  const std::optional<std::uint8_t> cp = machine::UnicodeToCp437(*point);
  // A byte below 0x80 would pass for an ASCII or control key, so it is refused.
  if (cp && *cp >= 0x80) return BrowserKey{BrowserKeyKind::kKey, {*cp, 0}};
  return std::nullopt;
}

}  // namespace hosts::web
