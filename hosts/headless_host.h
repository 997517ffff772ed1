// A host with no terminal: a virtual clock, scripted keys and a hook at every
// yield point, so tests run the program's real code and look at its screen
// bytes, palette and key reads frame by frame, in a fraction of real time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "machine/host.h"
#include "machine/keyboard.h"

namespace hosts {

class HeadlessHost : public machine::Host {
 public:
  // Installs itself as the current host and resets the machine.
  HeadlessHost();
  ~HeadlessHost() override;

  // Types a key at virtual time atMicros (0: as soon as the queue has room).
  // Keys reach the queue in the order typed, never before an earlier one.
  void TypeKey(machine::KeyStroke key, std::uint64_t atMicros = 0);
  void TypeChar(std::uint8_t character, std::uint64_t atMicros = 0) {
    TypeKey(machine::KeyStroke{character, 0}, atMicros);
  }
  void TypeExtended(std::uint8_t scanCode, std::uint64_t atMicros = 0) {
    TypeKey(machine::KeyStroke{0, scanCode}, atMicros);
  }
  // Ctrl+Break at virtual time atMicros.
  void TypeBreak(std::uint64_t atMicros = 0);
  std::size_t KeysNotYetTyped() const { return script_.size(); }

  // Called at every yield point, after the clock has moved and keys are fed.
  std::function<void(HeadlessHost&)> onYield;

  // A wait for a key with no key left to type fails the test instead of
  // hanging once this much virtual time has passed in it.
  std::uint64_t idleLimitMicros = 600ull * 1000000;

  std::uint64_t NowMicros() override { return now_; }
  void WaitUntil(std::uint64_t deadlineMicros, bool wakeOnKey) override;
  void Poll() override;
  // Feeds the keys (and breaks) due now; counted.
  void TakeInterrupts() override;
  std::uint64_t interruptChecks() const { return interruptChecks_; }

  // Whether the program is waiting for a key right now (a wait that a key
  // ends), as opposed to a pause or a poll: read it in onYield.
  bool waitingForKey() const { return waitingForKey_; }
  // Whether the program is reading or polling the keyboard right now: a wait
  // that a key ends, or a poll (the program's key reads are the only ones
  // that poll): read it in onYield.
  bool lookingAtKeys() const { return lookingAtKeys_; }

  // Counts, for tests of pacing.
  std::uint64_t yields() const { return yields_; }
  std::uint64_t waitedMicros() const { return waited_; }

 private:
  struct ScriptedKey {
    machine::KeyStroke key;
    std::uint64_t atMicros = 0;
    bool isBreak = false;
  };
  void FeedKeys();

  std::deque<ScriptedKey> script_;
  std::uint64_t now_ = 0;
  std::uint64_t yields_ = 0;
  std::uint64_t waited_ = 0;
  std::uint64_t interruptChecks_ = 0;
  std::uint64_t idleSince_ = 0;
  bool idle_ = false;
  bool waitingForKey_ = false;
  bool lookingAtKeys_ = false;
};

}  // namespace hosts
