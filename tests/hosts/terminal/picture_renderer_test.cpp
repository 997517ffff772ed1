// The picture renderer's output decoded (sixel by our own decoder, kitty's
// payload by base64 and zlib) and held, frame by frame through whole runs,
// to the headless machine's raster after the same scaling.
#include "hosts/terminal/graphics/picture_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "hosts/key_script.h"
#include "hosts/sharp_scaler.h"
#include "hosts/terminal/frame_gate.h"
#include "hosts/terminal/graphics/paced_writer.h"
#include "hosts/terminal/graphics/picture_area.h"
#include "hosts/terminal/graphics/picture_place.h"
#include "hosts/terminal/graphics/sixel_encoder.h"
#include "machine/raster.h"
#include "music/module_player.h"
#include "tests/hosts/terminal/picture_model.h"
#include "tests/hosts/terminal/real_frames.h"
#include "tests/support/reset.h"

namespace {

using hosts::terminal::DisplayFrame;
using hosts::terminal::FrameGate;
using hosts::terminal::Renderer;
using namespace hosts::terminal::graphics;
using picture_test::PictureModel;

struct PictureSetup {
  const char* name;
  PictureTerminal terminal;
  int columns, rows;
};

// The terminal's pixels as they should be: the machine's raster scaled into
// the picture's place, nothing drawn around it.
std::vector<std::uint32_t> Expected(const machine::RasterInput& in, const PictureSetup& setup) {
  const PictureTerminal& t = setup.terminal;
  const bool sixel = t.protocol == PictureProtocol::kSixel;
  const PicturePlace place = PlacePicture(setup.columns, setup.rows, t.cellWidth, t.cellHeight,
                                          sixel ? t.cellHeight + 5 : 0);
  std::vector<std::uint32_t> raster(720u * 400u),
      picture(static_cast<std::size_t>(place.width) * place.height);
  machine::Rasterize(in, machine::DotsPerCell::kNine, raster.data());
  const bool mix = !sixel || t.colourRegisters >= kMixingRegisters;
  hosts::ScalePicture(raster.data(), 720, 400, picture.data(), place.width, place.height,
                      mix ? hosts::Straddle::kMix : hosts::Straddle::kNearer);
  const int width = setup.columns * t.cellWidth;
  std::vector<std::uint32_t> canvas(static_cast<std::size_t>(width) * setup.rows * t.cellHeight, 0);
  for (int y = 0; y < place.height; ++y) {
    for (int x = 0; x < place.width; ++x) {
      const std::uint32_t p = picture[static_cast<std::size_t>(y) * place.width + x];
      canvas[static_cast<std::size_t>(place.row * t.cellHeight + y) * width +
             place.column * t.cellWidth + x] = sixel ? AsSixelShows(p) : p;
    }
  }
  return canvas;
}

const PictureSetup kSetups[] = {
    // xterm's 6x13 font at 80x24 plus a row: mixes of two dots both ways.
    {"SixelMixed", {PictureProtocol::kSixel, 10, 20, 256}, 100, 32},
    // A VT340's 16 registers: each pixel the nearer dot's colour.
    {"SixelSixteenRegisters", {PictureProtocol::kSixel, 9, 17, 16}, 81, 27},
    {"Kitty", {PictureProtocol::kKitty, 8, 16, 0}, 120, 30},
};

struct RunResult {
  int frames = 0, wrongFrames = 0;
  std::size_t bytes = 0;
  PictureModel model;
};

// A whole run (the device menu, the title, the file menu, the NFO paged, the
// exit) on the headless machine, every frame the terminal host would present
// through the picture renderer into the model, compared as it goes.
void PlayWholeRun(const PictureSetup& setup, RunResult& result) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  {
    hosts::HeadlessHost host;
    test_support::ResetEverything();
    const std::string script =
        "key Down Enter\nwait 1500ms\nkey Space\nwait 500ms\nkey Enter\nwait 300ms\nkey PageDown\n"
        "wait 300ms\nkey Esc Up\nwait 300ms\nkey Enter\n";
    hosts::ScriptPlayer player(hosts::ParseKeyScript(script, "test"));
    std::string sent;
    auto renderer =
        MakePictureRenderer(setup.terminal, [&](std::string_view b) { sent.append(b); });
    renderer->Resize(setup.columns, setup.rows);
    FrameGate gate;
    gate.DrawsCursor(true);
    host.onYield = [&](hosts::HeadlessHost& h) {
      player.Step(h);
      sent.clear();
      const std::uint64_t now = h.NowMicros();
      if (!gate.PresentIfDue(now, *renderer)) return;
      result.bytes += sent.size();
      result.model.Feed(sent);
      ++result.frames;
      if (result.model.Canvas() !=
          Expected(machine::CaptureMachine(machine::FrameAt(now)), setup)) {
        ++result.wrongFrames;
      }
    };
    try {
      driver::RunProgram();
    } catch (const machine::ProgramEnded&) {
    }
    music::StopPlayer();
  }
  test_support::ResetEverything();
  std::filesystem::current_path(previous);
}

class WholeRun : public testing::TestWithParam<PictureSetup> {};

TEST_P(WholeRun, EveryFrameIsTheMachinesRasterScaled) {
  const PictureSetup& setup = GetParam();
  RunResult result{
      0, 0, 0,
      PictureModel(setup.columns, setup.rows, setup.terminal.cellWidth, setup.terminal.cellHeight)};
  PlayWholeRun(setup, result);
  EXPECT_GT(result.frames, 150);
  EXPECT_EQ(result.wrongFrames, 0) << "of " << result.frames;
  EXPECT_EQ(result.model.scrolls, 0);
  EXPECT_EQ(result.model.strayText, 0);
  EXPECT_EQ(result.model.brokenImages, 0);
  EXPECT_EQ(result.model.HiddenImages(), 0) << "images covered whole are deleted";
}

INSTANTIATE_TEST_SUITE_P(Terminals, WholeRun, testing::ValuesIn(kSetups),
                         [](const testing::TestParamInfo<PictureSetup>& info) {
                           return info.param.name;
                         });

// A frame of a plain screen, as the gate captures it.
struct Screen {
  std::uint8_t cells[4000];
  DisplayFrame frame;
  Screen() {
    // Text everywhere in 16 colours, each row on a background of its own:
    // a picture that costs bytes, and more colours than 256 registers hold
    // (each band fits them).
    for (int i = 0; i < 2000; ++i) {
      cells[2 * i] = static_cast<std::uint8_t>(33 + i % 94);
      cells[2 * i + 1] = static_cast<std::uint8_t>((i / 80 % 8) << 4 | i % 16);
    }
    frame.cells = cells;
    for (int c = 0; c < 16; ++c) {
      const std::uint32_t argb = machine::Argb(c * 4, 63 - c * 4, c * 2);
      frame.textColours[c] = {static_cast<std::uint8_t>((argb >> 18) & 63),
                              static_cast<std::uint8_t>(63 - c * 4),
                              static_cast<std::uint8_t>(c * 2)};
    }
    frame.cursorCell = 12 * 80 + 40;
  }
};

TEST(PictureRenderer, SendsOnlyTheBandsThatChangedAndNothingForAStaticScreen) {
  for (const PictureSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    std::string sent;
    auto renderer =
        MakePictureRenderer(setup.terminal, [&](std::string_view b) { sent.append(b); });
    renderer->Resize(setup.columns, setup.rows);
    PictureModel model(setup.columns, setup.rows, setup.terminal.cellWidth,
                       setup.terminal.cellHeight);
    Screen screen;
    renderer->Present(screen.frame);
    const std::size_t whole = sent.size();
    if (setup.terminal.protocol == PictureProtocol::kKitty) {
      // Bands of text take more than one chunk: the chunks are held together.
      EXPECT_NE(sent.find(",m=1;"), std::string::npos);
      EXPECT_NE(sent.find("\x1b_Gm=0;"), std::string::npos);
    }
    model.Feed(sent);
    sent.clear();
    renderer->Present(screen.frame);
    EXPECT_EQ(sent, "");
    // One glyph in the last text row of the screen: its bands alone.
    screen.cells[2 * (24 * 80 + 79)] = 'X';
    screen.cells[2 * (24 * 80 + 79) + 1] = 0x1F;
    const int before = model.imagesDrawn;
    renderer->Present(screen.frame);
    EXPECT_GT(sent.size(), 0u);
    EXPECT_LT(sent.size() * 50, whole);
    model.Feed(sent);
    EXPECT_LE(model.imagesDrawn - before, 2);
    machine::RasterInput in;
    std::memcpy(in.cells.data(), screen.cells, 4000);
    for (int c = 0; c < 16; ++c) {
      in.colours[c] =
          machine::Argb(screen.frame.textColours[c].red, screen.frame.textColours[c].green,
                        screen.frame.textColours[c].blue);
    }
    in.cursorCell = screen.frame.cursorCell;
    EXPECT_EQ(model.Canvas(), Expected(in, setup));
    // Lost screen: everything again, from an erase.
    sent.clear();
    renderer->Invalidate();
    renderer->Present(screen.frame);
    EXPECT_EQ(sent.rfind("\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_GE(sent.size(), whole / 2);  // repainted whole
  }
}

// A fade changes every pixel's colour, none's place: each step costs at most
// the whole picture sent afresh.
TEST(PictureRenderer, AFadeStepCostsAtMostTheWholePicture) {
  const renderer_test::FrameSequence fade = renderer_test::RecordMenuFade(false);
  ASSERT_GT(fade.frames.size(), 30u);
  for (const PictureSetup& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    std::size_t sent = 0;
    auto renderer =
        MakePictureRenderer(setup.terminal, [&](std::string_view b) { sent += b.size(); });
    auto whole = MakePictureRenderer(setup.terminal, [&](std::string_view b) { sent += b.size(); });
    renderer->Resize(setup.columns, setup.rows);
    whole->Resize(setup.columns, setup.rows);
    int steps = 0;
    for (const renderer_test::Frame& frame : fade.frames) {
      sent = 0;
      renderer->Present(frame.View());
      const std::size_t step = sent;
      sent = 0;
      whole->Invalidate();
      whole->Present(frame.View());
      EXPECT_LE(step, sent) << "step " << steps;
      ++steps;
    }
  }
}

TEST(PicturePlace, LargestFourByThreeInTheTextAreaCentredToTheCell) {
  struct Case {
    int columns, rows, cellWidth, cellHeight, keepFree;
    PicturePlace place;
  } cases[] = {
      // 800x600 exactly: all of it.
      {80, 30, 10, 20, 0, {0, 0, 800, 600, 10, 20}},
      // Wide: 1000x600 holds 800x600, 100 pixels each side: 10 cells.
      {100, 30, 10, 20, 0, {10, 0, 800, 600, 10, 20}},
      // Tall: 800x800 holds 800x600, 100 above: 5 rows.
      {80, 40, 10, 20, 0, {0, 5, 800, 600, 10, 20}},
      // Off the cell: 85 pixels each side of 830x600 goes left to column 8 (80 pixels).
      {83, 30, 10, 20, 0, {1, 0, 800, 600, 10, 20}},
      // And up: 70 pixels above in 800x740 goes up to row 3 (60 pixels).
      {80, 37, 10, 20, 0, {0, 3, 800, 600, 10, 20}},
      // The last row and the sixel padding kept free: 800x575 holds 766x575, 17 pixels in.
      {80, 30, 10, 20, 25, {1, 0, 766, 575, 10, 20}},
      {0, 30, 10, 20, 0, {}},
      {80, 30, 0, 20, 0, {}},
      {80, 1, 10, 20, 25, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " of " << c.cellWidth << "x"
                                    << c.cellHeight << " keep " << c.keepFree);
    EXPECT_EQ(PlacePicture(c.columns, c.rows, c.cellWidth, c.cellHeight, c.keepFree), c.place);
  }
  // 4:3 picture whose tall band ends where the text area ends.
  EXPECT_EQ((PicturePlace{0, 0, 800, 600, 10, 20}).Bands(), 30);
  EXPECT_EQ((PicturePlace{1, 0, 766, 575, 10, 20}).Bands(), 29);
}

TEST(PacedWriter, FinishesAFrameBegunAndStartsNoneWhileBusy) {
  std::string terminal;
  std::size_t room = 10;
  PacedWriter writer([&](std::string_view bytes) {
    const std::size_t took = std::min(room, bytes.size());
    terminal.append(bytes.substr(0, took));
    room -= took;
    return took;
  });
  writer.Send("0123456789abcdef");
  EXPECT_EQ(terminal, "0123456789");
  EXPECT_TRUE(writer.Busy());
  writer.Flush();  // no room yet
  EXPECT_TRUE(writer.Busy());
  room = 3;
  writer.Flush();
  EXPECT_EQ(terminal, "0123456789abc");
  room = 100;
  writer.Flush();
  EXPECT_FALSE(writer.Busy());
  EXPECT_EQ(terminal, "0123456789abcdef");
  room = 2;
  writer.Send("XYZ");
  EXPECT_EQ(writer.TakeRest(), "Z");  // the end writes the rest whole
  EXPECT_FALSE(writer.Busy());
}

TEST(SixelEncoder, MoreColoursThanRegistersTakeTheNearest) {
  // A row of 20 greys in 4 registers.
  std::vector<std::uint32_t> row(20);
  for (int i = 0; i < 20; ++i)
    row[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 13) * 0x010101u;
  std::string out;
  EXPECT_EQ(EncodeSixel(PictureArea{row.data(), 20, 0, 0, 20, 1}, 4, out), 20);
  EXPECT_EQ(out.find("#4;"), std::string::npos);
  PictureModel model(20, 1, 1, 1);
  model.Feed(out);
  const std::vector<std::uint32_t> canvas = model.Canvas();
  for (int i = 0; i < 20; ++i) EXPECT_NE(canvas[i], 0u) << i;  // every pixel drawn
  EXPECT_EQ(canvas[0], AsSixelShows(row[0]));
  EXPECT_EQ(canvas[3], AsSixelShows(row[3]));
  EXPECT_EQ(canvas[19], AsSixelShows(row[3]));  // the brightest register
}

}  // namespace
