// The page's keys: each browser key name or character gives the BIOS pair the
// terminal host gives for the same key, and what the program cannot see stays
// with the browser.
#include "hosts/web/page_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using hosts::web::BrowserKeyKind;
using hosts::web::KeyFromBrowser;

struct Case {
  const char* key;
  bool ctrl, alt;
  std::optional<BrowserKeyKind> kind;  // nothing: the key is not the program's
  int character, scanCode;
};

TEST(BrowserKeys, Table) {
  const Case cases[] = {
      {"Enter", false, false, BrowserKeyKind::kKey, 13, 28},
      {"Escape", false, false, BrowserKeyKind::kKey, 27, 1},
      {"Tab", false, false, BrowserKeyKind::kKey, 9, 15},
      {"Backspace", false, false, BrowserKeyKind::kKey, 8, 14},
      {"ArrowUp", false, false, BrowserKeyKind::kKey, 0, 72},
      {"ArrowDown", false, false, BrowserKeyKind::kKey, 0, 80},
      {"ArrowLeft", false, false, BrowserKeyKind::kKey, 0, 75},
      {"ArrowRight", false, false, BrowserKeyKind::kKey, 0, 77},
      {"PageUp", false, false, BrowserKeyKind::kKey, 0, 73},
      {"PageDown", false, false, BrowserKeyKind::kKey, 0, 81},
      {"Home", false, false, BrowserKeyKind::kKey, 0, 71},
      {"End", false, false, BrowserKeyKind::kKey, 0, 79},
      {"Insert", false, false, BrowserKeyKind::kKey, 0, 82},
      {"Delete", false, false, BrowserKeyKind::kKey, 0, 83},
      {"F1", false, false, BrowserKeyKind::kKey, 0, 59},
      {"F9", false, false, BrowserKeyKind::kKey, 0, 67},
      {"F10", false, false, BrowserKeyKind::kKey, 0, 68},
      {"F11", false, false, BrowserKeyKind::kKey, 0, 133},
      {"F12", false, false, BrowserKeyKind::kKey, 0, 134},
      {" ", false, false, BrowserKeyKind::kKey, ' ', 0},
      {"a", false, false, BrowserKeyKind::kKey, 'a', 0},
      {"Q", false, false, BrowserKeyKind::kKey, 'Q', 0},
      {"~", false, false, BrowserKeyKind::kKey, '~', 0},
      // Above ASCII: the code page 437 byte of the glyph (é 0x82, £ 0x9C).
      {"\xc3\xa9", false, false, BrowserKeyKind::kKey, 0x82, 0},
      {"\xc2\xa3", false, false, BrowserKeyKind::kKey, 0x9C, 0},
      // The upper half of the code page from its first glyph (U+00C7) to its
      // last (U+00A0); its U+2302 (0x7F) and DEL are below it.
      {"\xc3\x87", false, false, BrowserKeyKind::kKey, 0x80, 0},
      {"\xc2\xa0", false, false, BrowserKeyKind::kKey, 0xFF, 0},
      {"\xe2\x8c\x82", false, false, std::nullopt, 0, 0},
      {"\x7f", false, false, std::nullopt, 0, 0},
      {"\x1f", false, false, std::nullopt, 0, 0},
      {"@", true, false, std::nullopt, 0, 0},
      {"[", true, false, std::nullopt, 0, 0},
      // Ctrl+letter as the BIOS gave it; Ctrl+C and Pause are Ctrl+Break.
      {"a", true, false, BrowserKeyKind::kKey, 1, 0},
      {"Z", true, false, BrowserKeyKind::kKey, 26, 0},
      {"c", true, false, BrowserKeyKind::kBreak, 0, 0},
      {"C", true, false, BrowserKeyKind::kBreak, 0, 0},
      {"Pause", false, false, BrowserKeyKind::kBreak, 0, 0},
      // The browser's own: modifiers alone, unknown names, Alt shortcuts,
      // characters code page 437 has no glyph for, broken UTF-8.
      {"Shift", false, false, std::nullopt, 0, 0},
      {"Control", true, false, std::nullopt, 0, 0},
      {"F13", false, false, std::nullopt, 0, 0},
      {"AudioVolumeUp", false, false, std::nullopt, 0, 0},
      {"f", false, true, std::nullopt, 0, 0},
      {"1", true, false, std::nullopt, 0, 0},
      {"\xe2\x82\xac", false, false, std::nullopt, 0, 0},  // €
      {"\xc3", false, false, std::nullopt, 0, 0},
      {"ab", false, false, std::nullopt, 0, 0},
      {"", false, false, std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("key \"") + c.key + "\" ctrl " + std::to_string(c.ctrl) + " alt " +
                 std::to_string(c.alt));
    const auto got = KeyFromBrowser(c.key, c.ctrl, c.alt);
    ASSERT_EQ(got.has_value(), c.kind.has_value());
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind);
    EXPECT_EQ(got->key.character, c.character);
    EXPECT_EQ(got->key.scanCode, c.scanCode);
  }
}

}  // namespace
