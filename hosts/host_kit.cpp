/*
 * Holds typed keys back, prepares the text screen, swaps signal actions in and out, and writes a
 * run's closing lines. Add fills the key backlog and FeedQueue drains it, so FeedQueue must be
 * called again while keys remain. The closing lines go out through the caller's WriteBytes
 * function.
 */
#include "hosts/host_kit.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "machine/crtc.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/text_memory.h"

namespace hosts {

void KeyBacklog::Add(machine::KeyStroke key) {
  if (keys_.size() < kBacklogLimit) keys_.push_back(key);
}

// A key leaves the backlog only after PushKey accepts it, so a full queue neither loses nor
// reorders keys.
void KeyBacklog::FeedQueue() {
  while (!keys_.empty() && machine::PushKey(keys_.front())) keys_.pop_front();
}

void ResetToPrompt(int cursorCell) {
  machine::ResetMachine();
  for (int i = 0; i < machine::kVisibleScreenBytes; i += 2) {
    machine::TextMemory[i] = 0x20;
    machine::TextMemory[i + 1] = 0x07;
  }
  machine::CrtcPlaceCursor(cursorCell);
}

EndSignalGuard::EndSignalGuard(const std::vector<int>& signals, void (*handler)(int), Take take) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  for (const int signal : signals) {
    struct sigaction old = {};
    if (::sigaction(signal, nullptr, &old) != 0) continue;
    // The flag is tested too, since sa_handler may share storage with sa_sigaction.
    if (take == Take::kWhereDefault &&
        (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO) != 0)) {
      continue;
    }
    // Only actions really replaced are recorded, so the destructor leaves skipped signals alone.
    if (::sigaction(signal, &action, nullptr) == 0) replaced_.emplace_back(signal, old);
  }
}

EndSignalGuard::~EndSignalGuard() {
  for (const auto& [signal, old] : replaced_) ::sigaction(signal, &old, nullptr);
}

bool WriteThroughStreams(int fd, std::string_view bytes) {
  std::FILE* stream = fd == STDOUT_FILENO ? stdout : stderr;
  const bool all = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  // Flushing is tested first so that it happens even after a short write.
  return std::fflush(stream) == 0 && all;
}

std::string UserLine(std::string_view what) {
  return what.empty() ? std::string() : "oxlview: " + std::string(what);
}

void TellUser(std::string_view what, WriteBytes write) {
  if (!what.empty()) write(STDERR_FILENO, UserLine(what) + "\n");
}

void PrintRunEnd(const RunEnd& end, WriteBytes write) {
  const auto line = [write](int fd, const std::string& text) {
    if (!text.empty()) write(fd, text + "\n");
  };
  line(STDOUT_FILENO, end.report);
  TellUser(end.detail, write);
  TellUser(end.failure, write);
}

}  // namespace hosts
