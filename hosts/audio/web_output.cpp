// The module player's output in a web page: the page's Web Audio graph (web/host.js) runs at the
// device model's own rate and channel count, so the browser does the one conversion to the sound
// card's rate that SDL's audio stream does natively. The page's audio clock pulls blocks from the
// mixer through oxl_audio_pull whenever its ring buffer runs low; that happens between the
// program's steps (the page has one thread), as the old timer interrupt came between the program's
// instructions.
// Where the page's audio thread can shape the sound itself (its AudioWorklet
// runs hosts/audio/audio_shaper.cpp) it pulls the mix without the output gain
// and the device model and is handed each new gain as the program sets the
// levels: the gain then applies from the audio thread's next render quantum,
// not after the music the page keeps written ahead.
#include "hosts/audio/web_output.h"

#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "music/mixer.h"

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

namespace hosts::audio {

namespace {

// At most this many frames a pull; the page asks again for more.
constexpr int kMaxPullFrames = 8192;

class WebOutput final : public music::PlayerOutput {
 public:
  explicit WebOutput(music::ModuleMixer& mixer);
  ~WebOutput() override;
  WebOutput(const WebOutput&) = delete;
  WebOutput& operator=(const WebOutput&) = delete;

  bool silent() const override { return !audio_; }
  void LevelsSet(std::uint32_t packedLevels) override;

  int channels() const { return mixer_.model().channels; }
  // `frames` frames at the model's rate and channel count; unshaped, without
  // the output gain and the device model.
  void Fill(float* out, int frames) { mixer_.Render(out, frames); }
  void FillUnshaped(float* out, int frames) { mixer_.RenderUnshaped(out, frames); }

 private:
  music::ModuleMixer& mixer_;
  bool audio_ = false;  // the page opened Web Audio
};

WebOutput* playing = nullptr;
std::vector<float> block;

WebOutput::WebOutput(music::ModuleMixer& mixer) : mixer_(mixer) {
  const music::DeviceModel& model = mixer_.model();
  // Without Web Audio the page's clock still pulls, into nothing.
  audio_ = oxl_audio_open(model.rateHz, model.channels, model.levels, model.lowpassHz,
                          mixer_.outputGain()) != 0;
  playing = this;
}

WebOutput::~WebOutput() {
  if (playing != this) return;
  playing = nullptr;
  oxl_audio_close();
}

void WebOutput::LevelsSet(std::uint32_t packedLevels) {
  if (playing == this && audio_) oxl_audio_gain(music::OutputGain(packedLevels));
}

}  // namespace

std::unique_ptr<music::PlayerOutput> OpenWebOutput(music::ModuleMixer& mixer) {
  return std::make_unique<WebOutput>(mixer);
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
  block.resize(static_cast<std::size_t>(frames) * playing->channels());
  if (unshaped) {
    playing->FillUnshaped(block.data(), frames);
  } else {
    playing->Fill(block.data(), frames);
  }
  return block.data();
}

}  // extern "C"

}  // namespace hosts::audio
