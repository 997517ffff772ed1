// The renderer's output for the program's own screens (the title show, the
// file menu's fade at every DAC step, a viewer session, recorded on the
// headless machine) and for every attribute in colour, replayed on libvterm,
// a terminal written apart from our model, behind the terminal host's own
// take-over: after every frame every cell's glyph and colours and the cursor,
// in each colour technique with REP and without, as a multiplexer's features
// have them and on a larger terminal; the give-back at the end puts the
// palette back.
//
// Not checked on libvterm: the Linux console's palette sequences (ESC ] P,
// which it takes for the start of an OSC string) and so the console variant;
// the colours a palette entry is set to, since libvterm leaves OSC 4 to its
// embedder (vterm_terminal.cpp reads them; which entry each cell shows is
// libvterm's own); what GNU screen and tmux lack, since libvterm erases in the
// current background and repeats any glyph, so those two variants show only
// that their output is right on a terminal that has both.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "hosts/terminal/host_policy.h"
#include "hosts/terminal/renderer.h"
#include "tests/hosts/terminal/expected_cells.h"
#include "tests/hosts/terminal/real_frames.h"
#include "tests/hosts/terminal/vterm_terminal.h"

namespace renderer_test {
namespace {

using hosts::terminal::ColourMode;

struct Technique {
  const char* name;
  ColourMode mode;
  hosts::terminal::RendererFeatures features;
  int columns = 80, rows = 25;
};

const Technique kTechniques[] = {
    {"TrueColour", ColourMode::kTrueColour, {}},
    {"TrueColourRep", ColourMode::kTrueColour, {.repeatCharacter = true}},
    {"Indexed256", ColourMode::kIndexed256, {}},
    {"Indexed256Rep", ColourMode::kIndexed256, {.repeatCharacter = true}},
    {"Indexed16", ColourMode::kIndexed16, {}},
    {"Indexed16Rep", ColourMode::kIndexed16, {.repeatCharacter = true}},
    {"Palette16", ColourMode::kPalette16, {}},
    {"Palette16Rep", ColourMode::kPalette16, {.repeatCharacter = true}},
    {"Palette16OneEntryPerOsc4", ColourMode::kPalette16, {.oneEntryPerOsc4 = true}},
    // tmux: REP of ASCII only; GNU screen: erases in the default colour.
    {"Indexed256RepOfAscii",
     ColourMode::kIndexed256,
     {.repeatCharacter = true, .repeatBeyondAscii = false}},
    {"Indexed256WithoutBce", ColourMode::kIndexed256, {.backColourErase = false}},
    {"SevenBitTrueColour", ColourMode::kTrueColour, {.utf8 = false}},
    {"TrueColour120x40", ColourMode::kTrueColour, {}, 120, 40},
    {"Palette16Rep120x40", ColourMode::kPalette16, {.repeatCharacter = true}, 120, 40},
};

// The program's screens are all grey. Every attribute (16 text colours on 8
// backgrounds, blinking or not) as glyphs, blocks, shades and blanks, faded,
// then in colours of no standard, so that every colour code goes out too.
FrameSequence EveryAttribute() {
  FrameSequence sequence;
  Frame frame;
  const std::uint8_t glyphs[] = {0, 0xDB, 0xB1, ' '};
  for (int a = 0; a < 256; ++a) {
    for (int k = 0; k < 4; ++k) {
      const int cell = 2 * kScreenColumns + 4 * a + k;
      const std::uint8_t glyph = k == 0 ? static_cast<std::uint8_t>('A' + a % 26) : glyphs[k];
      frame.Set(cell / kScreenColumns, cell % kScreenColumns, glyph, static_cast<std::uint8_t>(a));
    }
  }
  const auto standard = StandardColours();
  for (int level = 63, step = 0; level >= 0; level -= 9, ++step) {
    for (int c = 0; c < 16; ++c) {
      frame.colours[c] = {static_cast<std::uint8_t>(standard[c].red * level / 63),
                          static_cast<std::uint8_t>(standard[c].green * level / 63),
                          static_cast<std::uint8_t>(standard[c].blue * level / 63)};
    }
    frame.blinkVisible = step % 2 == 0;
    frame.cursor = 1000 + 37 * step;
    frame.cursorHidden = step % 3 == 2;
    sequence.frames.push_back(frame);
  }
  for (int step = 0; step < 16; ++step) {
    for (int c = 0; c < 16; ++c) {
      frame.colours[c] = {static_cast<std::uint8_t>((c * 4 + step) % 64),
                          static_cast<std::uint8_t>((63 - c * 3 + step * 5) % 64),
                          static_cast<std::uint8_t>((c * 9 + step * 2) % 64)};
    }
    frame.blinkVisible = step % 2 == 1;
    frame.cursor = 41 * step;
    sequence.frames.push_back(frame);
  }
  return sequence;
}

const char* const kSequenceNames[] = {"Title", "MenuFade", "Viewer", "EveryAttribute"};

const FrameSequence& Sequence(int index) {
  static const FrameSequence title = RecordTitle(120);
  static const FrameSequence fade = RecordMenuFade(false);
  static const FrameSequence viewer = RecordViewer();
  static const FrameSequence attributes = EveryAttribute();
  const FrameSequence* sequences[] = {&title, &fade, &viewer, &attributes};
  return *sequences[index];
}

class VtermReplay : public testing::TestWithParam<std::tuple<int, int>> {
 protected:
  // kPalette16: what a terminal colour shows, through the palette it was given.
  static TermColour Resolve(const VtermTerminal& vt, TermColour c) {
    if (c.kind != TermColour::kIndexed || c.value > 15 ||
        vt.PaletteEntry(static_cast<int>(c.value)) < 0) {
      return {TermColour::kDefault, 0xBAD};
    }
    return {TermColour::kDirect,
            static_cast<std::uint32_t>(vt.PaletteEntry(static_cast<int>(c.value)))};
  }

  static void CheckScreen(const VtermTerminal& vt, const Technique& t, const Frame& frame,
                          const std::string& where) {
    const int left = (t.columns - kScreenColumns) / 2, top = (t.rows - kScreenRows) / 2;
    std::string faults;
    int count = 0;
    const std::vector<ExpectedCell> wanted = ExpectCells(frame, t.mode, t.features.utf8);
    for (int i = 0; i < kScreenCells; ++i) {
      const ExpectedCell& want = wanted[i];
      TermCell got = vt.At(top + i / kScreenColumns, left + i % kScreenColumns);
      if (t.mode == ColourMode::kPalette16)
        got.fg = Resolve(vt, got.fg), got.bg = Resolve(vt, got.bg);
      if (!Shows(got, want, t.features.utf8) && ++count <= 5) {
        faults += " [row " + std::to_string(i / kScreenColumns + 1) + " col " +
                  std::to_string(i % kScreenColumns + 1) + ": want U+" + std::to_string(want.ch) +
                  " " + Describe(want.fg) + "/" + Describe(want.bg) + ", got U+" +
                  std::to_string(got.ch) + " " + Describe(got.fg) + "/" + Describe(got.bg) + "]";
      }
    }
    EXPECT_EQ(count, 0) << where << ": cells differ:" << faults;
    int outside = 0;
    for (int r = 0; r < t.rows; ++r) {
      for (int c = 0; c < t.columns; ++c) {
        if (r >= top && r < top + kScreenRows && c >= left && c < left + kScreenColumns) continue;
        const TermCell cell = vt.At(r, c);
        outside += cell.ch != U' ' || cell.bg != TermColour{};
      }
    }
    EXPECT_EQ(outside, 0) << where << ": cells outside the screen changed";
    EXPECT_EQ(vt.cursorVisible(), !frame.cursorHidden) << where;
    if (!frame.cursorHidden) {
      EXPECT_EQ((vt.cursorRow() - top) * kScreenColumns + vt.cursorColumn() - left, frame.cursor)
          << where << ": cursor";
    }
    for (const std::string& what : vt.unrecognised()) ADD_FAILURE() << where << ": " << what;
  }
};

TEST_P(VtermReplay, TerminalShowsEveryFrame) {
  const Technique& t = kTechniques[std::get<0>(GetParam())];
  const FrameSequence& sequence = Sequence(std::get<1>(GetParam()));
  ASSERT_GT(sequence.frames.size(), 20u);
  std::string sent;
  const std::unique_ptr<hosts::terminal::Renderer> renderer = hosts::terminal::MakeRenderer(
      t.mode, [&sent](std::string_view bytes) { sent.append(bytes); }, t.features);
  if (t.columns != 80 || t.rows != 25) renderer->Resize(t.columns, t.rows);
  VtermTerminal vt(t.columns, t.rows, t.features.utf8);
  vt.Feed(hosts::terminal::TakeOverSequence());
  for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
    sent.clear();
    renderer->Present(sequence.frames[i].View());
    vt.Feed(sent);
    CheckScreen(vt, t, sequence.frames[i], "frame " + std::to_string(i));
    if (HasFailure()) break;
  }
  vt.Feed(hosts::terminal::GiveBackSequence(renderer->RestoreSequence()));
  for (int n = 0; n < 16; ++n) EXPECT_EQ(vt.PaletteEntry(n), -1) << "palette entry " << n;
  for (const std::string& what : vt.unrecognised()) ADD_FAILURE() << "give-back: " << what;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, VtermReplay,
    testing::Combine(testing::Range(0, static_cast<int>(std::size(kTechniques))),
                     testing::Range(0, static_cast<int>(std::size(kSequenceNames)))),
    [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
      return std::string(kTechniques[std::get<0>(info.param)].name) + "_" +
             kSequenceNames[std::get<1>(info.param)];
    });

}  // namespace
}  // namespace renderer_test
