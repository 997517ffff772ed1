// Module rendering as the period's players sounded: nearest-neighbour sample
// playback (no interpolation) and Amiga hard panning where the device is
// stereo. Channel levels are read before every block of at most kBlockFrames
// frames, so a change is heard within one block. Nothing here moves the play
// position (libopenmpt's set_position_* would reset its channel volumes); its
// own loop back to the start keeps them.
#include "music/mixer.h"

#include <algorithm>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <ostream>
#include <streambuf>

namespace music {

namespace {

constexpr int kBlockFrames = 1024;
constexpr int kNoInterpolation = 1;
constexpr int kAmigaHardPanning = 200;

// libopenmpt writes its load log to a stream; the terminal is not ours.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

std::ostream& NullLog() {
  static NullBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

}  // namespace

std::uint32_t PackLevels(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3, std::uint8_t c4) {
  return std::uint32_t{c1} | std::uint32_t{c2} << 8 | std::uint32_t{c3} << 16 |
         std::uint32_t{c4} << 24;
}

float OutputGain(std::uint32_t packedLevels) {
  int loudest = 0;
  for (int c = 0; c < 4; ++c)
    loudest = std::max(loudest, static_cast<int>((packedLevels >> (8 * c)) & 0xFF));
  return static_cast<float>(loudest) / 255.0f;
}

ModuleMixer::ModuleMixer(std::span<const std::uint8_t> file, const DeviceModel& model,
                         const std::atomic<std::uint32_t>& levels, bool loop)
    : model_(model), filter_(model), levels_(levels) {
  module_ = std::make_unique<openmpt::module_ext>(file.data(), file.size(), NullLog());
  module_->set_repeat_count(loop ? -1 : 0);
  module_->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, kNoInterpolation);
  module_->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, kAmigaHardPanning);
  try {
    module_->ctl_set_boolean("render.resampler.emulate_amiga", false);
  } catch (const openmpt::exception&) {
    // Older libopenmpt without the Amiga filter emulation: nothing to turn off.
  }
  interactive_ =
      static_cast<openmpt::ext::interactive*>(module_->get_interface(openmpt::ext::interactive_id));
  appliedLevels_ = ~levels_.load(std::memory_order_acquire);
  ApplyLevels();
}

ModuleMixer::~ModuleMixer() = default;

void ModuleMixer::ApplyLevels() {
  const std::uint32_t packed = levels_.load(std::memory_order_acquire);
  if (packed == appliedLevels_) return;
  appliedLevels_ = packed;
  int level[4] = {};
  int loudest = 0;
  for (int c = 0; c < 4; ++c) {
    level[c] = static_cast<int>((packed >> (8 * c)) & 0xFF);
    loudest = std::max(loudest, level[c]);
  }
  // The loudest level is an exact output gain; libopenmpt's channel volumes
  // (which it keeps in coarser steps) carry only the channels' ratios to it,
  // all 1 when the four are equal, as the program always sets them.
  gain_ = OutputGain(packed);
  if (!interactive_) return;
  const int channels = std::min(4, module_->get_num_channels());
  for (int c = 0; c < channels; ++c) {
    interactive_->set_channel_volume(c, loudest ? static_cast<double>(level[c]) / loudest : 0.0);
  }
}

void ModuleMixer::Render(float* out, int frames) {
  Mix(out, frames, true);
  filter_.Apply(out, frames);
}

void ModuleMixer::RenderUnshaped(float* out, int frames) {
  Mix(out, frames, false);
}

void ModuleMixer::Mix(float* out, int frames, bool withGain) {
  const int channels = model_.channels;
  float* at = out;
  for (int left = frames; left > 0;) {
    const int block = std::min(left, kBlockFrames);
    ApplyLevels();
    std::size_t got = channels == 2 ? module_->read_interleaved_stereo(model_.rateHz, block, at)
                                    : module_->read(model_.rateHz, block, at);
    if (got < static_cast<std::size_t>(block)) ended_ = true;
    std::fill(at + got * channels, at + block * channels, 0.0f);
    if (withGain) ApplyOutputGain(at, got * channels, gain_);
    at += block * channels;
    left -= block;
  }
  framesRendered_.fetch_add(frames, std::memory_order_relaxed);
}

double ModuleMixer::durationSeconds() const {
  return module_->get_duration_seconds();
}

std::string ModuleMixer::formatType() const {
  return module_->get_metadata("type");
}

int ModuleMixer::channelCount() const {
  return module_->get_num_channels();
}

}  // namespace music
