#include "platform/record/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/headless_host.h"
#include "platform/key_script.h"
#include "platform/record/video_writer.h"

namespace platform {
namespace {

RecordStats lastStats;

volatile std::sig_atomic_t stopSignal = 0;
void NoteStop(int signal) {
  stopSignal = signal;
}

// The script is done and the program waits for keys no one will type.
struct Stranded {};
struct Interrupted {
  int signal;
};

// Emits every frame and every audio sample due up to the virtual time of a
// yield point: the screen as the program left it before it yielded is what
// the monitor showed all that while, and the music played with the levels
// set before the wait.
class FrameClock {
 public:
  // With `waitForBegin` nothing is kept until Begin.
  FrameClock(VideoWriter& writer, const RecordAudio& audio, DotsPerCell dots, bool waitForBegin)
      : firstFrame_(waitForBegin ? kNever : 0),
        firstSample_(waitForBegin ? kNever : 0),
        writer_(writer),
        audio_(audio),
        dots_(dots),
        pixels_(static_cast<std::size_t>(RasterWidth(dots)) * kRasterHeight) {}

  void CatchUp(std::uint64_t now) {
    // Frame k shows the machine at k / 70 s.
    while (frame_ * 1000000 <= now * kVideoFramesPerSecond) {
      if (frame_ >= firstFrame_) {  // kept from Begin on
        Rasterize(CaptureMachine(frame_), dots_, pixels_.data());
        writer_.WriteFrame(pixels_.data());
      }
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
  DotsPerCell dots_;
  std::vector<std::uint32_t> pixels_;
  std::vector<float> sound_;
  std::uint64_t frame_ = 0;
  std::uint64_t samples_ = 0;
};

// A bar that redraws itself in place on a terminal.
class Progress {
 public:
  Progress(bool enabled, std::size_t steps, std::string name)
      : enabled_(enabled && ::isatty(STDERR_FILENO) == 1),
        steps_(steps),
        name_(std::move(name)),
        start_(std::chrono::steady_clock::now()) {}

  void Show(std::size_t done, std::uint64_t showMicros, bool force = false) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastShown_ < std::chrono::milliseconds(100)) return;
    lastShown_ = now;
    constexpr int kWidth = 30;
    const int filled = steps_ == 0 ? kWidth : static_cast<int>(done * kWidth / steps_);
    const double wall = std::chrono::duration<double>(now - start_).count();
    const double show = static_cast<double>(showMicros) / 1e6;
    std::fprintf(stderr, "\rRecording %s [%s%s] %5.1f s of show, %4.1fx real time", name_.c_str(),
                 std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(), show,
                 wall > 0 ? show / wall : 0.0);
    std::fflush(stderr);
  }
  void End() {
    if (enabled_) std::fputs("\n", stderr);
  }

 private:
  bool enabled_;
  std::size_t steps_;
  std::string name_;
  std::chrono::steady_clock::time_point start_, lastShown_;
};

std::vector<ScriptStep> Script(const RecordSettings& settings) {
  return settings.keysPath.empty() ? ParseKeyScript(DefaultShowScript(), "the default show")
                                   : ReadKeyScript(settings.keysPath);
}

}  // namespace

std::string RecordingProblem(const RecordSettings& settings) {
  if (settings.path.empty()) return "--record needs a file name";
  const VideoFormat format = ChooseVideoFormat(settings.path, settings.codecName);
  if (!format.error.empty()) return settings.path + ": " + format.error;
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::absolute(settings.path, ec);
  const std::filesystem::path folder = target.parent_path();
  if (ec || !std::filesystem::is_directory(folder, ec)) return settings.path + ": no such folder";
  if (std::filesystem::is_directory(target, ec)) return settings.path + ": is a folder";
  if (::access(folder.c_str(), W_OK) != 0) return settings.path + ": the folder is not writable";
  try {
    Script(settings);
  } catch (const ScriptError& e) {
    return e.what();
  }
  return "";
}

RecordStats LastRecordStats() {
  return lastStats;
}

int RecordShow(void (*program)(), void (*releaseDevices)(), const RecordSettings& settings,
               const RecordAudio& audio) {
  lastStats = RecordStats{};
  if (const std::string problem = RecordingProblem(settings); !problem.empty()) {
    std::fprintf(stderr, "oxlview: %s\n", problem.c_str());
    return 2;
  }
  const VideoFormat format = ChooseVideoFormat(settings.path, settings.codecName);
  std::vector<ScriptStep> steps = Script(settings);
  const std::size_t stepCount = steps.size();
  // Written beside the target and renamed into place once complete. The
  // extension stays last: the muxer is chosen from it.
  const std::filesystem::path target = std::filesystem::absolute(settings.path);
  const std::filesystem::path partial =
      target.parent_path() /
      ("." + target.filename().string() + ".partial" + target.extension().string());

  struct sigaction saved[2] = {};
  {
    stopSignal = 0;
    struct sigaction action = {};
    action.sa_handler = &NoteStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &saved[0]);
    sigaction(SIGTERM, &action, &saved[1]);
  }
  int status = 0;
  std::string failure;
  Progress progress(settings.progress, stepCount, target.filename().string());
  if (audio.useCaptureSink) audio.useCaptureSink(true);
  try {
    VideoWriter writer(partial.string(), format.codec, RasterWidth(settings.dots), kRasterHeight);
    const bool waitForBegin = std::any_of(steps.begin(), steps.end(), [](const ScriptStep& step) {
      return step.kind == ScriptStep::Kind::kBegin;
    });
    FrameClock clock(writer, audio, settings.dots, waitForBegin);
    HeadlessHost host;
    // An hour of show without a key is a script that lost its way, not a show.
    host.idleLimitMicros = 3600ull * 1000000;
    ScriptPlayer player(std::move(steps));
    player.onBegin = [&] { clock.Begin(); };
    host.onYield = [&](HeadlessHost& h) {
      if (stopSignal != 0) throw Interrupted{stopSignal};
      clock.CatchUp(h.NowMicros());
      player.Step(h);
      progress.Show(player.StepsDone(), h.NowMicros());
      if (player.Stranded(h)) throw Stranded{};
    };
    try {
      program();
    } catch (const ProgramEnded& end) {
      lastStats.programExitCode = end.exitCode;
    } catch (const Stranded&) {
      // The script has ended the recording.
    }
    clock.CatchUp(host.NowMicros());
    clock.Close();
    try {
      releaseDevices();
    } catch (...) {
    }
    writer.Finish();
    lastStats.frames = clock.frames();
    lastStats.audioFrames = clock.samples();
    lastStats.showMicros = host.NowMicros();
    progress.Show(stepCount, host.NowMicros(), true);
  } catch (const Interrupted& i) {
    status = 128 + i.signal;
    failure = "recording stopped; no file written";
  } catch (const std::exception& e) {
    status = 1;
    failure = std::string("recording failed: ") + e.what();
  }
  try {
    releaseDevices();
  } catch (...) {
  }
  if (audio.useCaptureSink) audio.useCaptureSink(false);
  progress.End();
  sigaction(SIGINT, &saved[0], nullptr);
  sigaction(SIGTERM, &saved[1], nullptr);
  std::error_code ec;
  if (status == 0) {
    std::filesystem::rename(partial, target, ec);
    if (ec) {
      status = 1;
      failure = target.string() + ": " + ec.message();
    }
  }
  if (status != 0) {
    std::filesystem::remove(partial, ec);
    std::fprintf(stderr, "oxlview: %s\n", failure.c_str());
  }
  return status;
}

}  // namespace platform
