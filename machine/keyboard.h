// The BIOS keyboard queue: (character, scan code) pairs in the order typed.
//
// A plain key carries its character (Enter 13, Esc 27); an extended key
// (arrows, Page Up/Down, function keys, ...) carries character 0 and its scan
// code. Like the BIOS buffer it holds 15 keys; a key typed into a full queue
// is lost. Ctrl+Break does not enter the queue: it raises the break flag.
#pragma once

#include <cstdint>

namespace machine {

inline constexpr int kKeyQueueCapacity = 15;

struct KeyStroke {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;
};

// Characters of the plain keys the program and the hosts name.
inline constexpr std::uint8_t kEnter = 13, kEsc = 27, kTab = 9, kBackspace = 8;

// Scan codes of the keys the program and the hosts name.
inline constexpr std::uint8_t kScanUp = 72, kScanDown = 80, kScanLeft = 75, kScanRight = 77,
                              kScanPageUp = 73, kScanPageDown = 81, kScanHome = 71, kScanEnd = 79,
                              kScanInsert = 82, kScanDelete = 83, kScanEnter = 28, kScanEsc = 1,
                              kScanSpace = 57, kScanTab = 15, kScanBackspace = 14, kScanF1 = 59,
                              kScanF10 = 68, kScanF11 = 133, kScanF12 = 134;

// The plain keys that come with a scan code of their own, as the BIOS gave
// them; every host types these pairs for them. Other plain keys come with
// scan code 0.
inline constexpr KeyStroke kEnterKey{kEnter, kScanEnter}, kEscKey{kEsc, kScanEsc},
    kTabKey{kTab, kScanTab}, kBackspaceKey{kBackspace, kScanBackspace};
// An extended key: character 0 and its scan code.
constexpr KeyStroke ExtendedKey(std::uint8_t scanCode) {
  return KeyStroke{0, scanCode};
}

// Queues a key; false when the queue is full and the key was lost.
bool PushKey(KeyStroke key);
bool KeyWaiting();
std::uint32_t KeysWaiting();
// Takes the oldest key; only call when KeyWaiting().
KeyStroke PopKey();

void RaiseBreak();
// True once after a Ctrl+Break; reading it clears it.
bool TakeBreak();
bool BreakRaised();

void ResetKeyboard();

}  // namespace machine
