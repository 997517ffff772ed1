// The thin layer between the mixing path and the host: SDL's audio device
// pulls frames from a ModuleMixer in its callback (the old timer interrupt's
// part), resampled from the device model's rate to the host device's rate by
// libsoxr, fed a few model frames at a time, so what was rendered before a
// volume change is out of the way within one device buffer.
// Without a usable host device a thread of our own renders at real-time pace
// into nothing, so the module still "plays"; a capture sink opens no device at
// all and lets a test pull what the device would have received.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "music/mixer.h"

struct soxr;

namespace music {

// A stream converter from one rate to another for interleaved float frames,
// pulling its input from `source` 64 frames at a time as it needs them:
// libsoxr, linear phase, 20 bits, flat to 78 % of the input's Nyquist
// frequency and rejecting images from 103 % (audio_output.cpp says why),
// holding back only a few milliseconds of input.
class RateConverter {
 public:
  using Source = void (*)(void* state, float* out, int frames);
  // Throws std::bad_alloc when libsoxr cannot be set up.
  RateConverter(int inRateHz, int outRateHz, int channels, Source source, void* state);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // Exactly `frames` output frames; should the converter fail, the rest is
  // silence. Returns how many were converted.
  int Read(float* out, int frames);
  // Input frames pulled from the source so far.
  std::int64_t framesPulled() const { return framesPulled_; }

  // Model frames the source is asked for at a time: 2.9 ms at 22 kHz.
  static constexpr int kBlockFrames = 64;

 private:
  soxr* soxr_ = nullptr;
  int channels_ = 1;
  Source source_ = nullptr;
  void* state_ = nullptr;
  std::vector<float> block_;  // the source's last block
  int blockAt_ = 0;           // its first frame not yet taken by libsoxr
  int blockEnd_ = 0;
  std::int64_t framesPulled_ = 0;
};

// Before the sound library is used at all: it logs nothing, installs no signal
// handlers of its own and names its device streams after the program. Nothing
// to do where the output is not SDL (the web page's).
void QuietAudioLibrary();

class AudioOutput {
 public:
  enum class Kind { kDevice, kSilentSink, kCapture };

  // Starts pulling from `mixer`, which must outlive the output: a host device
  // when one opens, else the silent sink; with `capture` only the conversion.
  AudioOutput(ModuleMixer& mixer, bool capture);
  // Stops pulling and gives back the device, the audio subsystem and the
  // thread. A host device first plays out what it holds, ending in silence.
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  Kind kind() const { return kind_; }
  int hostRateHz() const { return hostRateHz_; }
  int hostChannels() const { return hostChannels_; }

  // Fills `frames` interleaved host frames: what the device callback hands on.
  void Fill(float* out, int frames);
  // The program set the levels (PackLevels). The mix reads them itself; an
  // output that applies the output gain later (the web page's) hands it on
  // here at once. Nothing to do for the others.
  void LevelsSet(std::uint32_t packedLevels);

  // From now on Fill fades what it hands on to silence within a few
  // milliseconds and then hands on only silence.
  void BeginDrain();
  // Host frames of silence handed on since the drain's fade ended.
  std::int64_t silentFramesHandedOn() const { return silentFrames_.load(); }

 private:
  void Start(bool capture);
  void Release();
  void PlayOut();
  bool OpenDevice();
  void SilentSinkLoop();
  void Convert(float* out, int frames);
  static void Callback(void* self, std::uint8_t* stream, int bytes);
  static void ModelFrames(void* self, float* out, int frames);

  ModuleMixer& mixer_;
  Kind kind_ = Kind::kCapture;
  int hostRateHz_ = 48000;
  int hostChannels_ = 2;
  std::uint32_t device_ = 0;
  bool audioInitialised_ = false;
  // Owned; none when the rates are the same. A plain pointer, so that an
  // output without the converter (the web page's) never needs its code.
  RateConverter* resampler_ = nullptr;
  std::vector<float> resampled_;  // model channels at the host's rate

  std::atomic<bool> draining_{false};
  int drainFadeLeft_ = -1;  // audio thread only: frames of the fade still to go
  std::atomic<std::int64_t> silentFrames_{0};

  std::thread sink_;
  std::mutex sinkMutex_;
  std::condition_variable sinkWake_;
  bool sinkStop_ = false;
};

}  // namespace music
