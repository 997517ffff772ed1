// The native sound output: SDL's audio device pulls frames from a ModuleMixer
// in its callback (the old timer interrupt's part), resampled from the device
// model's rate to the device's rate by libsoxr (rate_converter.h), fed a few
// model frames at a time, so what was rendered before a volume change is out
// of the way within one device buffer.
// Without a usable device a thread of our own renders at real-time pace into
// nothing, so the module still "plays". A run that takes the sound itself
// pulls it through offline_pull.h instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hosts/audio/rate_converter.h"
#include "music/mixer.h"
#include "music/player_output.h"

namespace hosts::audio {

// Before the sound library is used at all: it logs nothing, installs no signal
// handlers of its own and names its device streams after the program. Nothing
// to do where the output is not SDL (the web page's).
void QuietAudioLibrary();

// The player's opener of this output (music::UsePlayerOutput).
std::unique_ptr<music::PlayerOutput> OpenSdlOutput(music::ModuleMixer& mixer);

class SdlOutput final : public music::PlayerOutput {
 public:
  // Starts pulling from `mixer`, which must outlive the output: a device when
  // one opens, else the silent sink.
  explicit SdlOutput(music::ModuleMixer& mixer);
  // Stops pulling and gives back the device, the audio subsystem and the
  // thread. A host device first plays out what it holds, ending in silence.
  ~SdlOutput() override;
  SdlOutput(const SdlOutput&) = delete;
  SdlOutput& operator=(const SdlOutput&) = delete;

  bool silent() const override { return !device_; }
  int hostRateHz() const { return hostRateHz_; }
  int hostChannels() const { return hostChannels_; }

  // Fills `frames` interleaved host frames: what the device callback hands on.
  void Fill(float* out, int frames);

  // From now on Fill fades what it hands on to silence within a few
  // milliseconds and then hands on only silence.
  void BeginDrain();

 private:
  void Start();
  void Release();
  void PlayOut();
  bool OpenDevice();
  void SilentSinkLoop();
  void Convert(float* out, int frames);
  static void Callback(void* self, std::uint8_t* stream, int bytes);
  static void ModelFrames(void* self, float* out, int frames);

  music::ModuleMixer& mixer_;
  int hostRateHz_ = 0;
  int hostChannels_ = 0;
  std::uint32_t device_ = 0;
  bool audioInitialised_ = false;
  std::unique_ptr<RateConverter> resampler_;  // none when the rates are the same
  std::vector<float> resampled_;              // model channels at the host's rate

  std::atomic<bool> draining_{false};
  int drainFadeLeft_ = -1;  // audio thread only: frames of the fade still to go
  std::atomic<std::int64_t> silentFrames_{0};

  std::thread sink_;
  std::mutex sinkMutex_;
  std::condition_variable sinkWake_;
  bool sinkStop_ = false;
};

}  // namespace hosts::audio
