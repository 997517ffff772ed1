// Outside bytes in our messages: what reaches the terminal as it is, and what
// is written out as \xNN.
#include "hosts/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Printable, ControlsAndStrayBytesAreWrittenOutLettersStay) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"keys.txt", "keys.txt"},
      {"\x1b]0;PWNED\a\x1b[2J", "\\x1b]0;PWNED\\x07\\x1b[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // C1 CSI as UTF-8: a terminal may act on it
      {"\x9b"
       "2J",
       "\\x9b2J"},  // and as a lone byte
      {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb5"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},    // U+00A0, the first kept past ASCII
      {"cut \xe2\x86", "cut \\xe2\\x86"},  // a sequence cut short
      {"\xff\xfe", "\\xff\\xfe"},
      {"back\\x1b", "back\\x5cx1b"},  // so every \x in a message is ours
  };
  for (const Case& c : cases) EXPECT_EQ(hosts::Printable(c.in), c.out) << c.out;
}

}  // namespace
