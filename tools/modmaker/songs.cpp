// The tunes. Speed 6 at 125 BPM: four rows a beat, a bar of 16 rows, four bars
// a pattern. Channels: 1 drums (left), 2 bass (right), 3 chords (right, chip
// arpeggio or a slow pad), 4 lead (left). Notes are written in ProTracker's
// octaves 1-3; the pad swells and the lead's decays use effect A (volume
// slide), which the Sound Blaster Pro mode leaves out.
#include "tools/modmaker/songs.h"

#include <sstream>
#include <string>

#include "tools/modmaker/synth.h"

namespace modmaker {
namespace {

enum Instrument { kBass = 1, kLead, kPad, kKick, kSnare, kHat, kChip, kOpenHat };
enum Channel { kDrums = 0, kBassLine, kChords, kMelody };
enum Effect { kArpeggio = 0x0, kVibrato = 0x4, kVolumeSlide = 0xA, kSetVolume = 0xC };

// Note names to indices: "A2" is A in ProTracker octave 2 (0 = C-1).
int Note(const std::string& name) {
  static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  int n = kSemitone[name[0] - 'A'];
  std::size_t at = 1;
  if (name[at] == '#') {
    ++n;
    ++at;
  }
  return n + 12 * (name[at] - '1');
}

struct Chord {
  int root = 0;  // semitone 0-11
  bool minor = false;
};

// Four bars of chords.
using Progression = std::array<Chord, 4>;
const Progression kVerse = {{{9, true}, {5, false}, {0, false}, {7, false}}};  // Am F C G
const Progression kBridge = {{{2, true}, {9, true}, {5, false}, {4, false}}};  // Dm Am F E
const Progression kChorus = {{{5, false}, {7, false}, {4, true}, {9, true}}};  // F G Em Am

// Melodies, one bar of 16 rows a line: a note, or "." to hold.
const char* const kVerseTune1 =
    "A2 . . . C3 . E3 . D3 . C3 . A2 . . ."
    " C3 . . . A2 . F2 . A2 . C3 . F3 . E3 ."
    " E3 . . . . . D3 . C3 . . . G2 . . ."
    " B2 . . . D3 . G3 . F3 . D3 . B2 . . .";
const char* const kVerseTune2 =
    "A2 . C3 . E3 . A3 . G3 . E3 . C3 . E3 ."
    " F3 . . . E3 . C3 . A2 . C3 . F3 . . ."
    " G3 . . . E3 . . . C3 . D3 . E3 . G3 ."
    " D3 . . . . . . . B2 . . . G2 . . .";
const char* const kBridgeTune1 =
    "F3 . . . E3 . D3 . A2 . . . D3 . F3 ."
    " E3 . . . . . C3 . A2 . . . . . . ."
    " A3 . . . G3 . F3 . E3 . F3 . A3 . . ."
    " G#3 . . . . . . . B3 . . . G#3 . E3 .";
const char* const kBridgeTune2 =
    "D3 . F3 . A3 . F3 . D3 . . . A2 . . ."
    " C3 . . . E3 . . . A3 . . . . . . ."
    " C3 . A2 . F2 . A2 . C3 . F3 . A3 . . ."
    " B3 . . . G#3 . . . E3 . . . D3 . . .";
const char* const kChorusTune1 =
    "A3 . . . A3 . G3 . F3 . . . C3 . F3 ."
    " G3 . . . . . F3 . D3 . . . B2 . D3 ."
    " E3 . . . G3 . B3 . A3 . G3 . E3 . . ."
    " A3 . . . . . . . . . . . E3 . G3 .";
const char* const kChorusTune2 =
    "A3 . . . C3 . F3 . A3 . G3 . F3 . . ."
    " G3 . . . B2 . D3 . G3 . F3 . D3 . . ."
    " E3 . . . . . B2 . E3 . G3 . B3 . A3 ."
    " A3 . . . . . . . . . . . . . . .";
const char* const kLongTune =
    "E3 . . . . . . . . . . . . . . ."
    " F3 . . . . . . . . . . . A3 . . ."
    " G3 . . . . . . . . . . . E3 . . ."
    " D3 . . . . . . . . . . . B2 . . .";

// How the lead treats a held note.
enum class Hold { kPlain, kVibrato, kDecay };

void SetCell(Pattern& p, int row, int channel, int instrument, int note, int effect = 0,
             int param = 0) {
  Cell& c = p.rows[row][channel];
  c.sample = instrument;
  c.period = note >= 0 ? NotePeriod(note) : 0;
  c.effect = effect;
  c.param = param;
}

void SetEffect(Pattern& p, int row, int channel, int effect, int param) {
  p.rows[row][channel].effect = effect;
  p.rows[row][channel].param = param;
}

void Melody(Pattern& p, const char* tune, Hold hold) {
  std::istringstream words(tune);
  std::string word;
  int sinceNote = 99;
  for (int row = 0; row < kRows && words >> word; ++row, ++sinceNote) {
    if (word != ".") {
      SetCell(p, row, kMelody, kLead, Note(word));
      sinceNote = 0;
    } else if (hold == Hold::kVibrato && sinceNote >= 3) {
      SetEffect(p, row, kMelody, kVibrato, sinceNote == 3 ? 0x34 : 0x00);
    } else if (hold == Hold::kDecay && sinceNote >= 2) {
      SetEffect(p, row, kMelody, kVolumeSlide, 0x01);
    }
  }
}

// Bass figures over one bar from the chord's root, in octave 1.
enum class BassStyle { kNone, kLong, kEighths, kSyncopated };

void Bass(Pattern& p, const Progression& chords, BassStyle style) {
  static const int kEighths[16] = {0, -1, 0, -1, 12, -1, 0, -1, 0, -1, 0, -1, 12, -1, 7, -1};
  static const int kSync[16] = {0, -1, -1, 0, -1, -1, 0, -1, 12, -1, -1, 0, -1, -1, 10, -1};
  static const int kLong[16] = {0, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, 7, -1};
  const int* figure = style == BassStyle::kEighths      ? kEighths
                      : style == BassStyle::kSyncopated ? kSync
                      : style == BassStyle::kLong       ? kLong
                                                        : nullptr;
  if (!figure) return;
  for (int bar = 0; bar < 4; ++bar) {
    for (int r = 0; r < 16; ++r) {
      if (figure[r] >= 0) SetCell(p, bar * 16 + r, kBassLine, kBass, chords[bar].root + figure[r]);
    }
  }
}

// Chip arpeggio: root, third and fifth in turn on every tick of the bar.
void Arpeggio(Pattern& p, const Progression& chords) {
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = chords[bar];
    const int root = c.root < 5 ? c.root + 12 : c.root;
    const int param = (c.minor ? 0x30 : 0x40) | 0x07;
    for (int r = 0; r < 16; ++r) {
      if (r == 0 || r == 8) {
        SetCell(p, bar * 16 + r, kChords, kChip, root, kArpeggio, param);
      } else {
        SetEffect(p, bar * 16 + r, kChords, kArpeggio, param);
      }
    }
  }
}

// Pad: the chord's root (or its third on even bars), swelling in from a low
// volume, or struck and decaying.
enum class PadStyle { kSwell, kStrike };

void Pad(Pattern& p, const Progression& chords, PadStyle style) {
  for (int bar = 0; bar < 4; ++bar) {
    const Chord& c = chords[bar];
    const int note = 12 + c.root + (bar % 2 ? (c.minor ? 3 : 4) : 0);
    const int row = bar * 16;
    if (style == PadStyle::kSwell) {
      SetCell(p, row, kChords, kPad, note, kSetVolume, 0x08);
      for (int r = 1; r < 8; ++r) SetEffect(p, row + r, kChords, kVolumeSlide, 0x10);
      for (int r = 12; r < 16; ++r) SetEffect(p, row + r, kChords, kVolumeSlide, 0x02);
    } else {
      SetCell(p, row, kChords, kPad, note);
      for (int r = 2; r < 16; ++r) SetEffect(p, row + r, kChords, kVolumeSlide, 0x01);
    }
  }
}

enum class Beat { kNone, kHats, kKickHats, kMain, kDriving, kSparse };

void Drums(Pattern& p, Beat beat, bool fill) {
  // One channel: kick, snare and hats take turns.
  static const int kMain[16] = {kKick, 0, kHat, 0, kSnare, 0, kHat, kKick,
                                kKick, 0, kHat, 0, kSnare, 0, kHat, kHat};
  static const int kDriving[16] = {kKick, 0, kHat,  0, kSnare, 0, kHat,     kKick,
                                   kKick, 0, kKick, 0, kSnare, 0, kOpenHat, 0};
  static const int kKickHats[16] = {kKick, 0, kHat, 0, kHat, 0, kHat, 0,
                                    kKick, 0, kHat, 0, kHat, 0, kHat, kHat};
  for (int bar = 0; bar < 4; ++bar) {
    for (int r = 0; r < 16; ++r) {
      const int row = bar * 16 + r;
      int instrument = 0;
      switch (beat) {
        case Beat::kHats:
          instrument = r % 2 == 0 ? kHat : 0;
          break;
        case Beat::kKickHats:
          instrument = kKickHats[r];
          break;
        case Beat::kMain:
          instrument = kMain[r];
          break;
        case Beat::kDriving:
          instrument = kDriving[r];
          break;
        case Beat::kSparse:
          instrument = r == 0 ? kKick : 0;
          break;
        case Beat::kNone:
          break;
      }
      if (fill && bar == 3) {
        // A snare roll that grows louder: every other row, then every row.
        instrument = r < 8 ? (r % 2 == 0 ? kSnare : 0) : kSnare;
        if (r == 0) instrument = kKick;
      }
      if (!instrument) continue;
      SetCell(p, row, kDrums, instrument, 24);  // C-3
      if (fill && bar == 3 && r > 0) SetEffect(p, row, kDrums, kSetVolume, 19 + r * 3);
      if (instrument == kHat && r % 4 == 2) SetEffect(p, row, kDrums, kSetVolume, 0x14);
    }
  }
}

struct PatternPlan {
  const Progression* chords;
  Beat beat;
  bool fill;
  BassStyle bass;
  enum { kNoChords, kArp, kSwell, kStrike } chordStyle;
  const char* tune;  // null: no lead
  Hold hold;
};

Pattern Make(const PatternPlan& plan) {
  Pattern p;
  Drums(p, plan.beat, plan.fill);
  Bass(p, *plan.chords, plan.bass);
  if (plan.chordStyle == PatternPlan::kArp) Arpeggio(p, *plan.chords);
  if (plan.chordStyle == PatternPlan::kSwell) Pad(p, *plan.chords, PadStyle::kSwell);
  if (plan.chordStyle == PatternPlan::kStrike) Pad(p, *plan.chords, PadStyle::kStrike);
  if (plan.tune) Melody(p, plan.tune, plan.hold);
  return p;
}

// The last two bars fade on the melodic channels; the drums stop.
void FadeOut(Pattern& p) {
  for (int row = 32; row < 64; ++row) {
    p.rows[row][kDrums] = Cell{};
    for (int ch : {kBassLine, kChords, kMelody}) {
      p.rows[row][ch].effect = kVolumeSlide;
      p.rows[row][ch].param = 0x02;
    }
  }
}

std::vector<Sample> Credits(std::vector<Sample> samples) {
  static const char* const kLines[] = {
      "",          "QW-TRANS by OXL", "", "every sound made", "from scratch by",
      "modmaker,", "our own tool:",   "", "saw, pulse, sine", "and noise.",
  };
  for (const char* line : kLines) {
    Sample s;
    s.name = line;
    s.volume = 0;
    samples.push_back(s);
  }
  return samples;
}

}  // namespace

Module MainSong() {
  Module m;
  m.title = "qw-trans";
  m.samples = Credits({BassSample(), LeadSample(16), PadSample(), KickSample(kC3RateHz, 0.30),
                       SnareSample(kC3RateHz, 0.25), HatSample(kC3RateHz, 0.08, 0.025),
                       ChipSample(), HatSample(kC3RateHz, 0.50, 0.18)});
  using P = PatternPlan;
  const PatternPlan plans[] = {
      {&kVerse, Beat::kHats, false, BassStyle::kNone, P::kSwell, nullptr, Hold::kPlain},  // 0
      {&kVerse, Beat::kKickHats, false, BassStyle::kLong, P::kArp, nullptr, Hold::kPlain},
      {&kVerse, Beat::kMain, false, BassStyle::kEighths, P::kArp, kVerseTune1, Hold::kVibrato},
      {&kVerse, Beat::kMain, true, BassStyle::kEighths, P::kArp, kVerseTune2, Hold::kVibrato},
      {&kBridge, Beat::kMain, false, BassStyle::kEighths, P::kArp, kBridgeTune1, Hold::kPlain},
      {&kBridge, Beat::kMain, true, BassStyle::kSyncopated, P::kArp, kBridgeTune2, Hold::kVibrato},
      {&kVerse, Beat::kSparse, false, BassStyle::kLong, P::kStrike, kVerseTune1, Hold::kDecay},
      {&kVerse, Beat::kKickHats, true, BassStyle::kEighths, P::kArp, nullptr, Hold::kPlain},
      {&kChorus, Beat::kDriving, false, BassStyle::kSyncopated, P::kArp, kChorusTune1,
       Hold::kDecay},
      {&kChorus, Beat::kDriving, true, BassStyle::kSyncopated, P::kArp, kChorusTune2, Hold::kDecay},
      {&kVerse, Beat::kKickHats, false, BassStyle::kLong, P::kSwell, kLongTune, Hold::kVibrato},
      {&kChorus, Beat::kKickHats, false, BassStyle::kLong, P::kSwell, kChorusTune2, Hold::kVibrato},
  };
  for (const PatternPlan& plan : plans) m.patterns.push_back(Make(plan));
  FadeOut(m.patterns.back());
  m.order = {0, 1, 2, 3, 4, 5, 8, 9, 6, 7, 2, 3, 4, 5, 8, 9, 10, 8, 9, 11};
  return m;
}

Module SmallSong() {
  Module m;
  m.title = "oxl1";
  m.samples = {BassSample(),
               LeadSample(2),
               ChipSample(),
               KickSample(kC2RateHz, 0.20),
               SnareSample(kC2RateHz, 0.15),
               HatSample(kC2RateHz, 0.05, 0.02)};
  // Six slots: the main song's chip (7) moves to 3 and its open hat (8) to the
  // closed hat; the drums, made for C-2 here, play on C-2.
  using P = PatternPlan;
  const PatternPlan plans[] = {
      {&kVerse, Beat::kMain, false, BassStyle::kEighths, P::kArp, kVerseTune1, Hold::kVibrato},
      {&kVerse, Beat::kMain, true, BassStyle::kEighths, P::kArp, kVerseTune2, Hold::kVibrato},
      {&kChorus, Beat::kMain, true, BassStyle::kSyncopated, P::kArp, kChorusTune1, Hold::kDecay},
  };
  for (const PatternPlan& plan : plans) {
    Pattern p = Make(plan);
    for (auto& row : p.rows) {
      for (Cell& c : row) {
        if (c.sample == kChip) c.sample = 3;
        if (c.sample == kOpenHat) c.sample = kHat;
        if (c.sample >= kKick && c.sample <= kHat && c.period) c.period = NotePeriod(12);  // C-2
      }
    }
    m.patterns.push_back(p);
  }
  m.order = {0, 1, 2, 1};
  return m;
}

}  // namespace modmaker
