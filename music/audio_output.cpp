// SDL output for the module player. SDL is started for audio only, so its
// usual driver choice (and SDL_AUDIODRIVER) applies; the device is opened in
// 32-bit float at 48 kHz stereo, taking whatever rate and channel count the
// host offers, and libsoxr converts the device model's output to it.
#include "music/audio_output.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

namespace music {

namespace {

constexpr int kWantedRateHz = 48000;
constexpr int kWantedChannels = 2;
constexpr int kDeviceBufferFrames = 1024;
constexpr auto kSilentSinkPeriod = std::chrono::milliseconds(20);
// libsoxr's high-quality recipe, linear phase and 20 bits: the images at
// least as deep as libsamplerate's SINC_FASTEST put them, about 120 dB
// down (16 bits lose up to 23 dB of that). Its band edges are set by hand:
// flat to 78 % of the device's Nyquist frequency and rejecting from 103 %
// keeps every frequency at least as loud as SINC_FASTEST did (it fell 3 dB
// by 80 %), and the short filter this allows, with the smallest DFT blocks
// (256 points), holds back at most about 150 model frames (8 ms at 18.9 kHz;
// 235 frames, 21 ms, at 11 kHz), so volume changes stay prompt. The recipe's
// own edges (91 % to 100 %) and DFT sizes held back 45 ms at 22 kHz.
constexpr unsigned long kConverterRecipe = SOXR_HQ;
constexpr double kPassbandEnd = 0.78;
constexpr double kStopbandBegin = 1.03;
constexpr unsigned kLog2DftSize = 8;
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

RateConverter::RateConverter(int inRateHz, int outRateHz, int channels, Source source, void* state)
    : channels_(channels), source_(source), state_(state) {
  block_.resize(static_cast<std::size_t>(kBlockFrames) * channels);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(kConverterRecipe, 0);
  quality.passband_end = kPassbandEnd;
  quality.stopband_begin = kStopbandBegin;
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = kLog2DftSize;
  runtime.log2_large_dft_size = kLog2DftSize;
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(inRateHz, outRateHz, static_cast<unsigned>(channels), &error, &io, &quality,
                      &runtime);
  if (!soxr_) throw std::bad_alloc();
}

RateConverter::~RateConverter() {
  soxr_delete(soxr_);
}

int RateConverter::Read(float* out, int frames) {
  int done = 0;
  while (done < frames) {
    if (blockAt_ == blockEnd_) {
      source_(state_, block_.data(), kBlockFrames);
      framesPulled_ += kBlockFrames;
      blockAt_ = 0;
      blockEnd_ = kBlockFrames;
    }
    // libsoxr takes only the input that the output asked for needs, so the
    // rest of the block waits here, not in its buffers.
    std::size_t taken = 0;
    std::size_t made = 0;
    const soxr_error_t error =
        soxr_process(soxr_, block_.data() + static_cast<std::ptrdiff_t>(blockAt_) * channels_,
                     static_cast<std::size_t>(blockEnd_ - blockAt_), &taken,
                     out + static_cast<std::ptrdiff_t>(done) * channels_,
                     static_cast<std::size_t>(frames - done), &made);
    if (error || (taken == 0 && made == 0)) break;
    blockAt_ += static_cast<int>(taken);
    done += static_cast<int>(made);
  }
  std::fill(out + static_cast<std::ptrdiff_t>(done) * channels_,
            out + static_cast<std::ptrdiff_t>(frames) * channels_, 0.0f);
  return done;
}

void QuietAudioLibrary() {
  SDL_LogSetOutputFunction(&NoLog, nullptr);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "oxlview");
}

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
  resampled_.resize(static_cast<std::size_t>(kDeviceBufferFrames) * model.channels);
  if (capture) {
    kind_ = Kind::kCapture;
  } else if (OpenDevice()) {
    kind_ = Kind::kDevice;
  } else {
    kind_ = Kind::kSilentSink;
  }
  if (kind_ != Kind::kSilentSink && model.rateHz != hostRateHz_) {
    resampler_ = new RateConverter(model.rateHz, hostRateHz_, model.channels,
                                   &AudioOutput::ModelFrames, this);
  }
  if (kind_ == Kind::kDevice) SDL_PauseAudioDevice(device_, 0);
  if (kind_ == Kind::kSilentSink) sink_ = std::thread(&AudioOutput::SilentSinkLoop, this);
}

AudioOutput::~AudioOutput() {
  Release();
}

// The device plays the last of the sound (the end of the closing fade) and
// then silence before it is closed, so the music ends without a click.
void AudioOutput::PlayOut() {
  if (!device_ || SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) return;
  BeginDrain();
  const auto until = std::chrono::steady_clock::now() + kDrainTimeout;
  while (silentFrames_.load() < kDeviceBufferFrames && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void AudioOutput::BeginDrain() {
  draining_.store(true);
}

void AudioOutput::Release() {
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
  delete resampler_;
  resampler_ = nullptr;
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

void AudioOutput::ModelFrames(void* self, float* out, int frames) {
  static_cast<AudioOutput*>(self)->mixer_.Render(out, frames);
}

// `frames` host frames of the model's channels, at the host's rate.
void AudioOutput::Convert(float* out, int frames) {
  if (resampler_) {
    resampler_->Read(out, frames);
  } else {
    mixer_.Render(out, frames);
  }
}

void AudioOutput::Fill(float* out, int frames) {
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
      float* frame = at + f * hostChannels_;
      // Mono to both front channels, stereo as it is, either to a mono host
      // as one; further host channels (centre, rear) stay silent.
      if (hostChannels_ == 1) {
        frame[0] = gain * (channels == 2 ? 0.5f * (in[0] + in[1]) : in[0]);
      } else {
        frame[0] = gain * in[0];
        frame[1] = gain * in[channels - 1];
        for (int c = 2; c < hostChannels_; ++c) frame[c] = 0.0f;
      }
    }
    if (silent > 0) silentFrames_.fetch_add(silent);
    at += block * hostChannels_;
    left -= block;
  }
}

// The mix reads the levels before every block it renders.
void AudioOutput::LevelsSet(std::uint32_t /*packedLevels*/) {}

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

}  // namespace music
