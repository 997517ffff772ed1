// The web page's audio thread's half of the mixing path, a WebAssembly module
// of its own (web/audio-worklet.js runs it): the output gain and the device
// model applied to frames the program mixed ahead without them
// (ModuleMixer::RenderUnshaped), a render quantum at a time, so a volume change
// is heard from the next quantum on. The same code as the mix's own
// (ApplyOutputGain, then a DeviceModelFilter), so the sound is the same
// sample for sample. One instance shapes one stream.
#include <emscripten/em_macros.h>

#include <optional>

#include "music/mixer.h"
#include "music/sound_models.h"

namespace {

// Frames a call shapes at most: a render quantum is 128.
constexpr int kCapacityFrames = 4096;

float frames[kCapacityFrames * 2];
std::optional<music::DeviceModelFilter> filter;
int channels = 1;

}  // namespace

extern "C" {

// Where the page puts the frames to shape and finds them shaped, and how many fit.
EMSCRIPTEN_KEEPALIVE float* oxl_shaper_frames() {
  return frames;
}
EMSCRIPTEN_KEEPALIVE int oxl_shaper_capacity() {
  return kCapacityFrames;
}

// Starts the stream of a device model (music/sound_models.h), its filter at rest.
EMSCRIPTEN_KEEPALIVE void oxl_shaper_open(int rateHz, int modelChannels, int levels,
                                          double lowpassHz) {
  channels = modelChannels == 2 ? 2 : 1;
  filter.emplace(music::DeviceModel{rateHz, channels, levels, lowpassHz});
}

// Shapes the next `count` frames of the stream in place, at `gain`.
EMSCRIPTEN_KEEPALIVE void oxl_shaper_shape(int count, float gain) {
  if (!filter || count <= 0) return;
  if (count > kCapacityFrames) count = kCapacityFrames;
  music::ApplyOutputGain(frames, static_cast<std::size_t>(count) * channels, gain);
  filter->Apply(frames, count);
}

}  // extern "C"
