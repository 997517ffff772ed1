// The user's palette: the answers parsed, and the bytes that put it back.
#include "hosts/terminal/user_palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace user_palette_test {
namespace {

using hosts::terminal::PaletteAnswer;
using hosts::terminal::PaletteQuestions;
using hosts::terminal::PaletteRestore;
using hosts::terminal::ParsePaletteAnswer;
using hosts::terminal::TerminalRgb;
using hosts::terminal::UserPalette;

// A part of one to four hex digits is widened to 16 bits by repeating its digits: f gives ffff, cd
// gives cdcd, 800 gives 8008 and 001 gives 0010.
TEST(UserPalette, AnswersParsedIntoSixteenBitParts) {
  struct Case {
    const char* payload;
    bool parsed;
    int entry;
    TerminalRgb rgb;
  };
  const Case cases[] = {
      {"4;0;rgb:0000/0000/0000", true, 0, {0, 0, 0}},
      {"4;15;rgb:ffff/ffff/ffff", true, 15, {0xffff, 0xffff, 0xffff}},
      {"4;7;rgb:e5e5/e5e5/e5e5", true, 7, {0xe5e5, 0xe5e5, 0xe5e5}},
      {"4;1;rgb:cd/00/00", true, 1, {0xcdcd, 0, 0}},
      {"4;2;rgb:f/8/0", true, 2, {0xffff, 0x8888, 0}},
      {"4;3;rgb:fff/800/001", true, 3, {0xffff, 0x8008, 0x0010}},
      {"4;9;rgb:ABCD/Ef01/2345", true, 9, {0xabcd, 0xef01, 0x2345}},
      {"4;16;rgb:00/00/00", false, 0, {}},    // not one of the 16
      {"4;100;rgb:00/00/00", false, 0, {}},   // three digits
      {"4;;rgb:00/00/00", false, 0, {}},      // no entry
      {"4;1;rgb:00/00", false, 0, {}},        // two parts
      {"4;1;rgb:00/00/", false, 0, {}},       // an empty part
      {"4;1;rgb:00000/00/00", false, 0, {}},  // five digits
      {"4;1;rgb:0g/00/00", false, 0, {}},     // not hex
      {"4;1;rgb:00/00/00/00", false, 0, {}},  // four parts
      {"4;1;#ff0000", false, 0, {}},          // not the rgb: form
      {"4;1;?", false, 0, {}},                // our own question echoed
      {"11;rgb:00/00/00", false, 0, {}},      // another OSC
      {"", false, 0, {}},
  };
  for (const Case& c : cases) {
    const std::optional<PaletteAnswer> answer = ParsePaletteAnswer(c.payload);
    // Fatal on a mismatch, so the reads through answer below happen only for a case that was meant
    // to parse.
    ASSERT_EQ(answer.has_value(), c.parsed) << c.payload;
    if (!answer) continue;
    EXPECT_EQ(answer->entry, c.entry) << c.payload;
    EXPECT_TRUE(answer->rgb == c.rgb) << c.payload << ": " << answer->rgb.red << ","
                                      << answer->rgb.green << "," << answer->rgb.blue;
  }
}

// The sequences of a restore, each without its ESC ] and ST.
std::vector<std::string> Sequences(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Each sequence must start right where the last one ended, so stray bytes between two of them
    // fail here.
    EXPECT_EQ(bytes.compare(at, 2, "\x1b]"), 0) << at;
    const std::size_t end = bytes.find("\x1b\\", at);
    // The ASSERT macros return without a value and cannot be used in this function, hence a
    // recorded failure and a break.
    if (end == std::string::npos) {
      ADD_FAILURE() << "unterminated at " << at;
      break;
    }
    // Both the opening and the ST are two bytes. For entry 3's reset, ESC ]104;3 ESC \, the ST is
    // found at 7, so five bytes are taken from 2 and the next search starts at 9.
    out.push_back(bytes.substr(at + 2, end - at - 2));
    at = end + 2;
  }
  return out;
}

TEST(UserPalette, RestoreSetsEachAnswerAnewAndResetsTheRest) {
  UserPalette palette;
  // Black is an answer like any other: an entry counts by being present, not by its value.
  palette.entries[0] = TerminalRgb{0, 0, 0};
  palette.entries[7] = TerminalRgb{0xe5e5, 0xe5e5, 0xe5e5};
  // These parts show a loss of precision: cut to eight bits, 8008 would come back as 8080.
  palette.entries[15] = TerminalRgb{0xffff, 0x8008, 0x0010};
  EXPECT_EQ(palette.Answered(), 3);
  const std::vector<std::string> seqs = Sequences(PaletteRestore(palette));
  // Fatal, because the loop indexes seqs by entry number: sequence n must be the one for entry n.
  ASSERT_EQ(seqs.size(), 16u);  // one entry a sequence; no bare reset over the answers
  for (int n = 0; n < 16; ++n) {
    const std::string& seq = seqs[static_cast<std::size_t>(n)];
    if (palette.entries[static_cast<std::size_t>(n)]) {
      // What a restore sends has the form of a terminal's answer, so the parser can read it back
      // and all 16 bits of each part are compared.
      const std::optional<PaletteAnswer> back = ParsePaletteAnswer(seq);
      ASSERT_TRUE(back.has_value()) << seq;
      EXPECT_EQ(back->entry, n);
      EXPECT_TRUE(back->rgb == *palette.entries[static_cast<std::size_t>(n)]) << seq;
    } else {
      EXPECT_EQ(seq, "104;" + std::to_string(n));
    }
  }
}

TEST(UserPalette, OneAnswerIsNotResetByABareReset) {
  UserPalette palette;
  palette.entries[9] = TerminalRgb{0xffff, 0, 0};
  const std::vector<std::string> seqs = Sequences(PaletteRestore(palette));
  ASSERT_EQ(seqs.size(), 16u);
  // The exact text is pinned here: four lower-case hex digits a part, with zeros written out.
  EXPECT_EQ(seqs[9], "4;9;rgb:ffff/0000/0000");
}

TEST(UserPalette, NothingAnsweredResetsEachEntryThenAll) {
  const std::vector<std::string> seqs = Sequences(PaletteRestore(UserPalette{}));
  // Sixteen single resets and then the bare 104, which can go out here since there is no answered
  // entry for it to undo.
  ASSERT_EQ(seqs.size(), 17u);
  for (int n = 0; n < 16; ++n)
    EXPECT_EQ(seqs[static_cast<std::size_t>(n)], "104;" + std::to_string(n));
  EXPECT_EQ(seqs.back(), "104");
}

TEST(UserPalette, OneQuestionForEachOfTheSixteen) {
  const std::string q(PaletteQuestions());
  for (int n = 0; n < 16; ++n) {
    // The search takes in the whole question, from ESC to BEL, so that the one for entry 11 cannot
    // pass for entry 1's.
    EXPECT_NE(q.find("\x1b]4;" + std::to_string(n) + ";?\a"), std::string::npos) << n;
  }
  // A question for entry 16 would hold this text, and none of the sixteen wanted ones does.
  EXPECT_EQ(q.find("16;"), std::string::npos);
}

}  // namespace
}  // namespace user_palette_test
