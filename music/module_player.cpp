// The module player's four operations over one playing module. A start reads
// the whole file from the current directory, checks that it is a complete
// four-channel MOD, drops effect A in Sound Blaster Pro mode, and hands it to
// the mixing path; the output layer then plays it in the background until
// StopPlayer. Channel levels live in one atomic word that the render reads.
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

std::atomic<std::uint32_t> channelLevels{0xFFFFFFFFu};
std::uint64_t volumeCalls = 0;
std::unique_ptr<ModuleMixer> mixer;
PlayerOutputOpener openOutput = nullptr;
std::unique_ptr<PlayerOutput> output;
std::size_t memoryBudget = kDefaultMemoryBudget;
bool offlinePull = false;
bool playedWithoutOutput = false;
// Why the last start did not play, and every such reason since InitPlayer
// while no start has played.
std::string startProblem;
std::string startFailures;
bool anyStartPlayed = false;

std::string TooBig(const char* name) {
  return std::string(name) + ": larger than the player's " + std::to_string(memoryBudget) +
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
    startProblem = std::string(name) + ": " + opened.reason;
    return Load::kUnreadable;
  }
  machine::pack::Member& file = *opened.member;
  const std::int64_t known = file.KnownSize();
  if (known > static_cast<std::int64_t>(memoryBudget)) {
    startProblem = TooBig(name);
    return Load::kTooBig;
  }
  // may throw std::bad_alloc
  bytes.resize(known >= 0 ? static_cast<std::size_t>(known) + 1 : memoryBudget + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const long n = file.Read(bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      startProblem = std::string(name) + ": " + file.Problem();
      return Load::kUnreadable;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > memoryBudget) {
    startProblem = TooBig(name);
    return Load::kTooBig;
  }
  bytes.resize(got);
  return Load::kOk;
}

}  // namespace

void InitPlayer() {
  playedWithoutOutput = false;
  startFailures.clear();
  anyStartPlayed = false;
}

void SetChannelVolumes(std::uint8_t channel1, std::uint8_t channel2, std::uint8_t channel3,
                       std::uint8_t channel4) {
  ++volumeCalls;
  const std::uint32_t packed = PackLevels(channel1, channel2, channel3, channel4);
  channelLevels.store(packed, std::memory_order_release);
  if (output) output->LevelsSet(packed);
}

namespace {

void StartModule(std::uint16_t& status, std::uint16_t deviceCode, std::uint16_t mixingRate,
                 std::uint8_t sbPro, std::uint8_t playMode, const char* fileName) {
  if (mixer) {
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
    if (sbPro) ClearVolumeSlides(file);
    const DeviceModel model = ModelForDevice(deviceCode, mixingRate, sbPro);
    mixer = std::make_unique<ModuleMixer>(file, model, channelLevels, playMode == kPlayModeLoop);
    // libopenmpt picks the format by itself: bytes that passed the MOD layout
    // check may still load as another format (an S3M header with a MOD tag
    // at 1,080). Only what it too takes for a four-channel MOD plays.
    if (mixer->formatType() != "mod" || mixer->channelCount() != 4) {
      mixer.reset();
      return;
    }
    if (openOutput) output = openOutput(*mixer, offlinePull);
    if (!output || output->kind() == PlayerOutput::Kind::kSilentSink) playedWithoutOutput = true;
    status = kPlayStarted;
  } catch (const std::bad_alloc&) {
    output.reset();
    mixer.reset();
    status = kPlayOutOfMemory;
    startProblem.clear();  // PlayModule says it, where running short is taken care of
  } catch (const std::exception&) {
    output.reset();
    mixer.reset();
    status = kPlayNotAModule;
  }
}

}  // namespace

void PlayModule(std::uint16_t& status, std::uint16_t deviceCode, std::uint16_t mixingRate,
                std::uint8_t sbPro, std::uint8_t playMode, const char* fileName) {
  startProblem.clear();
  StartModule(status, deviceCode, mixingRate, sbPro, playMode, fileName);
  if (status == kPlayStarted) {
    anyStartPlayed = true;
    return;
  }
  if (status == kPlayAlreadyPlaying) return;
  // Only words for the end of the run: when memory is too short even for
  // them, the run goes on without.
  try {
    if (startProblem.empty()) {
      const std::string name = fileName ? fileName : "";
      startProblem = name + (status == kPlayOutOfMemory ? ": out of memory while loading it"
                                                        : ": not a four-channel MOD module");
    }
    if (!startFailures.empty()) startFailures += "; ";
    startFailures += startProblem;
  } catch (const std::bad_alloc&) {
    startProblem.clear();
  }
}

std::string MusicNotPlayedReason() {
  return anyStartPlayed ? "" : startFailures;
}

void StopPlayer() {
  output.reset();
  mixer.reset();
}

bool PlayedWithoutOutput() {
  return playedWithoutOutput;
}

void UsePlayerOutput(PlayerOutputOpener open) {
  openOutput = open;
}

void PlayOffline(bool offline) {
  offlinePull = offline;
}

bool PlayingOffline() {
  return output && output->kind() == PlayerOutput::Kind::kOffline;
}

void PullOffline(float* out, int frames) {
  if (PlayingOffline()) output->PullOffline(out, frames);
}

namespace player_testing {

void SetMemoryBudget(std::size_t bytes) {
  memoryBudget = bytes ? bytes : kDefaultMemoryBudget;
}
std::size_t MemoryBudget() {
  return memoryBudget;
}

std::uint32_t ChannelLevels() {
  return channelLevels.load();
}
std::uint64_t VolumeCalls() {
  return volumeCalls;
}

Route CurrentRoute() {
  if (!output) return Route::kNone;
  switch (output->kind()) {
    case PlayerOutput::Kind::kDevice:
      return Route::kDevice;
    case PlayerOutput::Kind::kSilentSink:
      return Route::kSilentSink;
    case PlayerOutput::Kind::kOffline:
      return Route::kOffline;
  }
  return Route::kNone;
}

DeviceModel PlayingModel() {
  return mixer ? mixer->model() : DeviceModel{0, 0, 0, 0.0};
}
std::uint64_t FramesRendered() {
  return mixer ? mixer->framesRendered() : 0;
}
double SongSeconds() {
  return mixer ? mixer->durationSeconds() : 0.0;
}

void RenderModelFrames(float* out, int frames) {
  if (PlayingOffline()) mixer->Render(out, frames);
}

}  // namespace player_testing

}  // namespace music
