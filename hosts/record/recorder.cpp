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

// --- The unfinished file and the signals that would leave it behind ---------

// What the signal handler reads and writes, for one recording: a fixed
// buffer and flags, set and cleared with the signals blocked. Each recording
// starts from a fresh one, before its handlers are in place.
struct RecordingState {
  // The hidden file being written.
  char partialName[4096] = {};
  volatile std::sig_atomic_t havePartial = 0;
  // From the rename on the recording is complete: a signal sent then is
  // noted and the run ends as it would have.
  volatile std::sig_atomic_t fileInPlace = 0;
  volatile std::sig_atomic_t lateSignal = 0;
  volatile std::sig_atomic_t progressShown = 0;
};
RecordingState recording;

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
  if (recording.fileInPlace != 0 && !FaultSignal(signal)) {
    recording.lateSignal = signal;
    errno = savedErrno;
    return;
  }
  if (recording.havePartial != 0) ::unlink(recording.partialName);
  if (recording.fileInPlace == 0) {
    if (recording.progressShown != 0) WriteStderr("\n");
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
    std::random_device random;
    const std::string base = target.filename().string().substr(0, 200);
    RemoveStalePartials(target.parent_path().string(), base);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string suffix;
      for (int i = 0; i < kPartialSuffixLength; ++i)
        suffix += kPartialLetters[random() % (sizeof kPartialLetters - 1)];
      const std::filesystem::path name = target.parent_path() / PartialName(base, suffix);
      if (name.string().size() >= sizeof recording.partialName) throw Error{ENAMETOOLONG};
      const EndSignals::Held held;
      fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        if (errno != EEXIST) throw Error{errno};
        continue;
      }
      std::strcpy(recording.partialName, name.c_str());
      recording.havePartial = 1;
      if (Lock()) return;
      // Another run judged it stale in the moment before the lock: it is
      // gone, and the name may be someone else's now.
      ::close(fd_);
      fd_ = -1;
      recording.havePartial = 0;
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
      if (::rename(recording.partialName, target_.c_str()) != 0) {
        why = std::strerror(errno);
        return false;
      }
      recording.havePartial = 0;
      recording.fileInPlace = 1;
    }
    ::close(fd_);
    fd_ = -1;
    return true;
  }

  void Remove() {
    const EndSignals::Held held;
    if (recording.havePartial != 0) ::unlink(recording.partialName);
    recording.havePartial = 0;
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
    return got == 0 && ::fstat(fd_, &ours) == 0 && ::lstat(recording.partialName, &named) == 0 &&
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
      sound_.resize(static_cast<std::size_t>(count) * kAudioChannels);
      const int rendered = playing ? std::clamp(audio_.pull(sound_.data(), count), 0, count) : 0;
      std::fill(sound_.begin() + static_cast<std::ptrdiff_t>(rendered) * kAudioChannels,
                sound_.end(), 0.0f);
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
    recording.progressShown = 1;
  }
  void End() {
    if (enabled_ && recording.progressShown != 0) WriteStderr("\n");
    recording.progressShown = 0;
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

// --- One recording, phase by phase ------------------------------------------

// What the caller asked to record.
struct Request {
  void (*program)();
  void (*releaseDevices)();
  const RecordSettings& settings;
  const RecordAudio& audio;
};

// A recording that cannot go on: the line the user reads and the status.
// Nothing is written then, and an earlier file of the name is kept.
struct Refusal {
  int status;
  std::string line;
};

// The file's name and the format it chose.
void CheckFormat(const RecordSettings& settings, const VideoFormat& format) {
  if (settings.path.empty()) throw Refusal{kUsageExit, "--record needs a file name"};
  if (!format.error.empty())
    throw Refusal{kUsageExit, Printable(settings.path) + ": " + Printable(format.error)};
}

// The key script the show types, and how its messages name it.
struct Script {
  std::vector<ScriptStep> steps;
  std::string origin;
};

Script ReadScript(const RecordSettings& settings) {
  Script script;
  try {
    if (!settings.keysPath.empty()) {
      script.origin = KeyScriptOrigin(settings.keysPath);
      script.steps = ReadKeyScript(settings.keysPath);
    } else {
      script.origin = "the default show";
      script.steps = ParseKeyScript(settings.script, script.origin);
    }
  } catch (const ScriptError& e) {
    throw Refusal{kUsageExit, e.what()};
  }
  return script;
}

// The caller's path, as the caller's folder sees it, in a folder to write in.
std::filesystem::path Target(const RecordSettings& settings, const std::string& shownPath) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(settings.path, ec);
  if (ec || !std::filesystem::is_directory(target.parent_path(), ec))
    throw Refusal{kRecordingFailedExit, shownPath + ": no such folder"};
  if (std::filesystem::is_directory(target, ec))
    throw Refusal{kRecordingFailedExit, shownPath + ": is a folder"};
  return target;
}

// How the program's run on the headless machine ended.
struct ShowRun {
  RunEnd end;
  std::uint64_t endMicros = 0;
  // The script's last line, when it ran out before the program ended.
  std::optional<int> ranOutAfter;
};

// Runs the program on the headless machine, typing the script's keys and
// handing `clock` every frame and sample due at each yield point.
ShowRun PlayOnHost(const Request& request, std::vector<ScriptStep> steps, FrameClock& clock,
                   Progress& progress) {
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
  ShowRun run;
  run.end = RunToEnd(
      [&] {
        try {
          request.program();
        } catch (const ScriptRanOut& out) {
          ranOutAt = out.atMicros;
        }
      },
      request.releaseDevices);
  // What went wrong inside the run fails the recording as a write does.
  if (!run.end.failure.empty()) throw std::runtime_error(run.end.failure);
  run.endMicros = ranOutAt.value_or(host.NowMicros());
  if (ranOutAt) run.ranOutAfter = player.LastLine();
  return run;
}

// The show as played, once its video is complete in the unfinished file.
struct Played {
  RunEnd end;
  RecordStats stats;
  std::string ranOut;  // the line that says where the script ran out, or empty
};

std::string RanOutLine(const std::string& origin, int line, std::uint64_t endMicros) {
  char at[32];
  std::snprintf(at, sizeof at, "%.1f", static_cast<double>(endMicros) / 1e6);
  return Printable(origin) + " ran out after line " + std::to_string(line) + ", at " + at +
         " s of the show: the recording ends there";
}

// Plays the show into a video on `fd`. Throws NoFrame, and what a write, an
// encoder or the run threw.
Played WriteShow(int fd, const VideoFormat& format, const Request& request, Script script,
                 Progress& progress) {
  const std::size_t stepCount = script.steps.size();
  const RecordSettings& settings = request.settings;
  VideoWriter writer(fd, format, settings.dots,
                     settings.threads > 0 ? settings.threads : UsableCores());
  const bool waitForBegin =
      std::any_of(script.steps.begin(), script.steps.end(),
                  [](const ScriptStep& step) { return step.kind == ScriptStep::Kind::kBegin; });
  FrameClock clock(writer, request.audio, waitForBegin);
  const ShowRun run = PlayOnHost(request, std::move(script.steps), clock, progress);
  // Every yield caught the clock up to its time; this adds the first frame
  // of a show that ended before it yielded.
  clock.CatchUp(run.endMicros);
  Played played;
  played.end = run.end;
  if (run.ranOutAfter) {
    played.stats.ranOut = true;
    played.ranOut = RanOutLine(script.origin, *run.ranOutAfter, run.endMicros);
  }
  clock.Close();
  // A script that ends at its begin, or within a frame of it: a file of no
  // frame would not play, and would take an earlier recording's place.
  if (clock.frames() == 0) throw NoFrame{};
  writer.Finish();
  played.stats.frames = clock.frames();
  played.stats.audioFrames = clock.samples();
  played.stats.showMicros = run.endMicros;
  played.stats.programExitCode = run.end.exitCode;
  progress.Show(stepCount, run.endMicros, true);
  return played;
}

// The player plays offline and the progress line stands while the show
// plays; both are over before the user reads a word of how it went.
class Underway {
 public:
  Underway(const RecordAudio& audio, Progress& progress) : audio_(audio), progress_(progress) {
    if (audio_.playOffline) audio_.playOffline(true);
  }
  ~Underway() {
    if (audio_.playOffline) audio_.playOffline(false);
    progress_.End();
  }
  Underway(const Underway&) = delete;
  Underway& operator=(const Underway&) = delete;

 private:
  const RecordAudio& audio_;
  Progress& progress_;
};

// WriteShow with its failures refused: nothing of the show is kept then.
Played PlayShow(int fd, const VideoFormat& format, const Request& request, Script script,
                const std::filesystem::path& target, const std::string& shownPath) {
  Progress progress(request.settings.progress, script.steps.size(), target.filename().string());
  const Underway underway(request.audio, progress);
  try {
    return WriteShow(fd, format, request, std::move(script), progress);
  } catch (const NoFrame&) {
    throw Refusal{
        kUsageExit,
        shownPath + ": the key script ends before the video's first frame; no file written"};
  } catch (const std::exception& e) {
    throw Refusal{kRecordingFailedExit,
                  std::string("recording failed: ") + Printable(e.what()) + "; no file written"};
  }
}

// Puts the complete file in the target's place.
void KeepFile(PartialFile& partial, const RecordSettings& settings, const std::string& shownPath) {
  std::string why;
  if (!partial.Complete(why, settings.onFileStep))
    throw Refusal{kRecordingFailedExit, shownPath + ": " + why + "; no file written"};
}

// What the user reads once the file is in place: the show's own words, as a
// run on the terminal gives them (a script's break is no one's Ctrl+C, so
// its "^C" is left out), where the script ran out, and a signal that came
// too late to stop anything.
void TellEnd(const Played& played, const std::string& shownPath) {
  RunEnd shown = played.end;
  if (shown.report == "^C") shown.report.clear();
  shown.detail = Printable(shown.detail);
  PrintRunEnd(shown);
  TellUser(played.ranOut);
  if (recording.lateSignal != 0)
    TellUser("a signal came once " + shownPath + " was complete; the file is written");
}

}  // namespace

RecordResult RecordShow(void (*program)(), void (*releaseDevices)(), const RecordSettings& settings,
                        const RecordAudio& audio) {
  recording = RecordingState{};
  const std::string shownPath = Printable(settings.path);
  try {
    const VideoFormat format = ChooseVideoFormat(settings.path, settings.codecName);
    CheckFormat(settings, format);
    // Before anything is read or written: a FIFO's writer may never come, and
    // Ctrl+C must still end the wait.
    const EndSignals signals;
    Script script = ReadScript(settings);
    const std::filesystem::path target = Target(settings, shownPath);
    PartialFile partial(target);
    const Played played = PlayShow(partial.fd(), format, {program, releaseDevices, settings, audio},
                                   std::move(script), target, shownPath);
    KeepFile(partial, settings, shownPath);
    TellEnd(played, shownPath);
    return {played.end.exitCode, played.stats};
  } catch (const PartialFile::Error& e) {
    TellUser(shownPath + ": cannot write in its folder: " + std::strerror(e.code));
    return {kRecordingFailedExit, {}};
  } catch (const Refusal& refusal) {
    TellUser(refusal.line);
    return {refusal.status, {}};
  }
}

}  // namespace hosts::record
