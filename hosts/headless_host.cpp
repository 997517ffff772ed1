/*
 * Runs the program against a virtual clock that moves only through WaitUntil and AdvanceClock, so
 * a long wait costs no real time. Scripted keys stay in script_ until FeedKeys finds them due and
 * hands them to the machine, both before and after a wait moves the clock. The onYield hook runs
 * last, with the waiting and looking flags set just around its call.
 */
#include "hosts/headless_host.h"

#include <algorithm>
#include <stdexcept>

namespace hosts {

HeadlessHost::HeadlessHost() {
  machine::ResetMachine();
  machine::InstallHost(this);
}

HeadlessHost::~HeadlessHost() {
  machine::InstallHost(nullptr);
}

void HeadlessHost::TypeKey(machine::KeyStroke key, std::uint64_t atMicros) {
  script_.push_back(ScriptedKey{key, atMicros, false});
}

void HeadlessHost::TypeBreak(std::uint64_t atMicros) {
  script_.push_back(ScriptedKey{machine::KeyStroke{}, atMicros, true});
}

void HeadlessHost::FeedKeys() {
  while (!script_.empty() && script_.front().atMicros <= now_) {
    const ScriptedKey& next = script_.front();
    if (next.isBreak) {
      machine::RaiseBreak();
    } else if (!machine::PushKey(next.key)) {
      break;  // queue full: the key waits in the script, as a typist would
    }
    script_.pop_front();
  }
}

void HeadlessHost::WaitUntil(std::uint64_t deadlineMicros, bool wakeOnKey) {
  ++yields_;
  FeedKeys();
  std::uint64_t until = std::max(deadlineMicros, now_);
  // The clock stops at the next scripted key: with now 100, a deadline of 900 and a key due at 400
  // it moves to 400, and the FeedKeys below then queues the key.
  if (wakeOnKey && !machine::KeyWaiting() && !script_.empty()) {
    until = std::min(until, std::max(script_.front().atMicros, now_));
  }
  if (wakeOnKey && machine::KeyWaiting()) until = now_;
  waited_ += until - now_;
  now_ = until;
  FeedKeys();

  if (wakeOnKey && !machine::KeyWaiting() && script_.empty()) {
    // Idle time counts from the end of the first such wait and runs on over later ones, until a
    // key turns up or a wait comes that no key ends.
    if (!idle_) idleSince_ = now_;
    idle_ = true;
    if (now_ - idleSince_ > idleLimitMicros) {
      throw std::runtime_error("headless host: the program waits for a key that is never typed");
    }
  } else {
    idle_ = false;
  }
  waitingForKey_ = wakeOnKey && !machine::KeyWaiting();
  lookingAtKeys_ = wakeOnKey;
  if (onYield) onYield(*this);
  waitingForKey_ = false;
  lookingAtKeys_ = false;
}

void HeadlessHost::Poll() {
  ++yields_;
  FeedKeys();
  lookingAtKeys_ = true;
  if (onYield) onYield(*this);
  lookingAtKeys_ = false;
}

void HeadlessHost::TakeInterrupts() {
  ++interruptChecks_;
  FeedKeys();
}

}  // namespace hosts
