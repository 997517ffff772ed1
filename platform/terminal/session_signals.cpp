// The terminal session's signal handlers: an end signal asks the program to
// end, a note (stop, continue, resize) is passed on, and a crash or any other
// deadly signal restores the terminal before the process dies of it.
#include "platform/terminal/session_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>

#include "platform/terminal/terminal_session.h"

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

namespace platform {
namespace session_signals {

HandlerState state;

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
// it has not yet sent is dropped (once) to make room for what restores it.
void RawWrite(int fd, const char* bytes, std::size_t length) {
  bool flushed = false;
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !flushed) {
      ::tcflush(fd, TCOFLUSH);
      flushed = true;
      continue;
    }
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: what every abrupt way out must still do.
void EmergencyRestore() {
  if (state.screen) {
    RawWrite(state.outputFd, "\x18", 1);  // CAN: cut off a sequence half written
    RawWrite(state.outputFd, state.restore, state.restoreLength);
    state.screen = 0;
  }
  if (state.rawMode) {
    ::tcsetattr(state.inputFd, TCSANOW, &state.saved);
    state.rawMode = 0;
  }
  if (state.savedStderr >= 0) ::dup2(state.savedStderr, STDERR_FILENO);
}

void Wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(state.pipeWrite, &byte, 1);  // full: already awake
}

// A library that calls exit() mid-run must not leave the terminal raw.
void RestoreAtExit() {
  EmergencyRestore();
}

namespace {

void OnEndSignal(int sig) {
  const int savedErrno = errno;
  if (state.endSignalCount.fetch_add(1) > 0) {
    // The first one was not acted on: restore here and end as the signal would.
    EmergencyRestore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  state.endSignal.store(sig);
  Wake();
  errno = savedErrno;
}

void OnNoteSignal(int sig) {
  const int savedErrno = errno;
  if (sig == SIGTSTP) state.stop.store(true);
  if (sig == SIGCONT) state.resumed.store(true);
  if (sig == SIGWINCH) state.resized.store(true);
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

bool Contains(const int* list, std::size_t count, int sig) {
  for (std::size_t i = 0; i < count; ++i) {
    if (list[i] == sig) return true;
  }
  return false;
}

void Handle(int sig) {
  if (state.handledCount < kMaxHandled) state.handled[state.handledCount++] = sig;
}

// Every signal with a handler of ours, in the order installed.
void ListHandledSignals() {
  state.handledCount = 0;
  for (const int sig : kEndSignals) Handle(sig);
  for (const int sig : kNoteSignals) Handle(sig);
  for (const int sig : kCrashSignals) Handle(sig);
  Handle(SIGPIPE);
  auto untouched = [](int sig) {
    struct sigaction now = {};
    return ::sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
           now.sa_handler == SIG_DFL;
  };
  for (const int sig : kFatalSignals) {
    if (untouched(sig)) Handle(sig);
  }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    if (untouched(sig)) Handle(sig);
  }
#endif
}

}  // namespace

void InstallHandlers() {
  stack_t stack = {};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, &state.previousStack);
  ListHandledSignals();
  for (int i = 0; i < state.handledCount; ++i) {
    const int sig = state.handled[i];
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    if (Contains(kEndSignals, std::size(kEndSignals), sig)) {
      action.sa_handler = OnEndSignal;
      action.sa_flags = SA_RESTART;
    } else if (Contains(kNoteSignals, std::size(kNoteSignals), sig)) {
      action.sa_handler = OnNoteSignal;
      action.sa_flags = SA_RESTART;
    } else if (sig == SIGPIPE) {
      action.sa_handler = SIG_IGN;  // a failed write says it already
    } else {
      // A crash, or a signal that would end the process: restore, then die of it.
      action.sa_handler = OnCrashSignal;
      action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    }
    ::sigaction(sig, &action, &state.previous[i]);
  }
#if defined(OXL_HAS_ASAN)
  __sanitizer_set_death_callback(OnSanitizerDeath);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(state.savedStderr)));
#endif
}

void RemoveHandlers() {
#if defined(OXL_HAS_ASAN)
  __sanitizer_set_death_callback(nullptr);
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(STDERR_FILENO)));
#endif
  for (int i = 0; i < state.handledCount; ++i)
    ::sigaction(state.handled[i], &state.previous[i], nullptr);
  state.handledCount = 0;
  ::sigaltstack(&state.previousStack, nullptr);
}

}  // namespace session_signals

void TerminalSession::StopProcess() {
  // SIGTSTP with its default action, not SIGSTOP: only the former is
  // ignored in an orphaned process group. raise() delivers it to this thread
  // before returning; the stop itself takes the whole process.
  struct sigaction stop = {};
  struct sigaction ours = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp, previous;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &tstp, &previous);
  std::raise(SIGTSTP);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace platform
