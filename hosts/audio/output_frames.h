// What the native device output and the offline pull hand on alike, so a
// recording hears what the device hears: the model's frames converted in
// blocks of one device buffer (the mixer takes the levels afresh at each
// block), and each frame of the model's channels put on the host's.
#pragma once

namespace hosts::audio {

inline constexpr int kDeviceBufferFrames = 1024;

// Mono to both front channels, stereo as it is, either to a mono host as one;
// further host channels (centre, rear) stay silent.
inline void ToHostChannels(const float* in, int channels, float* frame, int hostChannels,
                           float gain) {
  if (hostChannels == 1) {
    frame[0] = gain * (channels == 2 ? 0.5f * (in[0] + in[1]) : in[0]);
    return;
  }
  frame[0] = gain * in[0];
  frame[1] = gain * in[channels - 1];
  for (int c = 2; c < hostChannels; ++c) frame[c] = 0.0f;
}

}  // namespace hosts::audio
