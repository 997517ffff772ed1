/*
 * Holds waiting keys in a fixed ring, oldest at head, with the break flag kept apart so that a
 * full queue cannot lose a break.
 */
#include "machine/keyboard.h"

namespace machine {
namespace {

struct KeyboardState {
  KeyStroke queue[kKeyQueueCapacity] = {};
  int head = 0;
  int count = 0;
  bool breakRaised = false;
};

KeyboardState keyboard;

}  // namespace

bool PushKey(KeyStroke key) {
  if (keyboard.count == kKeyQueueCapacity) return false;
  // The next free slot wraps round: with head 13 and count 4, the key goes into slot 2.
  keyboard.queue[(keyboard.head + keyboard.count) % kKeyQueueCapacity] = key;
  ++keyboard.count;
  return true;
}

bool KeyWaiting() {
  return keyboard.count > 0;
}

std::uint32_t KeysWaiting() {
  return static_cast<std::uint32_t>(keyboard.count);
}

KeyStroke PopKey() {
  const KeyStroke key = keyboard.queue[keyboard.head];
  keyboard.head = (keyboard.head + 1) % kKeyQueueCapacity;
  --keyboard.count;
  return key;
}

void RaiseBreak() {
  keyboard.breakRaised = true;
}

bool TakeBreak() {
  const bool raised = keyboard.breakRaised;
  keyboard.breakRaised = false;
  return raised;
}

bool BreakRaised() {
  return keyboard.breakRaised;
}

void ResetKeyboard() {
  // Discards waiting keys and a pending break alike.
  keyboard = KeyboardState{};
}

}  // namespace machine
