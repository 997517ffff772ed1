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

std::uint8_t pendingScanCode = 0;
bool pendingExtended = false;
bool lastPollFailed = false;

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
PolledScreen polledScreen;

}  // namespace

namespace console_internal {

void CheckBreak() {
  if (!machine::TakeBreak()) return;
  PutBytes("^C\r\n", 4);
  throw machine::ProgramEnded{kBreakExitCode, "^C"};
}

void ForgetFailedPoll() {
  lastPollFailed = false;
}

void ResetKeys() {
  pendingScanCode = 0;
  pendingExtended = false;
  lastPollFailed = false;
}

}  // namespace console_internal

void WaitMilliseconds(std::uint32_t milliseconds) {
  lastPollFailed = false;
  if (milliseconds == 0) return;
  machine::Host& host = machine::CurrentHost();
  host.WaitUntil(host.NowMicros() + std::uint64_t{milliseconds} * 1000, false);
}

void WaitForDisplayFrame() {
  lastPollFailed = false;
  machine::Host& host = machine::CurrentHost();
  host.WaitUntil(machine::NextFrameBoundary(host.NowMicros()), false);
}

bool KeyAvailable() {
  machine::Host& host = machine::CurrentHost();
  if (lastPollFailed && polledScreen.SameAsNow()) {
    host.WaitUntil(host.NowMicros() + kKeyWaitMicros, true);
  } else if (lastPollFailed) {
    host.WaitUntil(machine::NextFrameBoundary(host.NowMicros()), true);
  } else {
    host.Poll();
  }
  const bool available = pendingExtended || machine::KeyWaiting() || machine::BreakRaised();
  lastPollFailed = !available;
  if (!available) polledScreen.TakeNow();
  return available;
}

std::uint8_t NextKey() {
  lastPollFailed = false;
  console_internal::CheckBreak();
  if (pendingExtended) {
    pendingExtended = false;
    return pendingScanCode;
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
    pendingExtended = true;
    pendingScanCode = key.scanCode;
  }
  return key.character;
}

}  // namespace screen
