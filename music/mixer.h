// The mixing path as one pull function: a module decoded by libopenmpt at the
// device's rate, scaled per channel, then shaped by the device model. No device
// and no thread of its own: the output layer (or a test) pulls frames from it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "music/sound_models.h"

namespace openmpt {
class module_ext;
namespace ext {
class interactive;
}
}  // namespace openmpt

namespace music {

// Four channel levels 0-255 packed into one word, channel 1 in the low byte.
std::uint32_t PackLevels(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3, std::uint8_t c4);

// The output gain of packed levels: the loudest of the four over 255.
float OutputGain(std::uint32_t packedLevels);

// Scales mixed samples by an output gain, before the device model: the one
// place the gain is applied, in the mix and wherever an output shapes the
// mix later itself.
inline void ApplyOutputGain(float* samples, std::size_t count, float gain) {
  for (float* v = samples; v < samples + count; ++v) *v *= gain;
}

class ModuleMixer {
 public:
  // Loads the module bytes; throws openmpt::exception for data libopenmpt
  // rejects and std::bad_alloc when memory runs out. `levels` is read at every
  // render; `loop` plays the order list again and again.
  ModuleMixer(std::span<const std::uint8_t> file, const DeviceModel& model,
              const std::atomic<std::uint32_t>& levels, bool loop);
  ~ModuleMixer();
  ModuleMixer(const ModuleMixer&) = delete;
  ModuleMixer& operator=(const ModuleMixer&) = delete;

  // Fills `frames` interleaved frames at the model's rate and channel count;
  // silence once a module that does not loop has ended.
  void Render(float* out, int frames);
  // The same frames without the output gain and the device model, for an
  // output that applies both itself, later, with ApplyOutputGain and a
  // DeviceModelFilter of its own (the web page's audio thread: a volume change
  // is then heard at once, not after what was mixed ahead). The channels'
  // ratios to the loudest level are in them, as in Render's.
  void RenderUnshaped(float* out, int frames);
  // From now on Render gives exact silence (+0.0, every bit 0): the module
  // played once has ended and the device model's filter has settled.
  bool Silent() const { return ended_ && filter_.Settled(); }
  // The output gain of the levels last read (at the start, the levels then).
  float outputGain() const { return gain_; }

  const DeviceModel& model() const { return model_; }
  // Frames rendered so far; safe from any thread.
  std::uint64_t framesRendered() const { return framesRendered_.load(std::memory_order_relaxed); }
  // Song length of one pass through the order list, in seconds.
  double durationSeconds() const;
  // What libopenmpt took the bytes for: its format name ("mod", "s3m", ...)
  // and the module's channel count.
  std::string formatType() const;
  int channelCount() const;

 private:
  void ApplyLevels();
  void Mix(float* out, int frames, bool withGain);

  DeviceModel model_;
  DeviceModelFilter filter_;
  const std::atomic<std::uint32_t>& levels_;
  std::unique_ptr<openmpt::module_ext> module_;
  openmpt::ext::interactive* interactive_ = nullptr;
  float gain_ = 1.0f;
  std::uint32_t appliedLevels_ = 0;  // levels_ as last handed on
  std::atomic<std::uint64_t> framesRendered_{0};
  bool ended_ = false;  // libopenmpt gave fewer frames than asked: the song's end
};

}  // namespace music
