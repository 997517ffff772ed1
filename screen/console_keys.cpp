// Keys and pauses: the key reads, the waits, and Ctrl+Break.
#include <cstring>

#include "platform/crtc.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/text_memory.h"
#include "platform/vga_dac.h"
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
  std::uint8_t cells[platform::kVisibleScreenBytes] = {};
  std::uint32_t dacGeneration = 0;
  int cursorCell = 0;
  bool cursorHidden = false;

  bool SameAsNow() const {
    return dacGeneration == platform::DacGeneration() && cursorCell == platform::CrtcCursorCell() &&
           cursorHidden == platform::CrtcCursorHidden() &&
           std::memcmp(cells, platform::TextMemory, sizeof cells) == 0;
  }
  void TakeNow() {
    std::memcpy(cells, platform::TextMemory, sizeof cells);
    dacGeneration = platform::DacGeneration();
    cursorCell = platform::CrtcCursorCell();
    cursorHidden = platform::CrtcCursorHidden();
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
  if (!platform::TakeBreak()) return;
  PutBytes("^C\r\n", 4);
  throw platform::ProgramEnded{kBreakExitCode, "^C"};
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
  platform::Host& host = platform::CurrentHost();
  host.WaitUntil(host.NowMicros() + std::uint64_t{milliseconds} * 1000, false);
}

void WaitForDisplayFrame() {
  keys.lastPollFailed = false;
  platform::Host& host = platform::CurrentHost();
  host.WaitUntil(platform::NextFrameBoundary(host.NowMicros()), false);
}

bool KeyAvailable() {
  platform::Host& host = platform::CurrentHost();
  if (keys.lastPollFailed && keys.polledScreen.SameAsNow()) {
    host.WaitUntil(host.NowMicros() + kKeyWaitMicros, true);
  } else if (keys.lastPollFailed) {
    host.WaitUntil(platform::NextFrameBoundary(host.NowMicros()), true);
  } else {
    host.Poll();
  }
  const bool available = keys.pendingExtended || platform::KeyWaiting() || platform::BreakRaised();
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
  platform::Host& host = platform::CurrentHost();
  host.Poll();
  // The host wakes by itself for whatever it must show meanwhile (a frame
  // held back by the refresh rate, the blink), so the wait can be long.
  while (!platform::KeyWaiting() && !platform::BreakRaised()) {
    host.WaitUntil(host.NowMicros() + kKeyWaitMicros, true);
  }
  console_internal::CheckBreak();
  const platform::KeyStroke key = platform::PopKey();
  if (key.character == 0) {
    keys.pendingExtended = true;
    keys.pendingScanCode = key.scanCode;
  }
  return key.character;
}

}  // namespace screen
