// Writes four-channel, 31-sample ProTracker modules ("M.K."): the data model of
// one module (samples, patterns, order list) and its byte layout. Header-only so
// that tests can build small fixture modules with the same code as the pack's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace modmaker {

inline constexpr int kChannels = 4;
inline constexpr int kRows = 64;
inline constexpr int kSampleSlots = 31;

// One instrument: 8-bit signed data, default volume 0-64, loop in bytes.
struct Sample {
  std::string name;
  std::vector<std::int8_t> data;
  int volume = 64;
  int finetune = 0;            // -8 to 7
  std::size_t loopStart = 0;   // bytes, even
  std::size_t loopLength = 0;  // bytes, even; 0: no loop
};

// One note slot: sample 1-31 (0: none), Amiga period (0: none), effect 0-15 and its parameter.
struct Cell {
  int sample = 0;
  int period = 0;
  int effect = 0;
  int param = 0;
};

struct Pattern {
  std::array<std::array<Cell, kChannels>, kRows> rows{};
};

struct Module {
  std::string title;
  std::vector<Sample> samples;  // up to 31; the rest of the slots stay empty
  std::vector<Pattern> patterns;
  std::vector<int> order;  // 1 to 128 pattern numbers
};

// ProTracker's period for note 0 (C-1) to 35 (B-3), finetune 0.
inline int NotePeriod(int note) {
  static constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                       428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                       214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  return kPeriods[std::clamp(note, 0, 35)];
}

// The module file's bytes.
inline std::vector<std::uint8_t> WriteMod(const Module& module) {
  std::vector<std::uint8_t> out;
  auto text = [&out](const std::string& s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(i < s.size() ? s[i] : 0);
  };
  auto word = [&out](std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  };
  text(module.title, 20);
  for (int i = 0; i < kSampleSlots; ++i) {
    Sample s;
    if (i < static_cast<int>(module.samples.size())) s = module.samples[i];
    const std::size_t bytes = (s.data.size() + 1) / 2 * 2;
    text(s.name, 22);
    word(bytes / 2);
    out.push_back(static_cast<std::uint8_t>(s.finetune & 0x0F));
    out.push_back(static_cast<std::uint8_t>(std::clamp(s.volume, 0, 64)));
    if (s.loopLength >= 2) {
      word(s.loopStart / 2);
      word(s.loopLength / 2);
    } else {
      word(0);
      word(1);
    }
  }
  out.push_back(static_cast<std::uint8_t>(module.order.size()));
  out.push_back(127);
  for (int i = 0; i < 128; ++i) {
    out.push_back(
        static_cast<std::uint8_t>(i < static_cast<int>(module.order.size()) ? module.order[i] : 0));
  }
  text("M.K.", 4);
  for (const Pattern& p : module.patterns) {
    for (const auto& row : p.rows) {
      for (const Cell& c : row) {
        out.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
        out.push_back(static_cast<std::uint8_t>(c.period & 0xFF));
        out.push_back(static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
        out.push_back(static_cast<std::uint8_t>(c.param & 0xFF));
      }
    }
  }
  for (const Sample& s : module.samples) {
    for (std::int8_t v : s.data) out.push_back(static_cast<std::uint8_t>(v));
    if (s.data.size() % 2) out.push_back(0);
  }
  return out;
}

}  // namespace modmaker
