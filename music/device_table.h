// The sound devices, one entry per item of the device menu, top to bottom,
// in the manner of a driver table: the row of its item, the code the player
// takes, the name --device knows it by, what the device made of the mixed
// music, what its player left out of a module, and the title loop's pause on
// it. The menu, the player's device models, the title loop, the command line
// and the benchmarks all read it.
// The item texts and the menu's picture are art (art/menu_items.txt,
// art/device_menu.art); the catalogue states the picture's item rows, and the
// menu fails to compile unless this table fills exactly those. A further
// device is a row here, its item text, and room for it in the picture with
// the catalogue's row range.
//
// Header only, needing nothing else of the music: the command line reads the
// names and rates without linking the player.
#pragma once

#include <cstdint>
#include <string_view>

namespace music {

inline constexpr std::uint16_t kDevicePcSpeaker = 0;
inline constexpr std::uint16_t kDeviceLptDac = 1;
inline constexpr std::uint16_t kDeviceSoundBlaster = 7;
inline constexpr std::uint16_t kDeviceSoundSource = 11;
// The menu's "no sound" item: nothing is played.
inline constexpr std::uint16_t kNoSound = 255;

// What a device makes of the mixed signal, whatever rate is chosen;
// ModelForDevice (music/sound_models.h) turns it into the model at a rate.
struct SoundModelRule {
  int channels = 1;        // 1 mono, 2 stereo
  int levels = 0;          // output levels (0: not quantised) ...
  int levelClockHz = 0;    // ... or one level per tick of this clock in a sample
  int fixedRateHz = 0;     // the rate it plays at whatever is chosen (0: the chosen one)
  int maxRateHz = 0;       // the highest rate it takes (0: any)
  double lowpassHz = 0.0;  // one-pole low-pass corner (0: none)
};

// The devices' models, and where their figures come from.
//
// PC speaker. Driven by pulse-width modulation through channel 2 of the
//   8253/8254 timer, whose input clock is 1,193,180 Hz (IBM PC Technical
//   Reference; every PC since uses the same 14.31818 MHz / 12 clock). One
//   sample is one timer period of 1,193,180 / rate ticks, and the pulse width
//   can be any whole number of ticks in it, so there are 1,193,180 / rate
//   output levels (63 at 18.9 kHz; 27 at 44 kHz, 238 at 5 kHz). The levels are
//   unipolar (the pin is on or off for part of the period); the sound reaches us
//   as its AC part, so the quantiser spans the whole range evenly. The small
//   speaker in its metal case gives a muffled tone: a one-pole low-pass at
//   3.5 kHz (our estimate of the cone's roll-off), applied before the
//   quantiser, as the mixer's output is what the speaker has to follow: the
//   pulse-width hiss itself stays bright, as it was heard.
inline constexpr int kPitClockHz = 1193180;
inline constexpr SoundModelRule kPcSpeakerModel{.levelClockHz = kPitClockHz, .lowpassHz = 3500.0};
// DAC on LPT1. One byte per sample written to the printer port's data
//   register into an R-2R resistor ladder: 8-bit unsigned, 256 levels, mono, at
//   whatever rate the timer interrupt delivered (the chosen rate).
// Sound Blaster 1.x/2.0. The DSP plays 8-bit unsigned mono by DMA at the
//   chosen rate (Creative's DSP reference: rate = 1,000,000 / (256 - time
//   constant), up to 23 kHz, 44.1 kHz on DSP 2.01+).
inline constexpr SoundModelRule kEightBitMono{.levels = 256};
// Sound Blaster Pro. Its stereo bit interleaves left and right bytes; the DSP
//   then runs at twice the rate, so stereo tops out at 22,050 Hz (its
//   documented stereo rates are 11,025 and 22,050 Hz): stereo, 8-bit, rate
//   clamped to 22,050 Hz.
inline constexpr int kSbProStereoMaxHz = 22050;
inline constexpr SoundModelRule kSbProModel{
    .channels = 2, .levels = 256, .maxRateHz = kSbProStereoMaxHz};
// Disney Sound Source. Bytes into a 16-entry FIFO on the printer port, read
//   out by the box's own clock at a fixed rate of about 7 kHz whatever the
//   program asks for: 8-bit, mono, 7,000 Hz.
inline constexpr int kSoundSourceRateHz = 7000;
inline constexpr SoundModelRule kSoundSourceModel{.levels = 256, .fixedRateHz = kSoundSourceRateHz};
// A code without a device of its own (and "no sound", should it be asked):
// the mix as it is, in stereo.
inline constexpr SoundModelRule kPlainMix{.channels = 2};

struct SoundDevice {
  std::uint16_t row;      // screen row of its menu item
  std::uint16_t code;     // the device code the player takes
  bool sbPro;             // the Sound Blaster Pro item: code 7 in Pro mode
  std::string_view name;  // what --device calls it
  SoundModelRule model;
  // Its player ignored the modules' volume slides (effect A): the player
  // clears them from the pattern data before the music starts.
  bool ignoresVolumeSlides;
  // The title loop's pause per frame, in ms. The old players' own interrupt
  // load slowed the loop down on the devices that had no pause (0 here); on
  // a machine of today it would run thousands of frames a second, so those
  // wait for the display's next frame instead.
  std::uint16_t titlePauseMs;
};

inline constexpr SoundDevice kSoundDevices[] = {
    // row, code, sbPro, name, model, ignores volume slides, title pause
    {8, kNoSound, false, "none", kPlainMix, false, 20},
    {9, kDevicePcSpeaker, false, "pc-squeaker", kPcSpeakerModel, false, 0},
    {10, kDeviceLptDac, false, "lpt-dac", kEightBitMono, false, 0},
    {11, kDeviceSoundBlaster, false, "sound-blaster", kEightBitMono, false, 10},
    {12, kDeviceSoundBlaster, true, "sb-pro", kSbProModel, true, 10},
    {13, kDeviceSoundSource, false, "sound-source", kSoundSourceModel, false, 0},
};

// The device a code stands for, with the Sound Blaster Pro flag where the
// code has a Pro item (elsewhere the flag changes nothing); null for a code
// of no device.
constexpr const SoundDevice* FindSoundDevice(std::uint16_t code, bool sbPro) {
  const SoundDevice* found = nullptr;
  for (const SoundDevice& device : kSoundDevices) {
    if (device.code != code) continue;
    if (device.sbPro == sbPro) return &device;
    if (!found) found = &device;
  }
  return found;
}

// The device whose item stands on a screen row; null off the menu's rows.
constexpr const SoundDevice* SoundDeviceOnRow(std::uint16_t row) {
  for (const SoundDevice& device : kSoundDevices)
    if (device.row == row) return &device;
  return nullptr;
}

// The mixing rates the menu offers every device (Left/Right move by one
// step) and the one it starts on; a device's model may then play at another.
inline constexpr std::uint16_t kMinMixingRate = 5000;
inline constexpr std::uint16_t kMaxMixingRate = 44000;
inline constexpr std::uint16_t kMixingRateStep = 1000;
inline constexpr std::uint16_t kStartMixingRate = 10000;

}  // namespace music
