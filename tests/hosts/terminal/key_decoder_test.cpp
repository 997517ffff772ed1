// The key decoder turns terminal bytes into BIOS keys, whole sequences or nothing.
#include "hosts/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace machine;
using namespace hosts::terminal;

namespace {

// Scan defaults to 0 and is compared too, so K('a') demands a key with character 97 and scan code
// 0, not just the right letter.
InputEvent K(std::uint8_t character, std::uint8_t scan = 0) {
  return InputEvent{InputKind::kKey, KeyStroke{character, scan}};
}
// An extended key has character 0 and is told apart by its scan code alone: X(72) reads as
// key(0,72).
InputEvent X(std::uint8_t scan) {
  return K(0, scan);
}
const InputEvent kEscKey = K(27, kScanEsc);
const InputEvent kEnterKey = K(13, kScanEnter);
const InputEvent kBreakEvent{InputKind::kBreak};
const InputEvent kDa1{InputKind::kPrimaryAttributes};
// Only the first two numbers of the answer are expected back. The answer with 41;379;0 is wanted
// as Da2(41, 379), and its third number has no place in the event.
InputEvent Da2(int type, int version) {
  InputEvent e{InputKind::kSecondaryAttributes};
  e.type = type;
  e.version = version;
  return e;
}
// The palette entry travels in type, the field other kinds use for their own number, so type means
// nothing without kind. Channels are 16 bits wide and shorter ones are expected scaled up: both ff
// and f become 0xffff.
InputEvent Colour(int entry, std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  InputEvent e{InputKind::kPaletteColour};
  e.type = entry;
  e.rgb = {r, g, b};
  return e;
}
// The event must hold its own copy of the text: one table row passes the c_str() of a temporary
// string that is gone before the rows are run.
InputEvent Name(const char* name) {
  InputEvent e{InputKind::kTerminalName};
  e.name = name;
  return e;
}

// Turns a list into text so that two lists can be compared as strings and a failure prints both
// readably. Only the fields written here take part in the comparison, in the order the events
// came. An empty list gives an empty string.
std::string Describe(const std::vector<InputEvent>& events) {
  std::string s;
  for (const InputEvent& e : events) {
    // There is no default: a kind without a case adds nothing to the text, so a stray event of
    // that kind would go unnoticed. Give a new InputKind its own case here.
    switch (e.kind) {
      case InputKind::kKey:
        // to_string prints the character as a number, which keeps control characters visible:
        // Enter shows 13 rather than a line break.
        s += "key(" + std::to_string(e.key.character) + "," + std::to_string(e.key.scanCode) + ") ";
        break;
      case InputKind::kBreak:
        s += "break ";
        break;
      case InputKind::kSuspend:
        s += "suspend ";
        break;
      case InputKind::kCursorReport:
        s += "cpr(" + std::to_string(e.row) + "," + std::to_string(e.column) + ") ";
        break;
      case InputKind::kTerminalName:
        s += "name(" + e.name + ") ";
        break;
      case InputKind::kSecondaryAttributes:
        s += "da2(" + std::to_string(e.type) + "," + std::to_string(e.version) + ") ";
        break;
      case InputKind::kPrimaryAttributes:
        s += "da1 ";
        break;
      case InputKind::kPaletteColour:
        // Channels come out in decimal, so Colour(1, 0xcdcd, 0, 0) reads colour(1,52685,0,0) in a
        // failure message.
        s += "colour(" + std::to_string(e.type) + "," + std::to_string(e.rgb.red) + "," +
             std::to_string(e.rgb.green) + "," + std::to_string(e.rgb.blue) + ") ";
        break;
      case InputKind::kDrawsSixel:
        s += "sixel ";
        break;
      case InputKind::kColourRegisters:
        // The count of registers is carried in type: the answer ?1;0;256S is expected as
        // registers(256).
        s += "registers(" + std::to_string(e.type) + ") ";
        break;
      case InputKind::kTextAreaPixels:
        // For the two pixel reports, row takes the first size in the answer and column the second,
        // so 4;476;880t reads area(476,880).
        s += "area(" + std::to_string(e.row) + "," + std::to_string(e.column) + ") ";
        break;
      case InputKind::kCellPixels:
        s += "cell(" + std::to_string(e.row) + "," + std::to_string(e.column) + ") ";
        break;
      case InputKind::kKittyGraphics:
        s += "kitty ";
        break;
    }
  }
  return s;
}

struct Piece {
  std::string bytes;
  // The default lets a row that does not care about time give its bytes alone.
  std::uint64_t atMicros = 0;
};

// Feeds the pieces at their times, then lets everything pending settle.
std::vector<InputEvent> Decode(const std::vector<Piece>& pieces) {
  // A new decoder for each call, so a sequence left unfinished by one case cannot swallow the
  // start of the next.
  KeyDecoder decoder;
  std::vector<InputEvent> out;
  std::uint64_t last = 0;
  for (const Piece& piece : pieces) {
    // No Expire is called between pieces, so a late piece makes Feed itself settle what was
    // waiting. With ESC at 0 and "[A" at 60 ms, Feed must give Esc first and then read the two
    // bytes as plain keys.
    decoder.Feed(piece.bytes, piece.atMicros, out);
    last = piece.atMicros;
  }
  // The timeout is counted from the last piece and its exact end already counts as expired, so
  // this is the earliest time at which a trailing lone ESC becomes a key.
  decoder.Expire(last + kEscapeTimeoutMicros, out);
  return out;
}

struct Case {
  const char* name;
  std::vector<Piece> pieces;
  std::vector<InputEvent> want;
};

TEST(KeyDecoder, TableOfByteStringsToKeys) {
  // The timed rows bracket kEscapeTimeoutMicros: a gap of 40 ms must still wait and one of 60 ms
  // must not. The row with bytes at 0, 40 and 80 ms also shows that the wait starts afresh with
  // new bytes, as ESC and A are 80 ms apart and still make one key.
  const std::uint64_t ms = 1000;
  // Many rows end in an ordinary letter, which must come out as a key: it shows that the decoder
  // stopped dropping at the right byte and is ready for input again. A hex escape in a literal
  // takes all the hex digits that follow it, so a letter from a to f after one needs a split
  // literal, as in the last row, where "\xc3" and "a" would otherwise run together into one
  // number.
  const Case cases[] = {
      {"printable bytes as themselves", {{"aZ9 ~"}}, {K('a'), K('Z'), K('9'), K(' '), K('~')}},
      {"CR and LF are Enter", {{"\r\n"}}, {kEnterKey, kEnterKey}},
      {"Tab", {{"\t"}}, {K(9, kScanTab)}},
      {"DEL and BS are Backspace", {{"\x7f\x08"}}, {K(8, kScanBackspace), K(8, kScanBackspace)}},
      {"Ctrl+letter as the BIOS gave it", {{"\x01\x13"}}, {K(1), K(19)}},
      {"NUL dropped", {{std::string("\0a", 2)}}, {K('a')}},
      {"lone ESC after the timeout", {{"\x1b"}}, {kEscKey}},
      {"ESC waits while within the timeout",
       {{"\x1b", 0}, {"[", 40 * ms}, {"A", 80 * ms}},
       {X(72)}},
      {"ESC then the timeout then [A is three keys",
       {{"\x1b", 0}, {"[A", 60 * ms}},
       {kEscKey, K('['), K('A')}},
      {"ESC before another key", {{"\x1bx"}}, {kEscKey, K('x')}},
      {"ESC ESC [A", {{"\x1b\x1b[A"}}, {kEscKey, X(72)}},
      {"CSI arrows", {{"\x1b[A\x1b[B\x1b[C\x1b[D"}}, {X(72), X(80), X(77), X(75)}},
      {"SS3 arrows", {{"\x1bOA\x1bOB\x1bOC\x1bOD"}}, {X(72), X(80), X(77), X(75)}},
      {"modifiers ignored", {{"\x1b[1;5A\x1b[1;2B\x1b[5;3~\x1bO5D"}}, {X(72), X(80), X(73), X(75)}},
      {"Home and End, all forms",
       {{"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}},
       {X(71), X(79), X(71), X(79), X(71), X(79), X(71), X(79)}},
      {"editing keys", {{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}}, {X(82), X(83), X(73), X(81)}},
      {"rxvt modified editing keys", {{"\x1b[5^\x1b[6$\x1b[3@"}}, {X(73), X(81), X(83)}},
      {"F1-F4 by SS3", {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}}, {X(59), X(60), X(61), X(62)}},
      {"F1-F12 by CSI ~",
       {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"
         "\x1b[23~\x1b[24~"}},
       {X(59), X(60), X(61), X(62), X(63), X(64), X(65), X(66), X(67), X(68), X(133), X(134)}},
      {"modified F1 by CSI", {{"\x1b[1;2P\x1b[1;5S"}}, {X(59), X(62)}},
      {"Linux console F1-F5", {{"\x1b[[A\x1b[[E"}}, {X(59), X(63)}},
      {"Shift+Tab", {{"\x1b[Z"}}, {X(kScanTab)}},
      {"keypad in application mode",
       {{"\x1bOM\x1bOp\x1bOy\x1bOk"}},
       {kEnterKey, K('0'), K('9'), K('+')}},
      {"split across pieces",
       {{"\x1b", 0}, {"[1", 1 * ms}, {"5", 2 * ms}, {"~x", 3 * ms}},
       {X(63), K('x')}},
      {"cursor position report consumed",
       {{"a\x1b[12;40Rb"}},
       {K('a'), InputEvent{InputKind::kCursorReport, {}, 12, 40}, K('b')}},
      {"unknown final dropped whole", {{"\x1b[99zq\x1b[1;2;3yr"}}, {K('q'), K('r')}},
      {"unknown key number dropped", {{"\x1b[99~\x1b[200~s"}}, {K('s')}},
      {"device attributes answered, other private reports dropped",
       {{"\x1b[?1;2c\x1b[<0;10;5M\x1b[>1;2;3ct"}},
       {kDa1, Da2(1, 2), K('t')}},
      // The start's round of questions as real terminals answered it.
      {"xterm's answers",
       {{"\x1b[1;1R\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"}},
       {InputEvent{InputKind::kCursorReport, {}, 1, 1}, Name("XTerm(379)"), Da2(41, 379), kDa1}},
      {"tmux's answers, split anywhere",
       {{"\x1bP>|tm", 0}, {"ux 3.3a\x1b", 1 * ms}, {"\\\x1b[>84;0;0c\x1b[?1;2cz", 2 * ms}},
       {Name("tmux 3.3a"), Da2(84, 0), kDa1, K('z')}},
      {"st answers DA1 only", {{"\x1b[?6c"}}, {kDa1}},
      // What terminals that draw pixels say of them.
      {"xterm as a VT340 lists sixel (4) in DA1",
       {{"\x1b[?63;1;2;4;6;9;15;16;22;28c"}},
       {InputEvent{InputKind::kDrawsSixel}, kDa1}},
      {"4 as the class, or 14 among the features, is no sixel",
       {{"\x1b[?4;1c\x1b[?64;14;44c"}},
       {kDa1, kDa1}},
      {"a DA1 list longer than any known still ends the round",
       {{"\x1b[?64" + std::string(60, ';') + ";4;4;4c"}},
       {kDa1}},
      {"Konsole's registers, text area and cell",
       {{"\x1b[?1;0;256S\x1b[4;476;880t\x1b[6;17;8tq"}},
       {InputEvent{InputKind::kColourRegisters, {}, 0, 0, 256},
        InputEvent{InputKind::kTextAreaPixels, {}, 476, 880},
        InputEvent{InputKind::kCellPixels, {}, 17, 8}, K('q')}},
      {"mlterm's registers and its DA1, as it answers the second round",
       {{"\x1b[?1;0;1024S\x1b[?63;1;2;3;4;6;7;15;18;22;29c"}},
       {InputEvent{InputKind::kColourRegisters, {}, 0, 0, 1024}, InputEvent{InputKind::kDrawsSixel},
        kDa1}},
      {"XTSMGRAPHICS failures and other items dropped",
       {{"\x1b[?1;3;0S\x1b[?2;0;16384;16384S\x1b[?1;0;0Sq"}},
       {K('q')}},
      {"other window reports dropped", {{"\x1b[8;24;80t\x1b[4;476t\x1b[6;0;8tq"}}, {K('q')}},
      {"kitty's graphics query answered OK",
       {{"\x1b_Gi=31;OK\x1b\\q"}},
       {InputEvent{InputKind::kKittyGraphics}, K('q')}},
      {"kitty's other answers and other APCs dropped",
       {{"\x1b_Gi=31;ENOENT:no such\x1b\\\x1b_Gi=32;OK\x1b\\\x1b_Gi=31;OKAY\x1b\\q"}},
       {K('q')}},
      {"a name ended by BEL", {{"\x1bP>|kitty(0.26.5)\x07y"}}, {Name("kitty(0.26.5)"), K('y')}},
      {"a name with a control byte dropped whole", {{"\x1bP>|ab\x01c\x1b\\y"}}, {K('y')}},
      {"a name with a byte above ASCII dropped whole", {{"\x1bP>|\xc3\xa9\x1b\\y"}}, {K('y')}},
      {"an overlong name dropped whole",
       {{"\x1bP>|" + std::string(kMaxNameBytes + 1, 'n') + "\x1b\\y"}},
       {K('y')}},
      {"a name of the longest length kept",
       {{"\x1bP>|" + std::string(kMaxNameBytes, 'n') + "\x1b\\"}},
       {Name(std::string(kMaxNameBytes, 'n').c_str())}},
      {"palette answers, ended by ST or BEL, split anywhere",
       {{"\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;15;rgb:ff/f", 0}, {"f/ff\x07q", 1 * ms}},
       {Colour(1, 0xcdcd, 0, 0), Colour(15, 0xffff, 0xffff, 0xffff), K('q')}},
      {"an answer's bytes never keys, whatever they say",
       {{"\x1b]4;16;rgb:00/00/00\x07\x1b]4;2;rgb:00/00\x07\x1b]11;rgb:00/00/00\x07"
         "\x1b]4;3;rgb:0g/00/00\x07\x1b]0;title\x07s"}},
       {K('s')}},
      {"an overlong OSC dropped whole",
       {{"\x1b]4;1;rgb:" + std::string(kMaxNameBytes, 'f') + "\x07y"}},
       {K('y')}},
      {"other device control strings dropped", {{"\x1bP1$r0m\x1b\\\x1bP!|0\x1b\\w"}}, {K('w')}},
      {"an unfinished string dropped at the timeout, its bytes no keys",
       {{"\x1bP>|XTe", 0}, {"rm", 60 * ms}},
       {K('r'), K('m')}},
      {"ESC inside a string that is not ST starts a sequence", {{"\x1bP>|x\x1b[A"}}, {X(72)}},
      {"intermediates dropped", {{"\x1b[1 q\x1b[2\"pu"}}, {K('u')}},
      // The sequence buffer holds 64 parameter and intermediate bytes: 64 are
      // read, the 65th drops the sequence (a DA1 answer comes through all the same).
      {"a CSI of the longest length kept", {{"\x1b[" + std::string(64, '1') + "A"}}, {X(72)}},
      {"a CSI one byte longer dropped", {{"\x1b[" + std::string(65, '1') + "Ab"}}, {K('b')}},
      {"an overlong DA1 answer still counted", {{"\x1b[?1" + std::string(80, ';') + "c"}}, {kDa1}},
      {"unknown SS3 dropped", {{"\x1bOzv"}}, {K('v')}},
      {"unknown Linux console form dropped", {{"\x1b[[Zw"}}, {K('w')}},
      {"control byte aborts a sequence, dropped with it", {{"\x1b[1\rA"}}, {K('A')}},
      {"ESC aborts a sequence and starts the next", {{"\x1b[1\x1b[B"}}, {X(80)}},
      {"unfinished sequence dropped at the timeout", {{"\x1b[1;", 0}, {"A", 60 * ms}}, {K('A')}},
      {"Ctrl+C is Ctrl+Break", {{"a\x03"}}, {K('a'), kBreakEvent}},
      {"Ctrl+C inside a sequence still breaks", {{"\x1b[1\x03"}}, {kBreakEvent}},
      {"Ctrl+Z suspends", {{"\x1a"}}, {InputEvent{InputKind::kSuspend}}},
      {"UTF-8 with a code page 437 glyph", {{"\xc3\xa9\xe2\x96\x88"}}, {K(0x82), K(0xDB)}},
      // The upper half of the code page starts at 0x80 (U+00C7); U+007F is below it.
      {"UTF-8 of the upper half's first and last glyphs",
       {{"\xc3\x87\xc2\xa0"}},
       {K(0x80), K(0xFF)}},
      {"UTF-8 of a glyph below the upper half dropped", {{"\xe2\x8c\x82x"}}, {K('x')}},
      {"a byte 0x80 alone is no key", {{"\x80w"}}, {K('w')}},
      {"UTF-8 without one, or below 0x80, dropped", {{"\xe2\x82\xac\xe2\x98\xbax"}}, {K('x')}},
      {"broken UTF-8 dropped, next byte kept",
       {{"\xc3"
         "a\xff"
         "b"}},
       {K('a'), K('b')}},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so one failing row does not hide those after it; the row's name
    // tells which it was.
    EXPECT_EQ(Describe(Decode(c.pieces)), Describe(c.want)) << c.name;
  }
}

TEST(KeyDecoder, DeadlineIsSetOnlyWhileSomethingWaits) {
  KeyDecoder decoder;
  std::vector<InputEvent> out;
  EXPECT_FALSE(decoder.Deadline());
  // A start time other than 0 shows that the deadline is a point on the caller's clock, not a
  // length of time.
  decoder.Feed("\x1b", 1000, out);
  // ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(decoder.Deadline());
  EXPECT_EQ(*decoder.Deadline(), 1000 + kEscapeTimeoutMicros);
  // One microsecond early must change nothing, neither giving the key nor losing the ESC, which
  // the second Expire still has to turn into a key.
  decoder.Expire(1000 + kEscapeTimeoutMicros - 1, out);
  EXPECT_TRUE(out.empty());  // not yet
  decoder.Expire(1000 + kEscapeTimeoutMicros, out);
  EXPECT_EQ(Describe(out), Describe({kEscKey}));
  // The deadline must go once the key is out, or a caller that sleeps until it would keep waking
  // for nothing.
  EXPECT_FALSE(decoder.Deadline());
}

// Only a UTF-8 lead byte waits for more, and for as many continuation bytes
// as it announces: a character cut short (or a lead read as the wrong length)
// would eat or leave bytes of the keys after it.
TEST(KeyDecoder, Utf8LeadBytesWaitForTheirContinuationBytes) {
  // The rows take the first and last lead bytes of the two, three and four byte forms, once with
  // the final byte missing and once complete. The last four are bytes that cannot start a
  // character in UTF-8, so they must not hold up what follows.
  const struct {
    const char* bytes;
    bool waits;
  } cases[] = {
      {"\xc2", true},         {"\xc2\xa0", false},
      {"\xdf", true},         {"\xdf\xbf", false},
      {"\xe0\xa0", true},     {"\xe0\xa0\x80", false},
      {"\xef\xbf", true},     {"\xef\xbf\xbf", false},
      {"\xf0\x90\x80", true}, {"\xf0\x90\x80\x80", false},
      {"\xf4\x8f\xbf", true}, {"\xf4\x8f\xbf\xbf", false},
      {"\xc1", false},        {"\xf5", false},
      {"\x80", false},        {"\xff", false},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    std::vector<InputEvent> out;
    decoder.Feed(c.bytes, 0, out);
    // Waiting is read from the deadline because the events cannot show it: a lone 0xC2 that waits
    // and a 0xC1 that is dropped both leave the list empty.
    EXPECT_EQ(decoder.Deadline().has_value(), c.waits) << Describe(out) << " " << c.bytes;
  }
}

// A token: bytes a terminal sends for one thing, and what must come of it.
struct Token {
  std::string bytes;
  // Empty for a sequence that must be dropped without a trace.
  std::vector<InputEvent> want;
};

// Random streams of known keys mixed with sequences the decoder must drop,
// cut into random pieces: exactly the known keys come out, in order, so no
// byte of a dropped sequence was read as a key.
TEST(KeyDecoder, MixedStreamsInRandomPiecesGiveExactlyTheKnownKeys) {
  // A token must be complete at its last byte, since any other may follow it: a lone ESC here
  // would join a following "[" into a new sequence and make the wanted list wrong. Plain "[", "O",
  // "5" and ";" are included because they also occur inside sequences, so a sequence ended too
  // early or too late shows up as an extra or missing key.
  const std::vector<Token> fixed = {
      {"a", {K('a')}},
      {"[", {K('[')}},
      {"O", {K('O')}},
      {"5", {K('5')}},
      {";", {K(';')}},
      {"\r", {kEnterKey}},
      {"\x1b[A", {X(72)}},
      {"\x1bOB", {X(80)}},
      {"\x1b[1;5C", {X(77)}},
      {"\x1b[6~", {X(81)}},
      {"\x1b[24~", {X(134)}},
      {"\x1b[[B", {X(60)}},
      {"\x1bx", {kEscKey, K('x')}},
      {"\x1b[3;7R", {InputEvent{InputKind::kCursorReport, {}, 3, 7}}},
      {"\xc3\xa9", {K(0x82)}},
      {"\x03", {kBreakEvent}},
      {"\x1b[?1;2c", {kDa1}},
      {"\x1b[<0;1;1M", {}},
      {"\x1b[200~", {}},
      {"\x1bO9z", {}},
  };
  // The seed is fixed and the numbers are cut down with % instead of a library distribution, whose
  // results differ between implementations, so the same streams are tested everywhere. Rounds
  // share the generator, so repeating a failed round means running those before it.
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    std::vector<InputEvent> want;
    const int tokens = 1 + static_cast<int>(random() % 40);
    for (int t = 0; t < tokens; ++t) {
      if (random() % 4 == 0) {
        // An unknown sequence with random parameters (lower-case finals are all unknown).
        std::string seq = "\x1b[";
        // At most 29 bytes, well below the 64 the sequence buffer holds, so these sequences are
        // not dropped merely for their length.
        const int length = static_cast<int>(random() % 30);
        // Digits, ";" and ":" are all parameter bytes and cannot end the sequence; only the letter
        // added next does. The index stays below 12 to keep off the literal's closing NUL.
        for (int i = 0; i < length; ++i) seq.push_back("0123456789;:"[random() % 12]);
        seq.push_back(static_cast<char>('a' + random() % 26));
        stream += seq;
        continue;
      }
      const Token& token = fixed[random() % fixed.size()];
      stream += token.bytes;
      want.insert(want.end(), token.want.begin(), token.want.end());
    }
    // Cut into pieces arriving well within the timeout of each other.
    std::vector<Piece> pieces;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < stream.size();) {
      // Pieces of 1 to 7 bytes cut through sequences and UTF-8 characters alike. The last may be
      // shorter, as substr stops at the end of the stream.
      const std::size_t n = 1 + random() % 7;
      pieces.push_back({stream.substr(i, n), at});
      // The gap stays below half the timeout, so nothing expires between two pieces. A longer one
      // after an ESC would rightly give an Esc key that is not in the wanted list.
      at += random() % (kEscapeTimeoutMicros / 2);
      i += n;
    }
    ASSERT_EQ(Describe(Decode(pieces)), Describe(want)) << "round " << round;
  }
}

// Any bytes at all: no crash, no more events than bytes, and only keys
// the program can take (an extended key always has a scan code).
TEST(KeyDecoder, RandomBytesNeverCrashOrMakeUpKeys) {
  std::mt19937 random(99);
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder decoder;
    std::vector<InputEvent> out;
    std::size_t total = 0;
    std::uint64_t at = 0;
    const int pieces = 1 + static_cast<int>(random() % 10);
    for (int p = 0; p < pieces; ++p) {
      // The length runs from 0 to 23, so empty pieces are fed as well.
      std::string bytes(random() % 24, '\0');
      // Bias towards the bytes sequences are made of.
      for (char& b : bytes) {
        // Purely random bytes would hold an ESC only once in 256; with this mix it is about one in
        // twenty, enough to start many sequences. The choice % 7 covers the seven characters
        // without the closing NUL.
        b = random() % 3 == 0 ? "\x1b[O;1~A"[random() % 7] : static_cast<char>(random() % 256);
      }
      total += bytes.size();
      decoder.Feed(bytes, at, out);
      // Gaps run up to nearly twice the timeout, so some pieces continue a waiting sequence and
      // others arrive after it has expired.
      at += random() % (2 * kEscapeTimeoutMicros);
    }
    // By now at is already past the last piece, so a full timeout has surely gone by and nothing
    // may still be waiting.
    decoder.Expire(at + kEscapeTimeoutMicros, out);
    EXPECT_LE(out.size(), total);
    EXPECT_FALSE(decoder.Deadline());
    for (const InputEvent& e : out) {
      // Character 0 with scan code 0 would name no key at all. The random bytes include NUL, which
      // therefore has to be dropped and not passed on as a key.
      if (e.kind == InputKind::kKey && e.key.character == 0) {
        EXPECT_NE(e.key.scanCode, 0) << "round " << round;
      }
    }
  }
}

}  // namespace
