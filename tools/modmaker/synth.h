// Instrument synthesis for the pack's modules: every sample is computed here
// from oscillators, filters, envelopes and a fixed-seed noise generator, so
// the same build always makes the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/modmaker/mod_writer.h"

namespace modmaker {

// Rate at which a sample plays on note C-3 (period 214, PAL clock).
inline constexpr double kC3RateHz = 3546895.0 / 214.0;
// The same on C-2 (period 428).
inline constexpr double kC2RateHz = 3546895.0 / 428.0;

// A filtered sawtooth bass: 64-sample cycle (C on C-1), a closing filter, the
// last four cycles looped.
Sample BassSample();
// A pulse lead, 25 % duty, 32-sample cycle (C on C-2), lightly softened, loop of two cycles.
Sample LeadSample(int cycles);
// Two detuned sawtooths (64 and 64.98 samples a cycle) through a low-pass, one
// 4,096-sample loop, for slow chords.
Sample PadSample();
// A sine kick swept from 155 Hz down to 45 Hz, for playing on `rateHz`'s note.
Sample KickSample(double rateHz, double seconds);
// Noise and a 185 Hz body.
Sample SnareSample(double rateHz, double seconds);
// High-passed noise with a short (closed) or long (open) decay.
Sample HatSample(double rateHz, double seconds, double decaySeconds);
// A plain 50 % square of 32 samples, looped whole: the arpeggio chip tone.
Sample ChipSample();

}  // namespace modmaker
