// The emulated chips behave as the programs of the time expect them to.
#include <gtest/gtest.h>

#include "hosts/headless_host.h"
#include "machine/cp437.h"
#include "machine/crtc.h"
#include "machine/keyboard.h"
#include "machine/ports.h"
#include "machine/vga_dac.h"

using namespace machine;
using namespace hosts;

TEST(VgaDac, PowerOnHoldsTheStandardTextPalette) {
  HeadlessHost host;
  struct Case {
    int colour;
    DacRgb rgb;
  } cases[] = {
      {0, {0, 0, 0}},     {1, {0, 0, 42}},    {6, {42, 21, 0}},  // brown is entry 20
      {7, {42, 42, 42}},  {8, {21, 21, 21}},  {9, {21, 21, 63}},
      {14, {63, 63, 21}}, {15, {63, 63, 63}},
  };
  for (const Case& c : cases) EXPECT_EQ(TextColour(c.colour), c.rgb) << "colour " << c.colour;
  EXPECT_EQ(DacEntry(20), (DacRgb{42, 21, 0}));
  EXPECT_EQ(DacEntry(6), (DacRgb{42, 42, 0}));  // entry 6 is not what colour 6 shows
}

TEST(VgaDac, DataPortAutoIncrementsAfterThreeAccesses) {
  HeadlessHost host;
  // Three writes, red, green and blue, make one entry and then the index moves on, so six writes
  // fill 62 and 63 from a single index write. Reading below steps the same way.
  PortOut(kDacWriteIndexPort, 62);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) PortOut(kDacDataPort, v);
  EXPECT_EQ(DacEntry(62), (DacRgb{1, 2, 3}));
  EXPECT_EQ(DacEntry(63), (DacRgb{4, 5, 6}));

  PortOut(kDacReadIndexPort, 62);
  EXPECT_EQ(PortIn(kDacReadIndexPort), 3);  // read mode
  std::uint8_t got[6];
  for (auto& v : got) v = PortIn(kDacDataPort);
  EXPECT_EQ(std::vector<int>(got, got + 6), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(VgaDac, ComponentsKeepSixBitsAndAnEntryChangesOnlyWhenComplete) {
  HeadlessHost host;
  const std::uint32_t before = DacGeneration();
  // Only the low six bits count: 0xFF is kept as 63 and 0x40 as 0. The first two components are
  // held back until the third arrives, so a half-written colour never shows and the generation
  // stays put until then.
  PortOut(kDacWriteIndexPort, 5);
  PortOut(kDacDataPort, 0xFF);
  PortOut(kDacDataPort, 0x40);
  EXPECT_EQ(DacGeneration(), before);
  EXPECT_EQ(DacEntry(5), (DacRgb{42, 0, 42}));  // unchanged so far
  PortOut(kDacDataPort, 0x3F);
  EXPECT_EQ(DacEntry(5), (DacRgb{63, 0, 63}));
  EXPECT_NE(DacGeneration(), before);
}

TEST(Crtc, CursorStartRegisterReadsBackAndHidesTheCursor) {
  HeadlessHost host;
  PortOut(kCrtcIndexPort, kCrtcCursorStart);
  const std::uint8_t start = PortIn(kCrtcDataPort);
  EXPECT_FALSE(CrtcCursorHidden());
  // The value read is written back with one bit added, so the register's other bits survive. The
  // index port still selects this register, so it need not be set again.
  PortOut(kCrtcDataPort, start | kCursorOffBit);
  EXPECT_TRUE(CrtcCursorHidden());
  EXPECT_EQ(PortIn(kCrtcDataPort), start | kCursorOffBit);

  // 0x7CF is 1999, or 24 * 80 + 79: the last cell of the screen, counting from zero.
  CrtcPlaceCursor(0x7CF);
  EXPECT_EQ(CrtcCursorCell(), 0x7CF);  // row 25, column 80
}

TEST(Keyboard, QueueHoldsFifteenKeysInOrder) {
  HeadlessHost host;
  for (int i = 0; i < kKeyQueueCapacity; ++i) {
    EXPECT_TRUE(PushKey(KeyStroke{static_cast<std::uint8_t>('a' + i), 0}));
  }
  // A full queue refuses the new key and overwrites nothing, as the loop below shows by finding
  // the first fifteen intact.
  EXPECT_FALSE(PushKey(KeyStroke{'z', 0}));
  for (int i = 0; i < kKeyQueueCapacity; ++i) EXPECT_EQ(PopKey().character, 'a' + i);
  EXPECT_FALSE(KeyWaiting());
}

TEST(HeadlessHost, KeysArriveAtTheirTimeAndWakeAWaiter) {
  HeadlessHost host;
  host.TypeChar('x', 50'000);
  host.WaitUntil(10'000, false);
  EXPECT_FALSE(KeyWaiting());
  // With the flag set the wait ends at the key's arrival, so the clock stops at 50,000 and not at
  // the full second.
  host.WaitUntil(1'000'000, true);
  EXPECT_EQ(host.NowMicros(), 50'000u);
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(PopKey().character, 'x');
}

TEST(HeadlessHost, KeysBeyondAFullQueueWaitTheirTurn) {
  HeadlessHost host;
  for (int i = 0; i < 20; ++i) host.TypeChar(static_cast<std::uint8_t>('A' + i));
  host.Poll();
  EXPECT_EQ(KeysWaiting(), 15u);
  EXPECT_EQ(host.KeysNotYetTyped(), 5u);
  // The five keys that did not fit stay with the host. Once the queue is emptied, the next poll
  // brings them in, starting with the sixteenth, 'A' + 15.
  for (int i = 0; i < 15; ++i) PopKey();
  host.Poll();
  EXPECT_EQ(PopKey().character, 'A' + 15);
}

TEST(HeadlessHost, WaitingForAKeyThatNeverComesFails) {
  HeadlessHost host;
  host.idleLimitMicros = 1'000'000;
  // The loop has no other way out, so a key that never comes must end in an exception and not in a
  // hang.
  EXPECT_THROW(for (;;) host.WaitUntil(NextFrameBoundary(host.NowMicros()), true),
               std::runtime_error);
}

TEST(Clock, FrameBoundariesFollowTheSeventyHertzRefresh) {
  // A boundary is a multiple of 1,000,000 / 70 rounded up, and the result is strictly later than
  // the time given. Adding 14,286 each time would drift to 1,000,020 after 70 frames.
  EXPECT_EQ(NextFrameBoundary(0), 14'286u);
  EXPECT_EQ(NextFrameBoundary(14'285), 14'286u);
  EXPECT_EQ(NextFrameBoundary(14'286), 28'572u);
  EXPECT_EQ(NextFrameBoundary(999'999), 1'000'000u);
  // Over a whole second there are exactly 70 boundaries.
  int frames = 0;
  for (std::uint64_t t = 0; t < 1'000'000; t = NextFrameBoundary(t)) ++frames;
  EXPECT_EQ(frames, 70);
}

TEST(Cp437, EveryByteHasOneVisibleGlyphAndTheTableRoundTrips) {
  const struct {
    std::uint8_t byte;
    const char* utf8;
  } cases[] = {{0x01, "☺"}, {0x09, "○"}, {0x1B, "←"}, {0x7F, "⌂"}, {0xB3, "│"}, {0xC4, "─"},
               {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"}, {0xF9, "∙"}, {0xFA, "·"}, {'A', "A"}};
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.byte), c.utf8) << int(c.byte);
  // Byte 0 is left out of the round trip. For the rest, coming back to the same byte also proves
  // that no two share a character.
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(b))),
              std::optional<std::uint8_t>(b))
        << b;
    // The cast matters where char is signed: the bytes of a multi-byte character would be negative
    // and pass for control codes.
    for (char ch : Cp437ToUtf8(static_cast<std::uint8_t>(b))) {
      EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << "byte " << b;
    }
  }
}
