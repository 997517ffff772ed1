// A screenshot is the monitor's picture: artpng's PNG of a headless run holds
// exactly the raster of the machine at the same moment.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "hosts/key_script.h"
#include "machine/crtc.h"
#include "machine/ports.h"
#include "machine/raster.h"
#include "machine/text_memory.h"
#include "screen/catalogue.h"
#include "screen/cell_offset.h"
#include "screen/crunched_image.h"
#include "tests/support/reset.h"

using namespace machine;
using namespace hosts;

namespace {

// The PNG as 0xAARRGGBB pixels (0xFF for an opaque one); empty when it
// cannot be read.
std::vector<std::uint32_t> ReadPng(const std::string& path, int& width, int& height) {
  png_image image{};
  // libpng's simplified reader refuses an image whose version is not set before the begin call.
  image.version = PNG_IMAGE_VERSION;
  // A failed open leaves width and height as the caller set them, so the caller's zeros fail its
  // size checks.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_BGRA;  // little-endian words read back as 0xAARRGGBB
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
  // Row stride 0 means tightly packed rows, which matches the vector's one word per pixel. No
  // background colour is needed because the format keeps alpha.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

// The program's run with the script; the raster at each shot, by name.
std::map<std::string, std::vector<std::uint32_t>> HeadlessShots(const std::string& script,
                                                                DotsPerCell dots) {
  std::map<std::string, std::vector<std::uint32_t>> shots;
  // The working directory belongs to the whole process, so it is put back after the run for the
  // calls that follow.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  {
    HeadlessHost host;
    // The program's state is module-level and this function runs several times in one process, so
    // it is reset before the run and again after it.
    test_support::ResetEverything();
    ScriptPlayer player(ParseKeyScript(script, "test"), [&](const std::string& name) {
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(RasterWidth(dots)) *
                                        kRasterHeight);
      // The frame is taken at the host's own clock, at the moment the script reaches the shot.
      Rasterize(CaptureMachine(FrameAt(host.NowMicros())), dots, pixels.data());
      shots[name] = std::move(pixels);
    });
    // RunProgram holds control until the program ends, so the script advances only when the host
    // yields.
    host.onYield = [&](HeadlessHost& h) { player.Step(h); };
    try {
      driver::RunProgram();
    } catch (const ProgramEnded&) {
    }
    test_support::ResetEverything();
  }
  std::filesystem::current_path(previous);
  return shots;
}

TEST(Artpng, WritesTheRasterOfTheHeadlessFrame) {
  const std::string script =
      "shot menu\nkey Down Enter\nwait 3s\nshot title\nkey Space\nshot files\n"
      "key Enter PageDown\nshot page\nkey Esc Up Enter\n";
  // The process id keeps test processes running side by side out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::path(OXL_BINARY_DIR) / "artpng-test" / std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::filesystem::path scriptFile = dir / "shots.keys";
  std::FILE* f = std::fopen(scriptFile.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  // Closing flushes the script to disk before the tool is started to read it.
  std::fclose(f);

  // Both passes write the same names, such as menu.png, so each pass is compared before the next
  // one overwrites its files.
  for (const DotsPerCell dots : {DotsPerCell::kNine, DotsPerCell::kEight}) {
    const auto shots = HeadlessShots(script, dots);
    ASSERT_EQ(shots.size(), 4u);
    const std::string command = std::string(OXL_ARTPNG) + " --run " + scriptFile.string() +
                                " --pack " + OXL_SOURCE_DIR + "/pack -o " + dir.string() +
                                (dots == DotsPerCell::kEight ? " --eight" : "");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const auto& [name, raster] : shots) {
      int width = 0, height = 0;
      const std::vector<std::uint32_t> png =
          ReadPng((dir / (name + ".png")).string(), width, height);
      ASSERT_EQ(width, RasterWidth(dots)) << name;
      ASSERT_EQ(height, kRasterHeight) << name;
      std::size_t differing = 0;
      // Both sizes were asserted above, so png and raster have equal lengths and the index fits
      // both. Each mismatch adds 1.
      for (std::size_t i = 0; i < png.size(); ++i) differing += png[i] != raster[i];
      EXPECT_EQ(differing, 0u) << name << ": pixels that differ";
    }
  }
  // The shots are pictures of different screens, not one blank frame.
  const auto shots = HeadlessShots(script, DotsPerCell::kNine);
  EXPECT_NE(shots.at("menu"), shots.at("files"));
  EXPECT_NE(shots.at("files"), shots.at("page"));
  std::filesystem::remove_all(dir);
}

// artpng with `arguments`; its exit status, and what it said on both streams.
struct Ran {
  int status;
  std::string said;
};
Ran Artpng(const std::string& arguments) {
  // A run that never comes to its end fails in two minutes, not at ctest's limit.
  const std::string command =
      "SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software "
      "SDL_AUDIODRIVER=dummy timeout 120 '" +
      std::string(OXL_ARTPNG) + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

std::filesystem::path ScratchDir(const char* what) {
  std::filesystem::path dir = std::filesystem::path(OXL_BINARY_DIR) / "artpng-test" /
                              (what + std::string("-") + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// The logo's frames are 1 to 30: the first and the last are drawn as the
// machine shows them at row 11, the one before and the one after are none.
TEST(Artpng, TheLogoFramesAreOneToThirty) {
  const std::filesystem::path dir = ScratchDir("frames");
  for (const int frame : {0, 1, 30, 31}) {
    SCOPED_TRACE(frame);
    const std::string png = (dir / (std::to_string(frame) + ".png")).string();
    const Ran ran = Artpng("--image 'LogoFrames[" + std::to_string(frame) + "]' -o " + png);
    if (frame == 0 || frame == 31) {
      EXPECT_EQ(ran.status, 1) << ran.said;
      EXPECT_NE(ran.said.find("no built-in picture"), std::string::npos) << ran.said;
      continue;
    }
    ASSERT_EQ(ran.status, 0) << ran.said;
    ResetMachine();
    screen::DrawCrunchedImage(screen::LogoFrames[frame], TextMemory, screen::CellOffset(11, 1));
    PortOut(kCrtcIndexPort, kCrtcCursorStart);
    const std::uint8_t start = PortIn(kCrtcDataPort);
    PortOut(kCrtcDataPort, start | kCursorOffBit);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(RasterWidth(DotsPerCell::kNine)) *
                                    kRasterHeight);
    Rasterize(CaptureMachine(0), DotsPerCell::kNine, want.data());
    ResetMachine();
    int width = 0, height = 0;
    EXPECT_TRUE(ReadPng(png, width, height) == want);
  }
  // The title with the first and the last frame on top of the logo's second
  // stage: each differs from the stage alone (frame 0) and from the other.
  std::map<int, std::vector<std::uint32_t>> titles;
  for (const int frame : {0, 1, 30}) {
    const std::string png = (dir / ("title" + std::to_string(frame) + ".png")).string();
    ASSERT_EQ(Artpng("--title " + std::to_string(frame) + " -o " + png).status, 0);
    int width = 0, height = 0;
    titles[frame] = ReadPng(png, width, height);
    ASSERT_FALSE(titles[frame].empty());
  }
  EXPECT_NE(titles[1], titles[0]);
  EXPECT_NE(titles[30], titles[0]);
  EXPECT_NE(titles[30], titles[1]);
  // Frame 1 is drawn over what frame 30 left, as the animation comes round:
  // row 22, which frame 1 does not write, is frame 30's.
  const auto row22 = [&](int frame) {
    const std::size_t width = static_cast<std::size_t>(RasterWidth(DotsPerCell::kNine));
    return std::vector<std::uint32_t>(titles[frame].begin() + 21 * 16 * width,
                                      titles[frame].begin() + 22 * 16 * width);
  };
  ASSERT_NE(row22(30), row22(0));
  EXPECT_EQ(row22(1), row22(30));
  // The frame bars on rows 2 and 8 as the title shows them once revealed.
  const auto shots =
      HeadlessShots("key Enter\nwait 3s\nshot title\nkey Space Up Enter\n", DotsPerCell::kNine);
  ASSERT_EQ(shots.count("title"), 1u);
  const std::size_t rowPixels = static_cast<std::size_t>(RasterWidth(DotsPerCell::kNine)) * 16;
  for (const std::size_t bar : {1u, 7u}) {
    const auto from = static_cast<std::ptrdiff_t>(bar * rowPixels);
    const auto to = from + static_cast<std::ptrdiff_t>(rowPixels);
    EXPECT_TRUE(std::equal(titles[0].begin() + from, titles[0].begin() + to,
                           shots.at("title").begin() + from))
        << "row " << bar + 1;
  }
  std::filesystem::remove_all(dir);
}

// A window run types a script's function keys as the window's own: F1 to
// F10 and F12 have keys there (the run goes on to the break), F11 none.
TEST(Artpng, AWindowRunTypesTheFunctionKeys) {
  const std::filesystem::path dir = ScratchDir("keys");
  const struct {
    const char* keys;
    const char* said;
  } cases[] = {
      {"F1", "the window run ended with exit code 255"},
      {"F10", "the window run ended with exit code 255"},
      {"F12", "the window run ended with exit code 255"},
      {"F11", "no window key for a step of the script"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::filesystem::path script = dir / "keys.keys";
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "key %s\nbreak\n", c.keys);
    std::fclose(f);
    const Ran ran = Artpng("--window " + script.string() + " --pack " + OXL_SOURCE_DIR +
                           "/pack -o " + (dir / "out").string());
    ASSERT_EQ(ran.status, 1) << ran.said;  // one run that never ends is enough to fail
    EXPECT_NE(ran.said.find(c.said), std::string::npos) << ran.said;
  }
  std::filesystem::remove_all(dir);
}

// The icon stands on the desktop's background: the logo on a tile of the
// screen's black, opaque, in a transparent margin with rounded corners, the
// tile's edges in between.
TEST(Artpng, TheIconIsTheLogoOnATransparentSquare) {
  const std::string path = ::testing::TempDir() + "oxl-icon-48.png";
  const std::string command = std::string(OXL_ARTPNG) + " --icon 48 -o " + path;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // Colour type 6: RGBA.
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  unsigned char header[26] = {};
  ASSERT_EQ(std::fread(header, 1, sizeof header, file), sizeof header);
  std::fclose(file);
  EXPECT_EQ(header[25], 6);
  int width = 0, height = 0;
  const std::vector<std::uint32_t> icon = ReadPng(path, width, height);
  std::remove(path.c_str());
  ASSERT_EQ(width, 48);
  ASSERT_EQ(height, 48);
  int clear = 0, opaque = 0, between = 0;
  for (const std::uint32_t pixel : icon) {
    const std::uint32_t alpha = pixel >> 24;
    clear += alpha == 0;
    opaque += alpha == 0xFF;
    between += alpha > 0 && alpha < 0xFF;
  }
  for (const int at : {0, 47, 47 * 48, 48 * 48 - 1}) EXPECT_EQ(icon[at] >> 24, 0U) << at;
  // Tile and margin both take a real share of the square.
  EXPECT_GT(clear, 48 * 48 / 10);
  EXPECT_GT(opaque, 48 * 48 / 10);
  EXPECT_GT(between, 0);
}

}  // namespace
