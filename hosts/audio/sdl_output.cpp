// The native sound output. SDL is started for audio only, so its
// usual driver choice (and SDL_AUDIODRIVER) applies; the device is opened in
// 32-bit float at 48 kHz stereo, taking whatever rate and channel count the
// host offers, and libsoxr converts the device model's output to it.
#include "hosts/audio/sdl_output.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

#include "hosts/audio/output_frames.h"

namespace hosts::audio {

namespace {

constexpr int kWantedRateHz = 48000;
constexpr int kWantedChannels = 2;
constexpr auto kSilentSinkPeriod = std::chrono::milliseconds(20);
// At the end: the last sound is faded to zero over 5 ms (at 48 kHz) in the
// next buffer the device takes, and the device is closed once a whole device
// buffer of silence has followed the fade (SDL then lets the device play out
// what it holds before it closes it), or when the wait gives up.
constexpr int kDrainFadeFrames = 240;
constexpr auto kDrainTimeout = std::chrono::milliseconds(250);

// The terminal belongs to the program, but some sound libraries under SDL
// write their complaints to stderr: ALSA whenever it fails (also later, from
// the audio thread), JACK and others when they find no server. stderr goes to
// /dev/null while SDL opens and closes the device.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

void NoAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA's own error handler, for messages after the device is open. SDL loads
// the same libasound; our handle keeps it (and the handler) loaded.
void SilenceAlsa() {
  static const bool done = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
      set(&NoAlsaMessage);
    }
    return true;
  }();
  (void)done;
}

void NoLog(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

void QuietAudioLibrary() {
  SDL_LogSetOutputFunction(&NoLog, nullptr);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "oxlview");
}

SdlOutput::SdlOutput(music::ModuleMixer& mixer) : mixer_(mixer) {
  try {
    Start();
  } catch (...) {
    Release();  // a failed start leaves no device, subsystem or thread behind
    throw;
  }
}

void SdlOutput::Start() {
  const music::DeviceModel& model = mixer_.model();
  resampled_.resize(static_cast<std::size_t>(kDeviceBufferFrames) * model.channels);
  if (!OpenDevice()) {
    sink_ = std::thread(&SdlOutput::SilentSinkLoop, this);
    return;
  }
  if (model.rateHz != hostRateHz_) {
    resampler_ = std::make_unique<RateConverter>(model.rateHz, hostRateHz_, model.channels,
                                                 &SdlOutput::ModelFrames, this);
  }
  SDL_PauseAudioDevice(device_, 0);
}

SdlOutput::~SdlOutput() {
  Release();
}

// The device plays the last of the sound (the end of the closing fade) and
// then silence before it is closed, so the music ends without a click.
void SdlOutput::PlayOut() {
  if (!device_ || SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) return;
  BeginDrain();
  const auto until = std::chrono::steady_clock::now() + kDrainTimeout;
  while (silentFrames_.load() < kDeviceBufferFrames && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SdlOutput::BeginDrain() {
  draining_.store(true);
}

void SdlOutput::Release() {
  PlayOut();
  QuietStderr quiet;
  if (device_) SDL_CloseAudioDevice(device_);  // waits for the callback thread to end
  device_ = 0;
  if (sink_.joinable()) {
    {
      std::lock_guard lock(sinkMutex_);
      sinkStop_ = true;
    }
    sinkWake_.notify_all();
    sink_.join();
  }
  resampler_.reset();
  if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioInitialised_ = false;
}

bool SdlOutput::OpenDevice() {
  SilenceAlsa();
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  audioInitialised_ = true;
  SDL_AudioSpec want{};
  want.freq = kWantedRateHz;
  want.format = AUDIO_F32SYS;
  want.channels = kWantedChannels;
  want.samples = kDeviceBufferFrames;
  want.callback = &SdlOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device_ == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioInitialised_ = false;
    return false;
  }
  hostRateHz_ = have.freq;
  hostChannels_ = have.channels;
  return true;
}

void SdlOutput::Callback(void* self, std::uint8_t* stream, int bytes) {
  auto* output = static_cast<SdlOutput*>(self);
  output->Fill(reinterpret_cast<float*>(stream),
               bytes / static_cast<int>(sizeof(float)) / output->hostChannels_);
}

void SdlOutput::ModelFrames(void* self, float* out, int frames) {
  static_cast<SdlOutput*>(self)->mixer_.Render(out, frames);
}

// `frames` host frames of the model's channels, at the host's rate.
void SdlOutput::Convert(float* out, int frames) {
  if (resampler_) {
    resampler_->Read(out, frames);
  } else {
    mixer_.Render(out, frames);
  }
}

void SdlOutput::Fill(float* out, int frames) {
  const int channels = mixer_.model().channels;
  float* at = out;
  for (int left = frames; left > 0;) {
    const int block = std::min(left, kDeviceBufferFrames);
    if (drainFadeLeft_ == 0) {
      std::fill(at, at + block * hostChannels_, 0.0f);
      silentFrames_.fetch_add(block);
      at += block * hostChannels_;
      left -= block;
      continue;
    }
    Convert(resampled_.data(), block);
    if (drainFadeLeft_ < 0 && draining_.load()) drainFadeLeft_ = kDrainFadeFrames;
    std::int64_t silent = 0;
    for (int f = 0; f < block; ++f) {
      const float* in = resampled_.data() + f * channels;
      float gain = 1.0f;
      if (drainFadeLeft_ >= 0) {
        gain = static_cast<float>(drainFadeLeft_) / kDrainFadeFrames;
        if (drainFadeLeft_ > 0) --drainFadeLeft_;
        if (gain == 0.0f) ++silent;
      }
      ToHostChannels(in, channels, at + f * hostChannels_, hostChannels_, gain);
    }
    if (silent > 0) silentFrames_.fetch_add(silent);
    at += block * hostChannels_;
    left -= block;
  }
}

void SdlOutput::SilentSinkLoop() {
  const music::DeviceModel& model = mixer_.model();
  const int framesPerPeriod =
      static_cast<int>(model.rateHz * std::chrono::duration<double>(kSilentSinkPeriod).count());
  std::vector<float> discard(static_cast<std::size_t>(framesPerPeriod) * model.channels);
  auto next = std::chrono::steady_clock::now();
  std::unique_lock lock(sinkMutex_);
  while (!sinkStop_) {
    lock.unlock();
    mixer_.Render(discard.data(), framesPerPeriod);
    lock.lock();
    next += kSilentSinkPeriod;
    sinkWake_.wait_until(lock, next, [this] { return sinkStop_; });
  }
}

std::unique_ptr<music::PlayerOutput> OpenSdlOutput(music::ModuleMixer& mixer) {
  QuietAudioLibrary();
  return std::make_unique<SdlOutput>(mixer);
}

}  // namespace hosts::audio
