// SDL output for the module player. SDL is started for audio only, so its
// usual driver choice (and SDL_AUDIODRIVER) applies; the device is opened in
// 32-bit float at 48 kHz stereo, taking whatever rate and channel count the
// host offers, and SDL's audio stream converts the device model's output to it.
#include "music/audio_output.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kWantedRateHz = 48000;
constexpr int kWantedChannels = 2;
constexpr int kDeviceBufferFrames = 1024;
constexpr int kRenderBlockFrames = 256;
constexpr auto kSilentSinkPeriod = std::chrono::milliseconds(20);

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

}  // namespace

AudioOutput::AudioOutput(ModuleMixer& mixer, bool capture) : mixer_(mixer) {
  try {
    Start(capture);
  } catch (...) {
    Release();  // a failed start leaves no device, subsystem or thread behind
    throw;
  }
}

void AudioOutput::Start(bool capture) {
  const DeviceModel& model = mixer_.model();
  scratch_.resize(static_cast<std::size_t>(kRenderBlockFrames) * model.channels);
  if (capture) {
    kind_ = Kind::kCapture;
  } else if (OpenDevice()) {
    kind_ = Kind::kDevice;
  } else {
    kind_ = Kind::kSilentSink;
  }
  if (kind_ != Kind::kSilentSink) {
    stream_ = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(model.channels), model.rateHz,
                                 AUDIO_F32SYS, static_cast<Uint8>(hostChannels_), hostRateHz_);
  }
  if (kind_ == Kind::kDevice) {
    if (stream_) {
      SDL_PauseAudioDevice(device_, 0);
    } else {
      SDL_CloseAudioDevice(device_);
      device_ = 0;
      kind_ = Kind::kSilentSink;
    }
  }
  if (kind_ == Kind::kSilentSink) sink_ = std::thread(&AudioOutput::SilentSinkLoop, this);
}

AudioOutput::~AudioOutput() {
  Release();
}

void AudioOutput::Release() {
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
  if (stream_) SDL_FreeAudioStream(stream_);
  stream_ = nullptr;
  if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioInitialised_ = false;
}

bool AudioOutput::OpenDevice() {
  SilenceAlsa();
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  audioInitialised_ = true;
  SDL_AudioSpec want{};
  want.freq = kWantedRateHz;
  want.format = AUDIO_F32SYS;
  want.channels = kWantedChannels;
  want.samples = kDeviceBufferFrames;
  want.callback = &AudioOutput::Callback;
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

void AudioOutput::Callback(void* self, std::uint8_t* stream, int bytes) {
  auto* output = static_cast<AudioOutput*>(self);
  output->Fill(reinterpret_cast<float*>(stream),
               bytes / static_cast<int>(sizeof(float)) / output->hostChannels_);
}

void AudioOutput::Fill(float* out, int frames) {
  const int wanted = frames * hostChannels_ * static_cast<int>(sizeof(float));
  const int channels = mixer_.model().channels;
  if (!stream_) {
    std::fill(out, out + frames * hostChannels_, 0.0f);
    return;
  }
  while (SDL_AudioStreamAvailable(stream_) < wanted) {
    mixer_.Render(scratch_.data(), kRenderBlockFrames);
    if (SDL_AudioStreamPut(stream_, scratch_.data(),
                           kRenderBlockFrames * channels * static_cast<int>(sizeof(float))) != 0) {
      break;
    }
  }
  const int got = std::max(0, SDL_AudioStreamGet(stream_, out, wanted));
  std::fill(reinterpret_cast<std::uint8_t*>(out) + got,
            reinterpret_cast<std::uint8_t*>(out) + wanted, 0);
}

void AudioOutput::SilentSinkLoop() {
  const DeviceModel& model = mixer_.model();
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
