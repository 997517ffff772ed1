// The thin layer between the mixing path and the host: SDL's audio device
// pulls frames from a ModuleMixer in its callback (the old timer interrupt's
// part), resampled from the device model's rate to the host device's rate.
// Without a usable host device a thread of our own renders at real-time pace
// into nothing, so the module still "plays"; a capture sink opens no device at
// all and lets a test pull what the device would have received.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "music/mixer.h"

struct _SDL_AudioStream;

class AudioOutput {
 public:
  enum class Kind { kDevice, kSilentSink, kCapture };

  // Starts pulling from `mixer`, which must outlive the output: a host device
  // when one opens, else the silent sink; with `capture` only the conversion.
  AudioOutput(ModuleMixer& mixer, bool capture);
  // Stops pulling and gives back the device, the audio subsystem and the thread.
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  Kind kind() const { return kind_; }
  int hostRateHz() const { return hostRateHz_; }
  int hostChannels() const { return hostChannels_; }

  // Fills `frames` interleaved host frames: what the device callback hands on.
  void Fill(float* out, int frames);

 private:
  void Start(bool capture);
  void Release();
  bool OpenDevice();
  void SilentSinkLoop();
  static void Callback(void* self, std::uint8_t* stream, int bytes);

  ModuleMixer& mixer_;
  Kind kind_ = Kind::kCapture;
  int hostRateHz_ = 48000;
  int hostChannels_ = 2;
  std::uint32_t device_ = 0;
  bool audioInitialised_ = false;
  _SDL_AudioStream* stream_ = nullptr;
  std::vector<float> scratch_;

  std::thread sink_;
  std::mutex sinkMutex_;
  std::condition_variable sinkWake_;
  bool sinkStop_ = false;
};
