// The module player's output in a web page, in place of the SDL one: the
// page's Web Audio graph (web/host.js) runs at the device model's own rate and
// channel count, so the browser does the one conversion to the sound card's
// rate that SDL's audio stream does natively. The page's audio clock pulls
// blocks from the mixer through oxl_audio_pull whenever its ring buffer runs
// low; that happens between the program's steps (the page has one thread), as
// the old timer interrupt came between the program's instructions.
#include <emscripten.h>

#include <vector>

#include "music/audio_output.h"

// The page's side, in web/host.js (JavaScript inside: not for clang-format).
// clang-format off
EM_JS(int, oxl_audio_open, (int rateHz, int channels), {
  return Module.oxlHost.audioOpen(rateHz, channels) ? 1 : 0;
});
EM_JS(void, oxl_audio_close, (), {
  Module.oxlHost.audioClose();
});
// clang-format on

namespace music {

namespace {

// At most this many frames a pull; the page asks again for more.
constexpr int kMaxPullFrames = 8192;

AudioOutput* playing = nullptr;
std::vector<float> block;

}  // namespace

void QuietAudioLibrary() {}

AudioOutput::AudioOutput(ModuleMixer& mixer, bool capture) : mixer_(mixer) {
  Start(capture);
}

void AudioOutput::Start(bool capture) {
  const DeviceModel& model = mixer_.model();
  hostRateHz_ = model.rateHz;
  hostChannels_ = model.channels;
  if (capture) {
    kind_ = Kind::kCapture;
    return;
  }
  // Without Web Audio the page's clock still pulls, into nothing.
  kind_ = oxl_audio_open(hostRateHz_, hostChannels_) ? Kind::kDevice : Kind::kSilentSink;
  playing = this;
}

AudioOutput::~AudioOutput() {
  Release();
}

void AudioOutput::Release() {
  if (playing != this) return;
  playing = nullptr;
  oxl_audio_close();
}

void AudioOutput::Fill(float* out, int frames) {
  mixer_.Render(out, frames);
}

extern "C" {

// Renders `frames` frames (interleaved, at the model's rate) into a buffer
// of ours and returns it; null when nothing plays.
EMSCRIPTEN_KEEPALIVE float* oxl_audio_pull(int frames) {
  if (!playing || frames <= 0) return nullptr;
  if (frames > kMaxPullFrames) frames = kMaxPullFrames;
  block.resize(static_cast<std::size_t>(frames) * playing->hostChannels());
  playing->Fill(block.data(), frames);
  return block.data();
}

}  // extern "C"

}  // namespace music
