// Replays renderer output on the terminal model and checks every cell, the
// cursor and the bytes sent, over sequences of frames shaped like the
// program's screens, in all four colour modes.
#include "hosts/terminal/renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "hosts/terminal/row_painter.h"
#include "tests/hosts/terminal/expected_cells.h"
#include "tests/hosts/terminal/real_frames.h"
#include "tests/hosts/terminal/screen_frames.h"
#include "tests/hosts/terminal/terminal_model.h"

namespace renderer_test {
namespace {

using hosts::terminal::ColourMode;
using machine::DacRgb;

constexpr int kColumns = kScreenColumns;
constexpr int kCells = kScreenCells;

std::string Printable(const std::string& bytes) {
  std::string out;
  for (const char ch : bytes) out += ch == '\x1b' ? std::string("\\e") : std::string(1, ch);
  return out.substr(0, 600);
}

// A terminal size, and whether it is the Linux console.
struct Terminal {
  int columns = 80, rows = 25;
  bool linuxConsole = false;
};

// Drives one renderer and one model of a terminal of some size and checks
// the model after every frame: our 80x25 centred in it, everything else blank.
class Replay {
 public:
  explicit Replay(ColourMode mode, hosts::terminal::RendererFeatures features = {},
                  Terminal terminal = {})
      : mode_(mode),
        features_(features),
        renderer_(hosts::terminal::MakeRenderer(
            mode,
            [this](std::string_view bytes) {
              sent_.append(bytes);
              ++calls_;
            },
            features)),
        model_(terminal.columns, terminal.rows, terminal.linuxConsole),
        left_((terminal.columns - kColumns) / 2),
        top_((terminal.rows - kScreenRows) / 2) {
    if (terminal.columns != 80 || terminal.rows != 25) {
      renderer_->Resize(terminal.columns, terminal.rows);
    }
  }

  void Present(const Frame& frame, const std::string& where) {
    sent_.clear();
    calls_ = 0;
    renderer_->Present(frame.View());
    EXPECT_LE(calls_, 1) << where << ": output in more than one piece";
    model_.Feed(sent_);
    CheckBytes(where);
    CheckScreen(frame, where);
    CheckOutside(where);
  }
  void Invalidate() { renderer_->Invalidate(); }
  // The terminal takes a new size: what it shows then is anybody's guess.
  void ResizeTo(Terminal terminal, std::uint32_t seed) {
    model_ = TerminalModel(terminal.columns, terminal.rows, model_.linuxConsole());
    model_.Scramble(seed);
    left_ = (terminal.columns - kColumns) / 2;
    top_ = (terminal.rows - kScreenRows) / 2;
    renderer_->Resize(terminal.columns, terminal.rows);
  }
  TerminalModel& model() { return model_; }
  const std::string& sent() const { return sent_; }
  hosts::terminal::Renderer& renderer() { return *renderer_; }

 private:
  // Only ESC-introduced sequences, CR and LF may be C0 bytes in the output.
  void CheckBytes(const std::string& where) {
    for (std::size_t i = 0; i < sent_.size(); ++i) {
      const auto byte = static_cast<unsigned char>(sent_[i]);
      if (byte == 0x1B) {
        const char next = i + 1 < sent_.size() ? sent_[i + 1] : '\0';
        EXPECT_TRUE(next == '[' || next == 'D' || next == 'M' || next == ']' || next == '\\' ||
                    next == '(')
            << where << ": ESC not starting a sequence at byte " << i;
      } else if (byte < 0x20 || byte == 0x7F) {
        EXPECT_TRUE(byte == '\r' || byte == '\n')
            << where << ": control byte " << int{byte} << " at " << i;
      } else if (byte >= 0x80 && !features_.utf8) {
        ADD_FAILURE() << where << ": byte " << int{byte} << " at " << i << " without UTF-8";
        break;
      }
    }
    for (const std::string& error : model_.errors()) ADD_FAILURE() << where << ": " << error;
    EXPECT_TRUE(model_.scrollRegionIsWholeScreen()) << where << ": scroll region left set";
  }

  void CheckScreen(const Frame& frame, const std::string& where) {
    std::string faults;
    int count = 0;
    const std::vector<ExpectedCell> wanted = ExpectCells(frame, mode_, features_.utf8);
    for (int i = 0; i < kCells; ++i) {
      const ExpectedCell& want = wanted[i];
      TermCell got = model_.At(top_ + i / kColumns, left_ + i % kColumns);
      if (mode_ == ColourMode::kPalette16) got.fg = Resolve(got.fg), got.bg = Resolve(got.bg);
      const bool ok = Shows(got, want, features_.utf8);
      if (!ok && ++count <= 5) {
        faults += " [row " + std::to_string(i / kColumns + 1) + " col " +
                  std::to_string(i % kColumns + 1) + ": want U+" + std::to_string(want.ch) + " " +
                  Describe(want.fg) + "/" + Describe(want.bg) + ", got U+" +
                  std::to_string(got.ch) + " " + Describe(got.fg) + "/" + Describe(got.bg) + "]";
      }
    }
    EXPECT_EQ(count, 0) << where << ": cells differ:" << faults
                        << (count ? "\nsent: " + Printable(sent_) : "");
    EXPECT_EQ(model_.cursorVisible(), !frame.cursorHidden) << where;
    if (!frame.cursorHidden) {
      EXPECT_EQ((model_.cursorRow() - top_) * kColumns + model_.cursorColumn() - left_,
                frame.cursor)
          << where << ": cursor";
    }
  }

  // Nothing outside our 80x25 ever shows anything but the terminal's blank.
  void CheckOutside(const std::string& where) {
    int count = 0;
    std::string first;
    for (int r = 0; r < model_.rows(); ++r) {
      for (int c = 0; c < model_.columns(); ++c) {
        if (r >= top_ && r < top_ + kScreenRows && c >= left_ && c < left_ + kColumns) continue;
        const TermCell& cell = model_.At(r, c);
        if (cell.ch == U' ' && cell.bg == TermColour{}) continue;
        if (count++ == 0) {
          first = " [row " + std::to_string(r + 1) + " col " + std::to_string(c + 1) + ": U+" +
                  std::to_string(cell.ch) + " on " + Describe(cell.bg) + "]";
        }
      }
    }
    EXPECT_EQ(count, 0) << where << ": cells outside the screen changed:" << first;
  }

  // kPalette16: what a terminal colour shows, through the palette it was given.
  TermColour Resolve(TermColour c) const {
    if (c.kind != TermColour::kIndexed || c.value > 15 ||
        model_.PaletteEntry(static_cast<int>(c.value)) < 0) {
      return {TermColour::kDefault, 0xBAD};
    }
    return {TermColour::kDirect,
            static_cast<std::uint32_t>(model_.PaletteEntry(static_cast<int>(c.value)))};
  }

  ColourMode mode_;
  hosts::terminal::RendererFeatures features_;
  std::string sent_;
  int calls_ = 0;
  std::unique_ptr<hosts::terminal::Renderer> renderer_;
  TerminalModel model_;
  int left_, top_;
};

// ---- Sequences shaped like the program's screens --------------------------

using Sequence = std::function<void(Replay&)>;

void RandomFrames(Replay& replay) {
  std::mt19937 random(20240501);
  Frame frame;
  for (int step = 0; step < 150; ++step) {
    const int kind = static_cast<int>(random() % 6);
    if (kind == 0) {  // everything new
      for (auto& byte : frame.cells) byte = static_cast<std::uint8_t>(random());
    } else if (kind == 1) {  // a new palette entry or two
      for (int k = 0; k < 2; ++k) {
        // The entry first: compilers order the two sides of this assignment differently.
        const std::size_t entry = random() % 16;
        frame.colours[entry] = {static_cast<std::uint8_t>(random() % 64),
                                static_cast<std::uint8_t>(random() % 64),
                                static_cast<std::uint8_t>(random() % 64)};
      }
    } else {  // scattered cells and short runs, as menus redraw
      const std::uint8_t attrs[] = {0x07, 0x08, 0x0F, 0x70, 0x78, 0x7F, 0x00, 0x1E, 0x87};
      const std::uint8_t chars[] = {' ', 0xDB, 0xDC, 0xDF, 'a', 0xC4, 0x00, 0xFF, 0x1B};
      const int runs = static_cast<int>(random() % 12);
      for (int k = 0; k < runs; ++k) {
        const int at = static_cast<int>(random() % kCells);
        const int length = static_cast<int>(random() % 30);
        const std::uint8_t attr = attrs[random() % std::size(attrs)];
        for (int j = at; j < std::min(kCells, at + length); ++j) {
          frame.Set(j / kColumns, j % kColumns, chars[random() % std::size(chars)], attr);
        }
      }
    }
    frame.cursor = static_cast<int>(random() % kCells);
    frame.cursorHidden = random() % 3 == 0;
    frame.blinkVisible = random() % 2 == 0;
    replay.Present(frame, "random step " + std::to_string(step));
  }
}

// Five rows of big letters moving left one cell a frame, new cells at column 80.
void Scroller(Replay& replay) {
  std::mt19937 random(7);
  Frame frame;
  frame.cursorHidden = true;
  for (int c = 0; c < kColumns; ++c) frame.Set(1, c, 0xDF, 0x78), frame.Set(7, c, 0xDC, 0x78);
  const std::uint8_t blocks[] = {0xDB, 0xDC, 0xDF, ' ', ' '};
  const std::uint8_t attrs[] = {0x0F, 0x7F, 0x78, 0x08, 0x07};
  for (int step = 0; step < 120; ++step) {
    for (int row = 2; row <= 6; ++row) {
      for (int c = 0; c < kColumns - 1; ++c) {
        frame.cells[(row * kColumns + c) * 2] = frame.cells[(row * kColumns + c + 1) * 2];
        frame.cells[(row * kColumns + c) * 2 + 1] = frame.cells[(row * kColumns + c + 1) * 2 + 1];
      }
      frame.Set(row, kColumns - 1, blocks[random() % 5], attrs[random() % 5]);
    }
    replay.Present(frame, "scroller step " + std::to_string(step));
  }
}

void PaletteFade(Replay& replay) {
  Frame frame = MenuScreen();
  const auto standard = StandardColours();
  for (int level = 63; level >= 0; --level) {
    for (int c = 0; c < 16; ++c) {
      frame.colours[c] = {static_cast<std::uint8_t>(standard[c].red * level / 63),
                          static_cast<std::uint8_t>(standard[c].green * level / 63),
                          static_cast<std::uint8_t>(standard[c].blue * level / 63)};
    }
    replay.Present(frame, "fade level " + std::to_string(level));
  }
  for (int level = 0; level <= 63; level += 9) {
    for (int c = 0; c < 16; ++c) {
      frame.colours[c] = {static_cast<std::uint8_t>(standard[c].red * level / 63),
                          static_cast<std::uint8_t>(standard[c].green * level / 63), 0};
    }
    replay.Present(frame, "fade in level " + std::to_string(level));
  }
}

// 19 rows of a text file moved by lines and by pages, with blank lines.
void Viewer(Replay& replay) {
  std::vector<std::string> lines;
  lines.reserve(100);
  for (int i = 0; i < 100; ++i) {
    lines.push_back(i % 7 == 3 ? ""
                               : "Line " + std::to_string(i) + " of the notes \x1B[31m" +
                                     std::string(static_cast<std::size_t>(i % 40), '.'));
  }
  Frame frame;
  frame.Fill(' ', 0x07);
  frame.Text(0, 0, " OXL-0893.NFO ", 0x70);
  frame.Text(24, 0, " Esc leaves ", 0x70);
  frame.cursorHidden = true;
  const int moves[] = {1,  1,  1,  17, 17, -1,  1, -17, 17, 17, -1, -1, -17, -17, 1, 17,
                       17, 17, 17, 1,  -1, -17, 1, 1,   1,  1,  1,  -1, 17,  -17, 17};
  int top = 0;
  for (std::size_t step = 0; step <= std::size(moves); ++step) {
    for (int r = 0; r < 19; ++r) {
      for (int c = 0; c < kColumns; ++c) frame.Set(3 + r, c, ' ', 0x07);
      const std::size_t index = static_cast<std::size_t>(top) + r;
      if (index < lines.size()) frame.Text(3 + r, 0, lines[index], r % 5 == 0 ? 0x0F : 0x07);
    }
    replay.Present(frame, "viewer top " + std::to_string(top));
    if (step < std::size(moves)) top = std::clamp(top + moves[step], 0, 81);
  }
}

void CursorMoves(Replay& replay) {
  Frame frame = MenuScreen();
  const int cells[] = {0, 79, 80, 1999, 1920, 1000, 1001, 999, 1081, 41, 41, 42};
  int step = 0;
  for (const int cell : cells) {
    frame.cursor = cell;
    frame.cursorHidden = step % 4 == 3;
    replay.Present(frame, "cursor step " + std::to_string(step++));
  }
}

// The terminal is garbled behind the renderer's back; Invalidate repairs it.
void InvalidateRepaints(Replay& replay) {
  Frame frame = MenuScreen();
  frame.cursorHidden = false;
  frame.cursor = 500;
  replay.Present(frame, "first");
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    replay.model().Scramble(seed);
    replay.Invalidate();
    if (seed % 2) frame.Text(5, 5, "changed", 0x1F);
    frame.cursorHidden = seed == 3;
    replay.Present(frame, "after invalidate " + std::to_string(seed));
  }
}

void BlinkPhases(Replay& replay) {
  Frame frame = MenuScreen();
  frame.Text(12, 10, "Blinking \xDB\xDB text", 0x8F);
  frame.Text(13, 10, "Blink on grey", 0xF0);
  for (int step = 0; step < 8; ++step) {
    frame.blinkVisible = step % 2 == 1;
    if (step == 5) frame.colours[7] = {10, 20, 30};
    replay.Present(frame, "blink step " + std::to_string(step));
  }
}

// Every byte value in cells, controls included, shows as its glyph.
void ControlBytes(Replay& replay) {
  Frame frame;
  for (int i = 0; i < 512; ++i) frame.Set(i / kColumns, i % kColumns, i & 255, 0x07 + (i >> 8));
  for (int c = 0; c < kColumns; ++c) frame.Set(20, c, "\x1B\x07\x08\x09\x0A\x0D\x7F"[c % 7], 0x1E);
  replay.Present(frame, "control bytes");
  frame.Set(20, 79, 0x1B, 0x4F);
  replay.Present(frame, "control byte at column 80");
}

// Columns 70-79 go blank while column 80 keeps its glyph: the erase of the
// blanks must stop short of column 80, where an erase to the line's end would
// take it too. Blanks in the glyphs' colours and in another.
void BlanksUpToTheLastColumn(Replay& replay) {
  Frame frame = MenuScreen();
  frame.cursorHidden = true;
  const int rows[] = {2, 11, 24};
  for (const int row : rows) {
    for (int c = 69; c < kColumns; ++c) frame.Set(row, c, 'A' + c % 26, 0x1F);
  }
  replay.Present(frame, "glyphs in columns 70-80");
  for (const int row : rows) {
    for (int c = 69; c < kColumns - 1; ++c) frame.Set(row, c, ' ', row == 11 ? 0x40 : 0x1F);
  }
  replay.Present(frame, "columns 70-79 blank");
}

// The benchmark's sequences, checked here so that its figures are for
// output that shows the right thing.
void BenchmarkSequences(Replay& replay) {
  const FrameSequence sequences[] = {TitleShow(90), MenuFade(), ViewerSession()};
  const char* names[] = {"title", "fade", "viewer"};
  for (int s = 0; s < 3; ++s) {
    for (std::size_t i = 0; i < sequences[s].frames.size(); ++i) {
      replay.Present(sequences[s].frames[i], std::string(names[s]) + " frame " + std::to_string(i));
    }
  }
}

// The program's own screens, recorded on the headless machine: the title
// show, the file menu's fade at every DAC step, a viewer session.
void RealScreens(Replay& replay) {
  static const FrameSequence sequences[] = {RecordTitle(120), RecordMenuFade(false),
                                            RecordViewer()};
  const char* names[] = {"real title", "real fade", "real viewer"};
  for (int s = 0; s < 3; ++s) {
    ASSERT_GT(sequences[s].frames.size(), 20u) << names[s];
    for (std::size_t i = 0; i < sequences[s].frames.size(); ++i) {
      replay.Present(sequences[s].frames[i], std::string(names[s]) + " frame " + std::to_string(i));
    }
  }
}

// The terminal resized while the title and the viewer run: larger, smaller,
// back, each time the screen centred again and repainted.
void Resizes(Replay& replay) {
  static const FrameSequence title = RecordTitle(30);
  static const FrameSequence viewer = RecordViewer();
  const Terminal sizes[] = {{120, 40}, {80, 25}, {81, 26}, {200, 60}, {100, 30}};
  std::uint32_t seed = 1;
  for (const FrameSequence* sequence : {&title, &viewer}) {
    for (std::size_t i = 0; i < sequence->frames.size(); ++i) {
      if (i % 8 == 4) {
        replay.ResizeTo(sizes[seed % std::size(sizes)], seed);
        ++seed;
      }
      replay.Present(sequence->frames[i], "resized frame " + std::to_string(i));
    }
  }
}

struct NamedSequence {
  const char* name;
  Sequence run;
};

const NamedSequence kSequences[] = {
    {"Random", RandomFrames},       {"Scroller", Scroller},
    {"PaletteFade", PaletteFade},   {"Viewer", Viewer},
    {"CursorMoves", CursorMoves},   {"Invalidate", InvalidateRepaints},
    {"BlinkPhases", BlinkPhases},   {"BenchmarkSequences", BenchmarkSequences},
    {"ControlBytes", ControlBytes}, {"RealScreens", RealScreens},
    {"Resizes", Resizes},           {"BlanksUpToTheLastColumn", BlanksUpToTheLastColumn},
};

// Terminals larger than 80x25: the screen centred, its cells exact, and
// nothing around it touched.
const Terminal kSizes[] = {{81, 25}, {100, 30}, {132, 43}, {200, 60}};

// The Linux console (its palette, no SU/SD, no REP) and a terminal that does
// not take UTF-8 (the 7-bit forms, never a byte above 0x7F).
struct Variant {
  const char* name;
  ColourMode mode;
  hosts::terminal::RendererFeatures features;
  Terminal terminal;
};
const Variant kVariants[] = {
    {"Console",
     ColourMode::kPalette16,
     {.scrollUpDown = false, .consolePalette = true},
     {80, 25, true}},
    {"Console100x30",
     ColourMode::kPalette16,
     {.scrollUpDown = false, .consolePalette = true},
     {100, 30, true}},
    {"SevenBit", ColourMode::kTrueColour, {.utf8 = false}, {80, 25}},
    {"SevenBit132x43Rep",
     ColourMode::kIndexed16,
     {.repeatCharacter = true, .utf8 = false},
     {132, 43}},
    {"SevenBitConsole",
     ColourMode::kPalette16,
     {.scrollUpDown = false, .consolePalette = true, .utf8 = false},
     {81, 25, true}},
};

// A terminal the sequences are replayed on, named for its failures.
struct ReplayTerminal {
  std::string name;
  ColourMode mode;
  hosts::terminal::RendererFeatures features;
  Terminal terminal;
};

// Every terminal every sequence is replayed on: each colour mode with REP and
// without, the console and 7-bit variants, and the larger sizes in 24-bit
// colour alone and in the terminal's palette with REP.
std::vector<ReplayTerminal> ReplayTerminals() {
  std::vector<ReplayTerminal> terminals;
  const std::pair<const char*, ColourMode> modes[] = {{"TrueColour", ColourMode::kTrueColour},
                                                      {"Indexed256", ColourMode::kIndexed256},
                                                      {"Indexed16", ColourMode::kIndexed16},
                                                      {"Palette16", ColourMode::kPalette16}};
  for (const auto& [name, mode] : modes) {
    for (const bool rep : {false, true}) {
      terminals.push_back(
          {std::string(name) + (rep ? "Rep" : ""), mode, {.repeatCharacter = rep}, {}});
    }
  }
  for (const Variant& v : kVariants) terminals.push_back({v.name, v.mode, v.features, v.terminal});
  for (const Terminal& size : kSizes) {
    for (const bool palette : {false, true}) {
      terminals.push_back({std::to_string(size.columns) + "x" + std::to_string(size.rows) +
                               (palette ? "Palette16Rep" : "TrueColour"),
                           palette ? ColourMode::kPalette16 : ColourMode::kTrueColour,
                           {.repeatCharacter = palette},
                           size});
    }
  }
  return terminals;
}

// One table: every sequence on every terminal, each case named in its
// failures ("Palette16Rep_Viewer").
TEST(RendererReplay, TerminalShowsEveryFrame) {
  for (const ReplayTerminal& terminal : ReplayTerminals()) {
    for (const NamedSequence& sequence : kSequences) {
      SCOPED_TRACE(terminal.name + "_" + sequence.name);
      Replay replay(terminal.mode, terminal.features, terminal.terminal);
      sequence.run(replay);
    }
  }
}

TEST(Renderer, UnchangedFrameSendsNothing) {
  Replay replay(ColourMode::kTrueColour);
  Frame frame = MenuScreen();
  replay.Present(frame, "first");
  replay.Present(frame, "again");
  EXPECT_EQ(replay.sent(), "");
  // A palette change that shows in no cell sends nothing either.
  frame.colours[13] = {1, 2, 3};
  replay.Present(frame, "unused colour changed");
  EXPECT_EQ(replay.sent(), "");
}

// A fade of a screen that shows only black sends nothing for its steps; an
// entry goes out when a cell first shows it, with the DAC's colour of then.
TEST(Renderer, PaletteStepsNobodySeesSendNothing) {
  Replay replay(ColourMode::kPalette16);
  Frame frame;
  frame.Fill(' ', 0x07);  // blanks on black: only colour 0 shows
  frame.cursorHidden = true;
  for (int c = 1; c < 16; ++c) frame.colours[c] = {};
  replay.Present(frame, "black");
  EXPECT_EQ(replay.sent().find("\x1b]4;"), replay.sent().find("\x1b]4;0;")) << "only entry 0";
  for (int step = 1; step <= 63; step += 6) {
    for (int c = 1; c < 16; ++c) {
      const auto v = static_cast<std::uint8_t>(step);
      frame.colours[c] = {v, v, static_cast<std::uint8_t>(v / 2)};
    }
    replay.Present(frame, "fade step " + std::to_string(step));
    EXPECT_EQ(replay.sent(), "") << "step " << step;
  }
  // Text in light grey (7) and a blue background (1) appear: their entries go
  // out then, with the colours the DAC holds now; the others still wait.
  frame.Text(3, 4, "shown", 0x17);
  replay.Present(frame, "text appears");
  const std::string& sent = replay.sent();
  EXPECT_NE(sent.find("\x1b]4;"), std::string::npos);
  const long last = static_cast<long>(machine::DacLevel8(61) << 16 | machine::DacLevel8(61) << 8 |
                                      machine::DacLevel8(30));
  EXPECT_EQ(replay.model().PaletteEntry(7), last) << std::hex << replay.model().PaletteEntry(7);
  EXPECT_EQ(replay.model().PaletteEntry(4), replay.model().PaletteEntry(7)) << "text colour 1";
  for (const int ansi : {1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15}) {
    EXPECT_EQ(replay.model().PaletteEntry(ansi), -1) << "entry " << ansi << " shows nowhere";
  }
  // After Invalidate (a resize, a resume) the palette is sent again, still
  // only what shows.
  replay.Invalidate();
  replay.Present(frame, "repainted");
  EXPECT_NE(replay.sent().find(";7;rgb:"), std::string::npos);
  EXPECT_EQ(replay.sent().find(";13;rgb:"), std::string::npos);
}

// Two changed rows are the fewest a scroll can carry: one moved, one new.
TEST(Renderer, TwoRowsThatMovedTogetherScroll) {
  Replay replay(ColourMode::kTrueColour);
  Frame frame;
  frame.Fill(' ', 0x07);
  frame.cursorHidden = true;
  const auto line = [](char from) {
    std::string text;
    for (int c = 0; c < 78; ++c) text.push_back(static_cast<char>(from + (c * 7) % 26));
    return text;
  };
  frame.Text(11, 1, line('a'), 0x07);
  frame.Text(12, 1, line('A'), 0x0F);
  replay.Present(frame, "two rows");
  frame.Text(11, 1, line('A'), 0x0F);
  frame.Text(12, 1, line('0'), 0x07);
  replay.Present(frame, "moved up");
  EXPECT_NE(replay.sent().find("\x1b[12;13r"), std::string::npos) << Printable(replay.sent());
}

// GNU screen erases in the default colour whatever the SGR (bce off): our
// cells, never in the default colour, are all written, none erased.
TEST(Renderer, WithoutBackColourEraseNoColouredCellIsErased) {
  hosts::terminal::RendererFeatures features;
  features.backColourErase = false;
  for (const ColourMode mode : {ColourMode::kIndexed256, ColourMode::kTrueColour}) {
    Replay replay(mode, features);
    Frame frame = MenuScreen();
    replay.Present(frame, "menu");
    std::string all = replay.sent();
    for (int step = 0; step < 8; ++step) {
      frame.Text(5 + step, 2, "                    ", 0x10);  // a run of blue blanks
      replay.Present(frame, "blanks " + std::to_string(step));
      all += replay.sent();
    }
    for (const char* erase : {"\x1b[K", "X", "\x1b[S", "\x1b[T"}) {
      if (erase[0] == 'X') {
        for (std::size_t at = all.find('X'); at != std::string::npos; at = all.find('X', at + 1)) {
          // ECH is CSI digits X; text may hold an X of its own.
          std::size_t digits = at;
          while (digits > 0 && std::isdigit(static_cast<unsigned char>(all[digits - 1]))) --digits;
          EXPECT_FALSE(digits >= 2 && all.compare(digits - 2, 2, "\x1b[") == 0) << "ECH at " << at;
        }
      } else {
        EXPECT_EQ(all.find(erase), std::string::npos) << Printable(erase);
      }
    }
  }
}

TEST(Renderer, RestoreSequenceResetsWhatTheRendererChanged) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    Replay replay(v.mode, v.features, v.terminal);
    replay.Present(MenuScreen(), "first");
    replay.model().Feed(replay.renderer().RestoreSequence());
    EXPECT_TRUE(replay.model().errors().empty());
    EXPECT_FALSE(replay.model().lineDrawing());
    for (int n = 0; n < 16; ++n) EXPECT_EQ(replay.model().PaletteEntry(n), -1) << n;
  }
  for (const ColourMode mode : {ColourMode::kTrueColour, ColourMode::kIndexed256,
                                ColourMode::kIndexed16, ColourMode::kPalette16}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Replay replay(mode);
    replay.Present(MenuScreen(), "first");
    replay.model().Feed(replay.renderer().RestoreSequence());
    EXPECT_TRUE(replay.model().errors().empty());
    EXPECT_TRUE(replay.model().scrollRegionIsWholeScreen());
    EXPECT_TRUE(replay.model().attributesAreDefault());
    for (int n = 0; n < 16; ++n) EXPECT_EQ(replay.model().PaletteEntry(n), -1) << n;
  }
}

}  // namespace
}  // namespace renderer_test

namespace renderer_test {
namespace {

// Byte budgets: what the program's own title, fade (every DAC step) and viewer
// may cost a frame, the first frame (the whole screen painted) not counted.
// They sit a few per cent above what the renderer sends today, far below
// a plain diff (the title 4,685 bytes a frame, the fade 3,925, the viewer
// 2,225): a change that loses a technique (row shifts, scroll regions, colour
// passes, erase runs, REP, the palette) fails here.
double BytesPerFrame(const FrameSequence& sequence, ColourMode mode,
                     hosts::terminal::RendererFeatures features, int columns, int rows) {
  std::size_t bytes = 0, counted = 0;
  auto renderer = hosts::terminal::MakeRenderer(
      mode, [&](std::string_view out) { bytes += out.size(); }, features);
  renderer->Resize(columns, rows);
  for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
    bytes = 0;
    renderer->Present(sequence.frames[i].View());
    if (i > 0) counted += bytes;
  }
  return static_cast<double>(counted) / static_cast<double>(sequence.frames.size() - 1);
}

TEST(RendererBudget, RealSequencesStayWithinTheirBytes) {
  static const FrameSequence title = RecordTitle(600);
  static const FrameSequence fade = RecordMenuFade(false);
  static const FrameSequence viewer = RecordViewer();
  struct Budget {
    const char* what;
    ColourMode mode;
    hosts::terminal::RendererFeatures features;
    int columns, rows;
    double title, fade, viewer;
  } budgets[] = {
      {"24-bit", ColourMode::kTrueColour, {}, 80, 25, 620, 1660, 370},
      // A fade step in 256 colours: its greys through the grey ramp (a dozen
      // levels and more each, so every grey's cells are repainted that often),
      // its other in-between colours from the cube.
      {"256", ColourMode::kIndexed256, {}, 80, 25, 595, 730, 370},
      {"16", ColourMode::kIndexed16, {}, 80, 25, 570, 80, 370},
      // The palette: only the entries a cell shows go out.
      {"palette", ColourMode::kPalette16, {}, 80, 25, 570, 40, 370},
      {"24-bit + REP", ColourMode::kTrueColour, {.repeatCharacter = true}, 80, 25, 325, 1300, 275},
      {"palette + REP", ColourMode::kPalette16, {.repeatCharacter = true}, 80, 25, 275, 40, 275},
      {"tmux: 256 + REP of ASCII",
       ColourMode::kIndexed256,
       {.repeatCharacter = true, .repeatBeyondAscii = false},
       80,
       25,
       595,
       730,
       380},
      // Every coloured blank written, none erased.
      {"screen: 256 without BCE",
       ColourMode::kIndexed256,
       {.backColourErase = false},
       80,
       25,
       690,
       730,
       550},
      {"console",
       ColourMode::kPalette16,
       {.scrollUpDown = false, .consolePalette = true},
       80,
       25,
       570,
       22,
       380},
      {"7-bit 24-bit", ColourMode::kTrueColour, {.utf8 = false}, 80, 25, 375, 1020, 305},
      // Wider: DCH runs in the default background and the scrolled-in lines
      // are erased again, so the title and the viewer cost a little more.
      {"24-bit at 120x40", ColourMode::kTrueColour, {}, 120, 40, 690, 1720, 440},
      {"palette + REP at 120x40",
       ColourMode::kPalette16,
       {.repeatCharacter = true},
       120,
       40,
       335,
       40,
       339},
      {"24-bit at 81x25", ColourMode::kTrueColour, {}, 81, 25, 665, 1675, 418},
  };
  for (const Budget& b : budgets) {
    SCOPED_TRACE(b.what);
    EXPECT_LE(BytesPerFrame(title, b.mode, b.features, b.columns, b.rows), b.title) << "title";
    EXPECT_LE(BytesPerFrame(fade, b.mode, b.features, b.columns, b.rows), b.fade) << "fade step";
    EXPECT_LE(BytesPerFrame(viewer, b.mode, b.features, b.columns, b.rows), b.viewer) << "viewer";
  }
}

}  // namespace
}  // namespace renderer_test

namespace {

using hosts::terminal::Cell;
using hosts::terminal::kColumns;

// A row of 80 different glyphs in one colour.
std::vector<Cell> DistinctRow() {
  std::vector<Cell> row(kColumns);
  for (int c = 0; c < kColumns; ++c) {
    row[c] = hosts::terminal::MakeCell(static_cast<std::uint8_t>(0x30 + c), 7, 0);
  }
  return row;
}

// `shown` with its cells from `first` on moved left by `shift` (right when
// negative), blanks in the background pulled in.
std::vector<Cell> Shifted(const std::vector<Cell>& shown, int first, int shift) {
  const Cell blank = hosts::terminal::MakeCell(hosts::terminal::kBlank, 0, 0);
  std::vector<Cell> want = shown;
  for (int j = first; j < kColumns; ++j) {
    const int from = j + shift;
    want[j] = from >= first && from < kColumns ? shown[from] : blank;
  }
  return want;
}

}  // namespace

// A shift is looked for up to four cells either way, only where nine cells
// or more would be painted, and taken only when it saves six of them.
TEST(RowShift, UpToFourCellsWhereItSavesSixOfNineOrMore) {
  const std::vector<Cell> shown = DistinctRow();
  const struct {
    const char* what;
    int first, shift;
    bool mayInsert;
    int spoiled;  // cells of the shifted row changed after all
    int want;
  } cases[] = {
      {"left by 1", 10, 1, false, 0, 1},
      {"left by 4, the most", 10, 4, false, 0, 4},
      {"left by 5: none", 10, 5, false, 0, 0},
      {"right by 4 where it may insert", 10, -4, true, 0, -4},
      {"right by 5: none", 10, -5, true, 0, 0},
      {"right by 4 where it may not", 10, -4, false, 0, 0},
      {"nine cells to paint: worth it", 71, 1, false, 0, 1},
      {"eight cells to paint: not", 72, 1, false, 0, 0},
      {"saves six of nine", 71, 1, false, 3, 1},
      {"saves five of nine: not", 71, 1, false, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Cell> want = Shifted(shown, c.first, c.shift);
    for (int k = 0; k < c.spoiled; ++k) {
      want[c.first + k] = hosts::terminal::MakeCell('~', 7, 0);  // no shift brings these
    }
    int first = -1;
    EXPECT_EQ(hosts::terminal::FindShift(shown.data(), want.data(), 0, c.mayInsert, &first),
              c.want);
    EXPECT_EQ(first, c.first);
  }
}
