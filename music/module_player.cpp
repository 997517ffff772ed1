// The module player's four operations over one playing module. A start reads
// the whole file through the pack's source, checks that it is a complete
// four-channel MOD, drops what its device's player ignored (the device table
// says), and hands it to the mixing path; a device output then plays it in
// the background, or the run pulls it offline, until StopPlayer. Channel
// levels live in one atomic word that the render reads.
#include "music/module_player.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <new>
#include <vector>

#include "machine/pack/pack_source.h"
#include "music/mixer.h"
#include "music/mod_layout.h"
#include "music/player_output.h"
#include "music/player_testing.h"
#include "music/sound_models.h"

namespace music {

namespace {

constexpr std::size_t kMaxFileNameLength = 52;
// Far above any four-channel MOD (31 samples of at most 128 KiB would be 4 MiB,
// but real ones stay well under 1 MiB).
constexpr std::size_t kDefaultMemoryBudget = 1 << 20;

// The levels last set and how many times (for tests). The render reads the
// levels from whichever thread pulls: an atomic, it stands outside the
// structs below, which are reset by assignment.
std::atomic<std::uint32_t> channelLevels{0xFFFFFFFFu};
std::uint64_t volumeCalls = 0;

// How starts play: set by the entry point and by tests, kept across runs.
struct PlayerSetup {
  PlayerOutputOpener openOutput = nullptr;
  OfflinePullOpener openPull = nullptr;
  bool offline = false;
  std::size_t memoryBudget = kDefaultMemoryBudget;
};
PlayerSetup setup;

// The module playing and where it plays (an output or a pull, or neither).
// The output or the pull goes before the mixer it pulls from: assigning a
// fresh one takes the members in order, the mixer last, and at the program's
// end the destructor gives them back first.
struct Playing {
  std::unique_ptr<PlayerOutput> output;
  std::unique_ptr<OfflinePull> pull;
  std::unique_ptr<ModuleMixer> mixer;

  Playing() = default;
  Playing(Playing&&) noexcept = default;
  Playing& operator=(Playing&&) noexcept = default;
  ~Playing() {
    output.reset();
    pull.reset();
  }
};
Playing playing;

// What the starts since InitPlayer came to, for the line after the run.
struct RunRecord {
  bool playedWithoutOutput = false;
  // Why the last start did not play, and every such reason while no start
  // has played.
  std::string startProblem;
  std::string startFailures;
  bool anyStartPlayed = false;
};
RunRecord run;

std::string TooBig(const char* name) {
  return std::string(name) + ": larger than the player's " + std::to_string(setup.memoryBudget) +
         " bytes of memory";
}

bool PlainName(const char* name) {
  if (!name) return false;
  const std::size_t length = std::strlen(name);
  return length > 0 && length <= kMaxFileNameLength && !std::strchr(name, '/') &&
         !std::strchr(name, '\\');
}

enum class Load { kOk, kUnreadable, kTooBig };

// The whole file into `bytes`; kTooBig when it would pass the memory budget.
// Only a regular file is read (a FIFO, a device or a folder is not a module),
// and never more than one byte past the budget, whatever size it claims.
Load ReadWholeFile(const char* name, std::vector<std::uint8_t>& bytes) {
  machine::pack::Opened opened = machine::pack::CurrentSource().Open(name);
  if (!opened.member) {
    run.startProblem = std::string(name) + ": " + opened.reason;
    return Load::kUnreadable;
  }
  machine::pack::Member& file = *opened.member;
  const std::int64_t known = file.KnownSize();
  if (known > static_cast<std::int64_t>(setup.memoryBudget)) {
    run.startProblem = TooBig(name);
    return Load::kTooBig;
  }
  // may throw std::bad_alloc
  bytes.resize(known >= 0 ? static_cast<std::size_t>(known) + 1 : setup.memoryBudget + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const long n = file.Read(bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      run.startProblem = std::string(name) + ": " + file.Problem();
      return Load::kUnreadable;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > setup.memoryBudget) {
    run.startProblem = TooBig(name);
    return Load::kTooBig;
  }
  bytes.resize(got);
  return Load::kOk;
}

}  // namespace

void InitPlayer() {
  run = RunRecord{};
}

void SetChannelVolumes(std::uint8_t channel1, std::uint8_t channel2, std::uint8_t channel3,
                       std::uint8_t channel4) {
  ++volumeCalls;
  const std::uint32_t packed = PackLevels(channel1, channel2, channel3, channel4);
  channelLevels.store(packed, std::memory_order_release);
  if (playing.output) playing.output->LevelsSet(packed);
}

namespace {

void StartModule(std::uint16_t& status, std::uint16_t deviceCode, std::uint16_t mixingRate,
                 std::uint8_t sbPro, std::uint8_t playMode, const char* fileName) {
  if (playing.mixer) {
    status = kPlayAlreadyPlaying;
    return;
  }
  status = kPlayNotAModule;
  if (!PlainName(fileName)) return;
  try {
    std::vector<std::uint8_t> file;
    switch (ReadWholeFile(fileName, file)) {
      case Load::kUnreadable:
        return;
      case Load::kTooBig:
        status = kPlayOutOfMemory;
        return;
      case Load::kOk:
        break;
    }
    if (!ReadModLayout(file)) return;
    const SoundDevice* device = FindSoundDevice(deviceCode, sbPro != 0);
    if (device && device->ignoresVolumeSlides) ClearVolumeSlides(file);
    const DeviceModel model = ModelForDevice(deviceCode, mixingRate, sbPro);
    playing.mixer =
        std::make_unique<ModuleMixer>(file, model, channelLevels, playMode == kPlayModeLoop);
    // libopenmpt picks the format by itself: bytes that passed the MOD layout
    // check may still load as another format (an S3M header with a MOD tag
    // at 1,080). Only what it too takes for a four-channel MOD plays.
    if (playing.mixer->formatType() != "mod" || playing.mixer->channelCount() != 4) {
      playing = Playing{};
      return;
    }
    if (setup.offline && setup.openPull) playing.pull = setup.openPull(*playing.mixer);
    if (!setup.offline && setup.openOutput) playing.output = setup.openOutput(*playing.mixer);
    if (playing.pull == nullptr && (!playing.output || playing.output->silent()))
      run.playedWithoutOutput = true;
    status = kPlayStarted;
  } catch (const std::bad_alloc&) {
    playing = Playing{};
    status = kPlayOutOfMemory;
    run.startProblem.clear();  // PlayModule says it, where running short is taken care of
  } catch (const std::exception&) {
    playing = Playing{};
    status = kPlayNotAModule;
  }
}

}  // namespace

void PlayModule(std::uint16_t& status, std::uint16_t deviceCode, std::uint16_t mixingRate,
                std::uint8_t sbPro, std::uint8_t playMode, const char* fileName) {
  run.startProblem.clear();
  StartModule(status, deviceCode, mixingRate, sbPro, playMode, fileName);
  if (status == kPlayStarted) {
    run.anyStartPlayed = true;
    return;
  }
  if (status == kPlayAlreadyPlaying) return;
  // Only words for the end of the run: when memory is too short even for
  // them, the run goes on without.
  try {
    if (run.startProblem.empty()) {
      const std::string name = fileName ? fileName : "";
      run.startProblem = name + (status == kPlayOutOfMemory ? ": out of memory while loading it"
                                                            : ": not a four-channel MOD module");
    }
    if (!run.startFailures.empty()) run.startFailures += "; ";
    run.startFailures += run.startProblem;
  } catch (const std::bad_alloc&) {
    run.startProblem.clear();
  }
}

std::string MusicNotPlayedReason() {
  return run.anyStartPlayed ? "" : run.startFailures;
}

void StopPlayer() {
  playing = Playing{};
}

bool PlayedWithoutOutput() {
  return run.playedWithoutOutput;
}

void UsePlayerOutput(PlayerOutputOpener open) {
  setup.openOutput = open;
}

void UseOfflinePull(OfflinePullOpener open) {
  setup.openPull = open;
}

void PlayOffline(bool offline) {
  setup.offline = offline;
}

bool PlayingOffline() {
  return playing.pull != nullptr;
}

int PullOffline(float* out, int frames) {
  return playing.pull ? playing.pull->Pull(out, frames) : 0;
}

namespace player_testing {

void SetMemoryBudget(std::size_t bytes) {
  setup.memoryBudget = bytes ? bytes : kDefaultMemoryBudget;
}
std::size_t MemoryBudget() {
  return setup.memoryBudget;
}

std::uint32_t ChannelLevels() {
  return channelLevels.load();
}
std::uint64_t VolumeCalls() {
  return volumeCalls;
}

Route CurrentRoute() {
  if (playing.pull) return Route::kOffline;
  if (!playing.output) return Route::kNone;
  return playing.output->silent() ? Route::kSilentSink : Route::kDevice;
}

DeviceModel PlayingModel() {
  return playing.mixer ? playing.mixer->model() : DeviceModel{0, 0, 0, 0.0};
}
std::uint64_t FramesRendered() {
  return playing.mixer ? playing.mixer->framesRendered() : 0;
}
double SongSeconds() {
  return playing.mixer ? playing.mixer->durationSeconds() : 0.0;
}

void RenderModelFrames(float* out, int frames) {
  if (PlayingOffline()) playing.mixer->Render(out, frames);
}

}  // namespace player_testing

}  // namespace music
