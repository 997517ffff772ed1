// A screenshot is the monitor's picture: artpng's PNG of a headless run holds
// exactly the raster of the machine at the same moment.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "hosts/key_script.h"
#include "machine/raster.h"
#include "tests/support/reset.h"

using namespace machine;
using namespace hosts;

namespace {

// The PNG as 0xAARRGGBB pixels (0xFF for an opaque one); empty when it
// cannot be read.
std::vector<std::uint32_t> ReadPng(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_BGRA;  // little-endian words read back as 0xAARRGGBB
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

// The program's run with the script; the raster at each shot, by name.
std::map<std::string, std::vector<std::uint32_t>> HeadlessShots(const std::string& script,
                                                                DotsPerCell dots) {
  std::map<std::string, std::vector<std::uint32_t>> shots;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  {
    HeadlessHost host;
    test_support::ResetEverything();
    ScriptPlayer player(ParseKeyScript(script, "test"), [&](const std::string& name) {
      std::vector<std::uint32_t> pixels(static_cast<std::size_t>(RasterWidth(dots)) *
                                        kRasterHeight);
      Rasterize(CaptureMachine(FrameAt(host.NowMicros())), dots, pixels.data());
      shots[name] = std::move(pixels);
    });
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
  const std::filesystem::path dir =
      std::filesystem::path(OXL_BINARY_DIR) / "artpng-test" / std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::filesystem::path scriptFile = dir / "shots.keys";
  std::FILE* f = std::fopen(scriptFile.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);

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
