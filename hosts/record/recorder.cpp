#include "hosts/record/recorder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "hosts/headless_host.h"
#include "hosts/host_kit.h"
#include "hosts/key_script.h"
#include "hosts/printable.h"
#include "hosts/program_run.h"
#include "hosts/record/stale_partials.h"
#include "hosts/record/video_writer.h"

namespace hosts::record {
namespace {

RecordStats lastStats;

// --- The unfinished file and the signals that would leave it behind ---------

// The hidden file being written, for the signal handler: a fixed buffer, set
// and cleared with the signals blocked.
char partialName[4096] = {};
volatile std::sig_atomic_t havePartial = 0;
// From the rename on the recording is complete: a signal sent then is noted
// and the run ends as it would have.
volatile std::sig_atomic_t fileInPlace = 0;
volatile std::sig_atomic_t lateSignal = 0;
volatile std::sig_atomic_t progressShown = 0;

// Signals whose default action ends the process (SIGKILL and SIGSTOP cannot
// be caught).
constexpr int kEndSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                               SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                               SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                               SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

void WriteStderr(const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    const ssize_t put = ::write(STDERR_FILENO, text, length);
    if (put <= 0) return;
    text += put;
    length -= static_cast<std::size_t>(put);
  }
}

// The signals a fault of the process itself raises: returning from their
// handler would run the fault again.
bool FaultSignal(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
         signal == SIGTRAP || signal == SIGSYS || signal == SIGABRT;
}

// Removes the unfinished file, says so, and lets the signal end the process
// as it would have: the shell sees 128 + the signal's number. Once the file
// is in place there is nothing left to stop: the signal is noted and the
// recording ends as it would have.
void EndOnSignal(int signal) {
  const int savedErrno = errno;
  if (fileInPlace != 0 && !FaultSignal(signal)) {
    lateSignal = signal;
    errno = savedErrno;
    return;
  }
  if (havePartial != 0) ::unlink(partialName);
  if (fileInPlace == 0) {
    if (progressShown != 0) WriteStderr("\n");
    WriteStderr(signal == SIGINT ? "oxlview: recording stopped (Ctrl+C); no file written\n"
                                 : "oxlview: recording stopped by a signal; no file written\n");
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);  // delivered as the handler returns
  errno = savedErrno;
}

// The handlers, in place for one recording; only where the signal still has
// its default action (a signal the user chose to ignore stays ignored).
class EndSignals {
 public:
  EndSignals() : guard_(Ending(), &EndOnSignal, EndSignalGuard::Take::kWhereDefault) {}

  // Holds them off while the unfinished file's name changes hands.
  struct Held {
    Held() {
      sigset_t all;
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, &saved);
    }
    ~Held() { ::pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    sigset_t saved;
  };

 private:
  static std::vector<int> Ending() {
    std::vector<int> signals(std::begin(kEndSignals), std::end(kEndSignals));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
  }
  EndSignalGuard guard_;
};

// The hidden file beside the target, made under a name no one else holds
// (O_EXCL: never an existing file, nor a link someone put there), locked for
// as long as it is ours (stale_partials.h), and either renamed over the
// target once complete or removed. Partials of the same name that no live
// recorder holds, left by SIGKILL, go first.
class PartialFile {
 public:
  explicit PartialFile(const std::filesystem::path& target) : target_(target) {
    fileInPlace = 0;
    lateSignal = 0;
    std::random_device random;
    const std::string base = target.filename().string().substr(0, 200);
    RemoveStalePartials(target.parent_path().string(), base);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string suffix;
      for (int i = 0; i < kPartialSuffixLength; ++i)
        suffix += kPartialLetters[random() % (sizeof kPartialLetters - 1)];
      const std::filesystem::path name = target.parent_path() / PartialName(base, suffix);
      if (name.string().size() >= sizeof partialName) throw Error{ENAMETOOLONG};
      const EndSignals::Held held;
      fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        if (errno != EEXIST) throw Error{errno};
        continue;
      }
      std::strcpy(partialName, name.c_str());
      havePartial = 1;
      if (Lock()) return;
      // Another run judged it stale in the moment before the lock: it is
      // gone, and the name may be someone else's now.
      ::close(fd_);
      fd_ = -1;
      havePartial = 0;
    }
    throw Error{EEXIST};
  }
  ~PartialFile() { Remove(); }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  int fd() const { return fd_; }

  // Puts the file in the target's place and closes it; false on failure.
  // The file reaches the disk before it takes the earlier one's place (a
  // failed write shows here, where a network file system reports it), and
  // stays open, so locked, until it has. A signal until the rename removes
  // the file; from the rename on the file is done. `step` (tests) is told of
  // each step first.
  bool Complete(std::string& why, const std::function<void(std::string_view)>& step) {
    if (step) step("close");
    // A file system that cannot sync (some FUSE ones) has nothing to report.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS) {
      why = std::strerror(errno);
      return false;
    }
    {
      const EndSignals::Held held;
      if (step) step("rename");
      if (::rename(partialName, target_.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
      }
      havePartial = 0;
      fileInPlace = 1;
    }
    ::close(fd_);
    fd_ = -1;
    return true;
  }

  void Remove() {
    const EndSignals::Held held;
    if (havePartial != 0) ::unlink(partialName);
    havePartial = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  struct Error {
    int code;
  };

 private:
  // Locks the new partial; false when, in the moment before, another run
  // took it for stale and removed it (the name no longer holds our file).
  bool Lock() {
    int got = 0;
    do {
      got = ::flock(fd_, LOCK_EX);
    } while (got != 0 && errno == EINTR);
    struct stat ours = {}, named = {};
    return got == 0 && ::fstat(fd_, &ours) == 0 && ::lstat(partialName, &named) == 0 &&
           named.st_dev == ours.st_dev && named.st_ino == ours.st_ino;
  }

  std::filesystem::path target_;
  int fd_ = -1;
};

// --- The show ---------------------------------------------------------------

// The video would hold no frame.
struct NoFrame {};

// The key script is used up; the recording ends at this show time.
struct ScriptRanOut {
  std::uint64_t atMicros;
};

// Emits every frame and every audio sample due up to the virtual time of a
// yield point: the screen as the program left it before it yielded is what
// the monitor showed all that while, and the music played with the levels
// set before the wait.
class FrameClock {
 public:
  // With `waitForBegin` nothing is kept until Begin.
  FrameClock(VideoWriter& writer, const RecordAudio& audio, bool waitForBegin)
      : firstFrame_(waitForBegin ? kNever : 0),
        firstSample_(waitForBegin ? kNever : 0),
        writer_(writer),
        audio_(audio) {}

  void CatchUp(std::uint64_t now) {
    // Frame k shows the machine at k / 70 s.
    while (frame_ * 1000000 <= now * kVideoFramesPerSecond) {
      if (frame_ >= firstFrame_)
        writer_.WriteFrame(machine::CaptureMachine(frame_));  // kept from Begin on
      ++frame_;
    }
    const std::uint64_t dueSamples = now * kAudioRateHz / 1000000;
    // A start (or stop) between two yields happened at the first of them.
    const bool playing = audio_.playing && audio_.playing();
    if (dueSamples > samples_) {
      const int count = static_cast<int>(dueSamples - samples_);
      sound_.assign(static_cast<std::size_t>(count) * kAudioChannels, 0.0f);
      if (playing) audio_.pull(sound_.data(), count);
      Keep(count);
    }
  }

  // The video starts with the next frame due.
  void Begin() {
    firstFrame_ = frame_;
    firstSample_ = frame_ * kAudioRateHz / kVideoFramesPerSecond;
  }

  // The sound up to the end of the last frame, so both tracks end together.
  void Close() {
    const std::uint64_t endSamples = frame_ * kAudioRateHz / kVideoFramesPerSecond;
    if (endSamples > samples_) {
      const int count = static_cast<int>(endSamples - samples_);
      sound_.assign(static_cast<std::size_t>(count) * kAudioChannels, 0.0f);
      Keep(count);
    }
  }

  std::uint64_t frames() const { return frame_ - std::min(frame_, firstFrame_); }
  std::uint64_t samples() const { return samples_ - std::min(samples_, firstSample_); }

 private:
  // Writes the `count` samples in sound_ that follow samples_, those before
  // the first kept sample left out, and moves samples_ on.
  void Keep(int count) {
    const std::uint64_t end = samples_ + static_cast<std::uint64_t>(count);
    const std::uint64_t from = std::max(samples_, std::min(firstSample_, end));
    if (end > from) {
      writer_.WriteAudio(sound_.data() + (from - samples_) * kAudioChannels,
                         static_cast<int>(end - from));
    }
    samples_ = end;
  }

  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  std::uint64_t firstFrame_, firstSample_;
  VideoWriter& writer_;
  const RecordAudio& audio_;
  std::vector<float> sound_;
  std::uint64_t frame_ = 0;
  std::uint64_t samples_ = 0;
};

// One line on a terminal, rewritten in place, never wider than the terminal
// (a line that wraps would leave a copy of itself on every update).
class Progress {
 public:
  Progress(bool enabled, std::size_t steps, const std::string& name)
      : enabled_(enabled && ::isatty(STDERR_FILENO) == 1),
        steps_(steps),
        name_(Printable(name)),
        start_(std::chrono::steady_clock::now()) {}

  void Show(std::size_t done, std::uint64_t showMicros, bool force = false) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastShown_ < std::chrono::milliseconds(100)) return;
    lastShown_ = now;
    const double wall = std::chrono::duration<double>(now - start_).count();
    const double show = static_cast<double>(showMicros) / 1e6;
    winsize size = {};
    const int columns =
        ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    const std::string line = ProgressLine(
        name_, steps_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(steps_), show,
        wall > 0 ? show / wall : 0.0, columns);
    // Over what the last one left, its tail blanked.
    std::string out = "\r" + line;
    if (line.size() < shownLength_) out += std::string(shownLength_ - line.size(), ' ');
    shownLength_ = line.size();
    WriteStderr(out.c_str());
    progressShown = 1;
  }
  void End() {
    if (enabled_ && progressShown != 0) WriteStderr("\n");
    progressShown = 0;
  }

  // "Recording NAME [####....] 12.3 s 8.1x", in fewer than `columns`
  // characters: the bar shrinks first, then the name loses its start.
  static std::string ProgressLine(const std::string& name, double part, double showSeconds,
                                  double speed, int columns) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %.1f s %.1fx", showSeconds, speed);
    const std::string figures = buffer;
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    constexpr std::size_t kBarMax = 30, kBarMin = 10;
    const std::size_t others = figures.size() + 3;  // " [", "]" and the figures
    std::string label = "Recording " + name;
    if (label.size() + others + kBarMin > room) {
      // Its end says the most.
      const std::string cut = "Recording ...";
      if (cut.size() + 8 + others + kBarMin > room) return ("Recording" + figures).substr(0, room);
      const std::size_t keep = room - cut.size() - others - kBarMin;
      label = cut + name.substr(name.size() - std::min(keep, name.size()));
    }
    const std::size_t width = std::min(kBarMax, room - label.size() - others);
    const auto filled =
        static_cast<std::size_t>(std::clamp(part, 0.0, 1.0) * static_cast<double>(width));
    return label + " [" + std::string(filled, '#') + std::string(width - filled, '.') + "]" +
           figures;
  }

 private:
  bool enabled_;
  std::size_t steps_;
  std::string name_;
  std::size_t shownLength_ = 0;
  std::chrono::steady_clock::time_point start_, lastShown_;
};

// The cores this process may run on (taskset, cgroups' cpusets).
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

// What is wrong with the file's name or the format it chose (empty: nothing).
std::string FormatProblem(const RecordSettings& settings, const VideoFormat& format) {
  if (settings.path.empty()) return "--record needs a file name";
  if (!format.error.empty()) return Printable(settings.path) + ": " + Printable(format.error);
  return "";
}

}  // namespace

std::string RecordingProblem(const RecordSettings& settings) {
  return FormatProblem(settings, ChooseVideoFormat(settings.path, settings.codecName));
}

RecordStats LastRecordStats() {
  return lastStats;
}

int RecordShow(void (*program)(), void (*releaseDevices)(), const RecordSettings& settings,
               const RecordAudio& audio) {
  lastStats = RecordStats{};
  const VideoFormat format = ChooseVideoFormat(settings.path, settings.codecName);
  if (const std::string problem = FormatProblem(settings, format); !problem.empty()) {
    TellUser(problem);
    return kRecordingUsageExit;
  }
  // Before anything is read or written: a FIFO's writer may never come, and
  // Ctrl+C must still end the wait.
  const EndSignals signals;

  std::vector<ScriptStep> steps;
  std::string origin;
  try {
    if (!settings.keysPath.empty()) {
      origin = KeyScriptOrigin(settings.keysPath);
      steps = ReadKeyScript(settings.keysPath);
    } else {
      origin = "the default show";
      steps = ParseKeyScript(settings.script, origin);
    }
  } catch (const ScriptError& e) {
    TellUser(e.what());
    return kRecordingUsageExit;
  }
  const std::size_t stepCount = steps.size();

  // The caller's path, as the caller's folder sees it.
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::absolute(settings.path, ec);
  const std::string shownPath = Printable(settings.path);
  if (ec || !std::filesystem::is_directory(target.parent_path(), ec)) {
    TellUser(shownPath + ": no such folder");
    return kRecordingFailedExit;
  }
  if (std::filesystem::is_directory(target, ec)) {
    TellUser(shownPath + ": is a folder");
    return kRecordingFailedExit;
  }
  std::optional<PartialFile> partial;
  try {
    partial.emplace(target);
  } catch (const PartialFile::Error& e) {
    TellUser(shownPath + ": cannot write in its folder: " + std::strerror(e.code));
    return kRecordingFailedExit;
  }

  RunEnd end;
  std::string failure, ranOut;
  bool noFrame = false;
  Progress progress(settings.progress, stepCount, target.filename().string());
  if (audio.playOffline) audio.playOffline(true);
  try {
    VideoWriter writer(partial->fd(), format, settings.dots,
                       settings.threads > 0 ? settings.threads : UsableCores());
    const bool waitForBegin = std::any_of(steps.begin(), steps.end(), [](const ScriptStep& step) {
      return step.kind == ScriptStep::Kind::kBegin;
    });
    FrameClock clock(writer, audio, waitForBegin);
    HeadlessHost host;
    // An hour of show without a key is a script that lost its way, not a show.
    host.idleLimitMicros = 3600ull * 1000000;
    ScriptPlayer player(std::move(steps));
    player.onBegin = [&] { clock.Begin(); };
    const auto endIfUsedUp = [&](HeadlessHost& h) {
      if (const std::optional<std::uint64_t> end = player.RanOut(h)) {
        clock.CatchUp(*end);
        throw ScriptRanOut{*end};
      }
    };
    host.onYield = [&](HeadlessHost& h) {
      endIfUsedUp(h);
      clock.CatchUp(h.NowMicros());
      player.Step(h);
      progress.Show(player.StepsDone(), h.NowMicros());
      endIfUsedUp(h);
    };
    std::optional<std::uint64_t> ranOutAt;
    end = RunToEnd(
        [&] {
          try {
            program();
          } catch (const ScriptRanOut& out) {
            ranOutAt = out.atMicros;
          }
        },
        releaseDevices);
    // What went wrong inside the run fails the recording as a write does.
    if (!end.failure.empty()) throw std::runtime_error(end.failure);
    // Every yield caught the clock up to its time; this adds the first frame
    // of a show that ended before it yielded.
    const std::uint64_t endMicros = ranOutAt.value_or(host.NowMicros());
    clock.CatchUp(endMicros);
    if (ranOutAt) {
      lastStats.ranOut = true;
      char at[32];
      std::snprintf(at, sizeof at, "%.1f", static_cast<double>(endMicros) / 1e6);
      ranOut = Printable(origin) + " ran out after line " + std::to_string(player.LastLine()) +
               ", at " + at + " s of the show: the recording ends there";
    }
    clock.Close();
    // A script that ends at its begin, or within a frame of it: a file of no
    // frame would not play, and would take an earlier recording's place.
    if (clock.frames() == 0) throw NoFrame{};
    writer.Finish();
    lastStats.frames = clock.frames();
    lastStats.audioFrames = clock.samples();
    lastStats.showMicros = endMicros;
    lastStats.programExitCode = end.exitCode;
    progress.Show(stepCount, endMicros, true);
  } catch (const NoFrame&) {
    noFrame = true;
  } catch (const std::exception& e) {
    failure = std::string("recording failed: ") + Printable(e.what());
  }
  if (audio.playOffline) audio.playOffline(false);
  progress.End();
  if (noFrame) {
    partial->Remove();
    TellUser(shownPath + ": the key script ends before the video's first frame; no file written");
    return kRecordingUsageExit;
  }
  std::string why;
  if (failure.empty() && !partial->Complete(why, settings.onFileStep))
    failure = shownPath + ": " + why;
  if (!failure.empty()) {
    partial->Remove();
    TellUser(failure + "; no file written");
    return kRecordingFailedExit;
  }
  // The show's own words, as a run on the terminal gives them; a script's
  // break is no one's Ctrl+C, so its "^C" is left out.
  if (!end.report.empty() && end.report != "^C") std::printf("%s\n", end.report.c_str());
  if (!end.detail.empty()) TellUser(Printable(end.detail));
  if (!ranOut.empty()) TellUser(ranOut);
  if (lateSignal != 0)
    TellUser("a signal came once " + shownPath + " was complete; the file is written");
  return end.exitCode;
}

}  // namespace hosts::record
