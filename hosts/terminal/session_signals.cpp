// The terminal session's signal handlers: an end signal asks the program to
// end, a note (stop, continue, resize) is passed on, and a crash or any other
// deadly signal restores the terminal before the process dies of it.
//
// The handlers stay within async-signal-safe calls (write, tcflush,
// tcsetattr, dup2, signal, raise) and the lock-free atomics of `shared`.
#include "hosts/terminal/session_signals.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <iterator>

#include "hosts/terminal/write_all.h"

#if defined(__SANITIZE_ADDRESS__)
#define OXL_HAS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXL_HAS_ASAN 1
#endif
#endif
#if defined(OXL_HAS_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif

namespace hosts::terminal::session_signals {

Shared shared;

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr int kNoteSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every other signal whose default action ends the process: the terminal is
// restored from the handler, then the signal takes its default action. Only
// taken over where nobody set a disposition of their own before us.
constexpr int kFatalSignals[] = {
    SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP,
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGPOLL)
    SIGPOLL,
#endif
};
// Crash handlers run here, so that a stack overflow can still restore.
alignas(16) char alternateStack[64 * 1024];

}  // namespace

// The terminal's descriptor never blocks: when it takes nothing more, what
// it has not yet sent is dropped (once per write) to make room.
void WriteOverStall(int fd, std::string_view bytes) {
  for (const std::string_view part : {std::string_view("\x18", 1), bytes}) {
    bool flushed = false;
    WriteAll(fd, part, [&flushed](int full) {
      if (flushed) return false;
      ::tcflush(full, TCOFLUSH);
      flushed = true;
      return true;
    });
  }
}

void EmergencyRestore() {
  if (shared.screen.load()) {
    WriteOverStall(shared.outputFd, std::string_view(shared.restore, shared.restoreLength));
    shared.screen.store(false);
  }
  if (shared.rawMode.load()) {
    ::tcsetattr(shared.inputFd, TCSANOW, &shared.saved);
    shared.rawMode.store(false);
  }
  if (shared.savedStderr >= 0) ::dup2(shared.savedStderr, STDERR_FILENO);
}

void Wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(shared.pipeWrite, &byte, 1);  // full: already awake
}

void RestoreAtExit() {
  EmergencyRestore();
}

namespace {

void OnEndSignal(int sig) {
  const int savedErrno = errno;
  if (shared.endSignalCount.fetch_add(1) > 0) {
    // The first one was not acted on: restore here and end as the signal would.
    EmergencyRestore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  shared.endSignal.store(sig);
  Wake();
  errno = savedErrno;
}

void OnNoteSignal(int sig) {
  const int savedErrno = errno;
  if (sig == SIGTSTP) shared.stop.store(true);
  if (sig == SIGCONT) shared.resumed.store(true);
  if (sig == SIGWINCH) shared.resized.store(true);
  Wake();
  errno = savedErrno;
}

void OnCrashSignal(int sig) {
  EmergencyRestore();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

#if defined(OXL_HAS_ASAN)
void OnSanitizerDeath() {
  EmergencyRestore();
}
#endif

template <std::size_t N>
bool Contains(const int (&list)[N], int sig) {
  return std::find(std::begin(list), std::end(list), sig) != std::end(list);
}

// Every signal to take over, in the order installed.
std::vector<int> SignalsToHandle() {
  std::vector<int> signals;
  signals.insert(signals.end(), std::begin(kEndSignals), std::end(kEndSignals));
  signals.insert(signals.end(), std::begin(kNoteSignals), std::end(kNoteSignals));
  signals.insert(signals.end(), std::begin(kCrashSignals), std::end(kCrashSignals));
  signals.push_back(SIGPIPE);
  auto untouched = [](int sig) {
    struct sigaction now = {};
    return ::sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
           now.sa_handler == SIG_DFL;
  };
  for (const int sig : kFatalSignals) {
    if (untouched(sig)) signals.push_back(sig);
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    if (untouched(sig)) signals.push_back(sig);
  }
#endif
  return signals;
}

}  // namespace

void Handlers::Install() {
  stack_t stack = {};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, &previousStack_);
  replaced_.clear();
  for (const int sig : SignalsToHandle()) {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    if (Contains(kEndSignals, sig)) {
      action.sa_handler = OnEndSignal;
      action.sa_flags = SA_RESTART;
    } else if (Contains(kNoteSignals, sig)) {
      action.sa_handler = OnNoteSignal;
      action.sa_flags = SA_RESTART;
    } else if (sig == SIGPIPE) {
      action.sa_handler = SIG_IGN;  // a failed write says it already
    } else {
      // A crash, or a signal that would end the process: restore, then die of it.
      action.sa_handler = OnCrashSignal;
      action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    }
    Replaced& replaced = replaced_.emplace_back(Replaced{sig, {}});
    ::sigaction(sig, &action, &replaced.previous);
  }
#if defined(OXL_HAS_ASAN)
  __sanitizer_set_death_callback(OnSanitizerDeath);
  __sanitizer_set_report_fd(
      reinterpret_cast<void*>(static_cast<std::intptr_t>(shared.savedStderr)));
#endif
}

void Handlers::Remove() {
#if defined(OXL_HAS_ASAN)
  __sanitizer_set_death_callback(nullptr);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(STDERR_FILENO)));
#endif
  for (const Replaced& replaced : replaced_)
    ::sigaction(replaced.signal, &replaced.previous, nullptr);
  replaced_.clear();
  ::sigaltstack(&previousStack_, nullptr);
}

}  // namespace hosts::terminal::session_signals
