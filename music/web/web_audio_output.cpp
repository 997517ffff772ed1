// The module player's output in a web page, in place of the SDL one: the
// page's Web Audio graph (web/host.js) runs at the device model's own rate and
// channel count, so the browser does the one conversion to the sound card's
// rate that SDL's audio stream does natively. The page's audio clock pulls
// blocks from the mixer through oxl_audio_pull whenever its ring buffer runs
// low; that happens between the program's steps (the page has one thread), as
// the old timer interrupt came between the program's instructions.
// Where the page's audio thread can shape the sound itself (its AudioWorklet
// runs music/web/audio_shaper.cpp) it pulls the mix without the output gain
// and the device model and is handed each new gain as the program sets the
// levels: the gain then applies from the audio thread's next render quantum,
// not after the music the page keeps written ahead.
#include <emscripten.h>

#include <vector>

#include "music/audio_output.h"

// The page's side, in web/host.js (JavaScript inside: not for clang-format).
// clang-format off
EM_JS(int, oxl_audio_open, (int rateHz, int channels, int levels, double lowpassHz, double gain), {
  return Module.oxlHost.audioOpen(rateHz, channels, { levels, lowpassHz }, gain) ? 1 : 0;
});
EM_JS(void, oxl_audio_gain, (double gain), {
  Module.oxlHost.audioGain(gain);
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
ModuleMixer* playingMixer = nullptr;  // the one `playing` pulls from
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
  kind_ =
      oxl_audio_open(hostRateHz_, hostChannels_, model.levels, model.lowpassHz, mixer_.outputGain())
          ? Kind::kDevice
          : Kind::kSilentSink;
  playing = this;
  playingMixer = &mixer_;
}

AudioOutput::~AudioOutput() {
  Release();
}

void AudioOutput::Release() {
  if (playing != this) return;
  playing = nullptr;
  playingMixer = nullptr;
  oxl_audio_close();
}

void AudioOutput::Fill(float* out, int frames) {
  mixer_.Render(out, frames);
}

void AudioOutput::LevelsSet(std::uint32_t packedLevels) {
  if (playing == this && kind_ == Kind::kDevice) oxl_audio_gain(OutputGain(packedLevels));
}

extern "C" {

// Renders `frames` frames (interleaved, at the model's rate) into a buffer
// of ours and returns it; null when nothing plays. With `unshaped` the
// frames come without the output gain and the device model, which the page
// then applies; a page asks for one kind from a start to its stop, as the
// device model's filter keeps its state from frame to frame.
EMSCRIPTEN_KEEPALIVE float* oxl_audio_pull(int frames, int unshaped) {
  if (!playing || frames <= 0) return nullptr;
  if (frames > kMaxPullFrames) frames = kMaxPullFrames;
  block.resize(static_cast<std::size_t>(frames) * playing->hostChannels());
  if (unshaped) {
    playingMixer->RenderUnshaped(block.data(), frames);
  } else {
    playing->Fill(block.data(), frames);
  }
  return block.data();
}

}  // extern "C"

}  // namespace music
