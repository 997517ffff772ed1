// The renderer on any sequence of frames (cells, text colours, cursor, blink
// phase, lost screens), replayed on the tests' model of a terminal of 80x25
// or larger. After every frame the model must show the frame, the 80x25
// screen centred, and nothing but the terminal's blank around it (whatever
// the terminal showed before); the output must hold only
// what the model understands and no C1 byte; the cursor must show where and
// only when the frame says.
#include "hosts/terminal/renderer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "machine/cp437.h"
#include "machine/host.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"
#include "tests/hosts/terminal/terminal_model.h"

using hosts::terminal::ColourMode;
using machine::DacRgb;
using renderer_test::TermCell;
using renderer_test::TermColour;
using renderer_test::TerminalModel;

namespace {

constexpr int kColumns = machine::kScreenColumns, kRows = machine::kScreenRows;
constexpr int kCells = kColumns * kRows;

// Which check failed, for the one who reads the crash.
#define Check(condition) \
  ((condition)           \
       ? (void)0         \
       : (std::fprintf(stderr, "failed: %s (line %d)\n", #condition, __LINE__), std::abort()))

TermColour Direct(DacRgb c) {
  auto eight = [](int v) { return (v << 2) | (v >> 4); };
  return {TermColour::kDirect,
          static_cast<std::uint32_t>(eight(c.red) << 16 | eight(c.green) << 8 | eight(c.blue))};
}

// In the 16-colour palette mode an index stands for the colour it was set to.
TermColour Resolve(const TerminalModel& model, TermColour c) {
  if (c.kind != TermColour::kIndexed || c.value > 15 ||
      model.PaletteEntry(static_cast<int>(c.value)) < 0)
    return c;
  return {TermColour::kDirect,
          static_cast<std::uint32_t>(model.PaletteEntry(static_cast<int>(c.value)))};
}

bool Blank(char32_t ch) {
  return ch == U' ' || ch == U'\u00A0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  static const int kSizes[][2] = {{80, 25}, {81, 26}, {100, 30}, {132, 43}};
  const auto& terminal = kSizes[input.ConsumeIntegralInRange(0, 3)];
  const ColourMode mode = input.ConsumeBool() ? ColourMode::kTrueColour : ColourMode::kPalette16;
  hosts::terminal::RendererFeatures features;
  features.repeatCharacter = input.ConsumeBool();
  features.scrollUpDown = input.ConsumeBool();

  TerminalModel model(terminal[0], terminal[1]);
  model.Scramble(input.ConsumeIntegral<std::uint32_t>());
  std::string sent;
  auto renderer = hosts::terminal::MakeRenderer(
      mode, [&](std::string_view bytes) { sent.append(bytes); }, features);
  renderer->Resize(terminal[0], terminal[1]);
  const int left = (terminal[0] - kColumns) / 2, top = (terminal[1] - kRows) / 2;

  std::uint8_t cells[2 * kCells] = {};
  hosts::terminal::DisplayFrame frame;
  frame.cells = cells;
  machine::ResetMachine();  // the DAC at power-on: the standard text colours
  for (int i = 0; i < 16; ++i) frame.textColours[i] = machine::TextColour(i);
  for (int step = 0; step < 24 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange(0, 9)) {
      case 0:  // a new palette entry
        frame.textColours[input.ConsumeIntegralInRange(0, 15)] = {
            input.ConsumeIntegralInRange<std::uint8_t>(0, 63),
            input.ConsumeIntegralInRange<std::uint8_t>(0, 63),
            input.ConsumeIntegralInRange<std::uint8_t>(0, 63)};
        break;
      case 1:  // the screen lost (another program drew on it), then repainted
        model.Scramble(input.ConsumeIntegral<std::uint32_t>());
        renderer->Invalidate();
        break;
      case 2:  // whole rows moved, as the viewer scrolls
      {
        const int by = input.ConsumeIntegralInRange(1, 24);
        std::memmove(cells, cells + 2 * kColumns * by, 2 * kColumns * (kRows - by));
        break;
      }
      default: {  // a run of cells
        const int at = input.ConsumeIntegralInRange(0, kCells - 1);
        const int length = input.ConsumeIntegralInRange(1, 100);
        const std::uint8_t glyph = input.ConsumeIntegral<std::uint8_t>();
        const std::uint8_t attr = input.ConsumeIntegral<std::uint8_t>();
        const bool same = input.ConsumeBool();
        for (int i = at; i < std::min(kCells, at + length); ++i) {
          cells[2 * i] = same ? glyph : input.ConsumeIntegral<std::uint8_t>();
          cells[2 * i + 1] = attr;
        }
      }
    }
    frame.cursorCell = input.ConsumeIntegralInRange(0, kCells - 1);
    frame.cursorHidden = input.ConsumeBool();
    frame.blinkVisible = input.ConsumeBool();

    sent.clear();
    renderer->Present(frame);
    model.Feed(sent);
    Check(model.errors().empty());
    Check(model.c1Bytes() == 0);
    Check(model.scrollRegionIsWholeScreen());
    for (int r = 0; r < terminal[1]; ++r) {
      for (int c = 0; c < terminal[0]; ++c) {
        const TermCell& got = model.At(r, c);
        const int row = r - top, column = c - left;
        if (row < 0 || row >= kRows || column < 0 || column >= kColumns) {
          Check(got.ch == U' ' && got.bg == TermColour{});  // only the terminal's blank
          continue;
        }
        const int i = row * kColumns + column;
        std::uint8_t glyph = cells[2 * i];
        const std::uint8_t attr = cells[2 * i + 1];
        if ((attr & 0x80) && !frame.blinkVisible) glyph = ' ';
        const char32_t want = machine::Cp437ToUnicode(glyph);
        const TermColour fg = Direct(frame.textColours[attr & 15]);
        const TermColour bg = Direct(frame.textColours[(attr >> 4) & 7]);
        const TermColour gotFg = Resolve(model, got.fg), gotBg = Resolve(model, got.bg);
        if (Blank(want)) {
          Check(Blank(got.ch) && gotBg == bg);
        } else if (want == U'\u2588') {  // all foreground: any way that looks so
          Check((got.ch == want && gotFg == fg) || (Blank(got.ch) && gotBg == fg));
        } else {
          Check(got.ch == want && gotFg == fg && gotBg == bg);
        }
      }
    }
    Check(model.cursorVisible() == !frame.cursorHidden);
    if (!frame.cursorHidden) {
      Check(model.cursorRow() == top + frame.cursorCell / kColumns);
      Check(model.cursorColumn() == left + frame.cursorCell % kColumns);
    }
  }
  return 0;
}
