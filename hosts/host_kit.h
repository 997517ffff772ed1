// What the hosts do alike around the program: keys held until the BIOS queue
// has room, the screen a DOS prompt leaves, the signals that end a run caught
// for its length, and the lines the user reads after it. A host of its own
// adds only how it shows the machine and where its input comes from.
#pragma once

#include <csignal>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/program_run.h"
#include "machine/keyboard.h"

namespace hosts {

// Keys taken in but not yet in the 15-key BIOS queue. A paste beyond
// kBacklogLimit keys is cut there, as a keyboard buffer overflows.
inline constexpr std::size_t kBacklogLimit = 4096;

class KeyBacklog {
 public:
  void Add(machine::KeyStroke key);
  // Moves keys into the queue, oldest first, while it has room.
  void FeedQueue();
  bool empty() const { return keys_.empty(); }

 private:
  std::deque<machine::KeyStroke> keys_;
};

// The machine as the program finds it when it starts: after a reset, the
// screen a DOS prompt would leave (blanks in light grey) with the cursor at
// `cursorCell` (0: the top left).
void ResetToPrompt(int cursorCell = 0);

// Handlers for the signals that end the process, in place while the guard
// lives; the actions they replaced come back after. kWhereDefault leaves a
// signal alone that the user chose to ignore or that someone else handles.
class EndSignalGuard {
 public:
  enum class Take { kAll, kWhereDefault };
  // The handler runs with every other signal held off.
  EndSignalGuard(const std::vector<int>& signals, void (*handler)(int), Take take);
  ~EndSignalGuard();
  EndSignalGuard(const EndSignalGuard&) = delete;
  EndSignalGuard& operator=(const EndSignalGuard&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> replaced_;
};

// Puts bytes on stdout or stderr (fd 1 or 2); false when not all went.
using WriteBytes = bool (*)(int fd, std::string_view bytes);
// Through C's streams, each write flushed at once.
bool WriteThroughStreams(int fd, std::string_view bytes);

// "oxlview: " and `what`, as the user reads what went wrong; empty when
// nothing did.
std::string UserLine(std::string_view what);
// That line on stderr through `write`; nothing when `what` is empty.
void TellUser(std::string_view what, WriteBytes write = WriteThroughStreams);

// What a run leaves the user to read once the screen is theirs again, each
// part that is there on a line of its own: the program's words on stdout,
// then on stderr what failed and what went wrong inside, after "oxlview: ".
void PrintRunEnd(const RunEnd& end, WriteBytes write = WriteThroughStreams);

}  // namespace hosts
