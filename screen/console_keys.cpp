// Keys and pauses: the key reads, the waits, and Ctrl+Break.
#include <cstring>

#include "machine/crtc.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"
#include "screen/console.h"
#include "screen/console_internal.h"

namespace screen {

namespace {

constexpr std::uint64_t kKeyWaitMicros = 1'000'000;

// What showed at the last failed key poll. A loop that polls again without
// changing any of it (a menu waiting for its key) has nothing to show until
// a key comes, so its wait may be as long as NextKey's; a loop that draws
// between polls waits only for the next display frame.
struct PolledScreen {
  std::uint8_t cells[machine::kVisibleScreenBytes] = {};
  std::uint32_t dacGeneration = 0;
  int cursorCell = 0;
  bool cursorHidden = false;

  bool SameAsNow() const {
    return dacGeneration == machine::DacGeneration() && cursorCell == machine::CrtcCursorCell() &&
           cursorHidden == machine::CrtcCursorHidden() &&
           std::memcmp(cells, machine::TextMemory, sizeof cells) == 0;
  }
  void TakeNow() {
    std::memcpy(cells, machine::TextMemory, sizeof cells);
    dacGeneration = machine::DacGeneration();
    cursorCell = machine::CrtcCursorCell();
    cursorHidden = machine::CrtcCursorHidden();
  }
};

// The keys' module-level state, reset by assigning a fresh one.
struct KeyState {
  // An extended key's scan code, which the next read returns.
  std::uint8_t pendingScanCode = 0;
  bool pendingExtended = false;
  bool lastPollFailed = false;
  PolledScreen polledScreen;
};
KeyState keys;

}  // namespace

namespace console_internal {

void CheckBreak() {
  if (!machine::TakeBreak()) return;
  PutBytes("^C\r\n", 4);
  throw machine::ProgramEnded{machine::kBreakExitCode, machine::kBreakReport};
}

void ForgetFailedPoll() {
  keys.lastPollFailed = false;
}

void ResetKeys() {
  keys = KeyState{};
}

}  // namespace console_internal

void WaitMilliseconds(std::uint32_t milliseconds) {
  keys.lastPollFailed = false;
  if (milliseconds == 0) return;
  machine::Host& host = machine::CurrentHost();
  host.WaitUntil(host.NowMicros() + std::uint64_t{milliseconds} * 1000, false);
}

void WaitForDisplayFrame() {
  keys.lastPollFailed = false;
  machine::Host& host = machine::CurrentHost();
  host.WaitUntil(machine::NextFrameBoundary(host.NowMicros()), false);
}

bool KeyAvailable() {
  machine::Host& host = machine::CurrentHost();
  if (keys.lastPollFailed && keys.polledScreen.SameAsNow()) {
    host.WaitUntil(host.NowMicros() + kKeyWaitMicros, true);
  } else if (keys.lastPollFailed) {
    host.WaitUntil(machine::NextFrameBoundary(host.NowMicros()), true);
  } else {
    host.Poll();
  }
  const bool available = keys.pendingExtended || machine::KeyWaiting() || machine::BreakRaised();
  keys.lastPollFailed = !available;
  if (!available) keys.polledScreen.TakeNow();
  return available;
}

std::uint8_t NextKey() {
  keys.lastPollFailed = false;
  console_internal::CheckBreak();
  if (keys.pendingExtended) {
    keys.pendingExtended = false;
    return keys.pendingScanCode;
  }
  machine::Host& host = machine::CurrentHost();
  host.Poll();
  // The host wakes by itself for whatever it must show meanwhile (a frame
  // held back by the refresh rate, the blink), so the wait can be long.
  while (!machine::KeyWaiting() && !machine::BreakRaised()) {
    host.WaitUntil(host.NowMicros() + kKeyWaitMicros, true);
  }
  console_internal::CheckBreak();
  const machine::KeyStroke key = machine::PopKey();
  if (key.character == 0) {
    keys.pendingExtended = true;
    keys.pendingScanCode = key.scanCode;
  }
  return key.character;
}

}  // namespace screen
