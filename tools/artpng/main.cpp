// artpng: pictures of the program as the VGA showed them, drawn through the
// same raster as the window and the recorder (machine/raster.h), to PNG.
//
//   artpng --image NAME -o FILE.png     NAME: DeviceMenuImage, FileMenuImage,
//                                       ViewerFrameImage, LogoStage1Image,
//                                       LogoStage2Image, LogoFrames[N], glyph C
//   artpng --title N [--text P] -o FILE.png
//                                       title screen: frame bars, the scroller
//                                       showing the message from character P
//                                       (default 1), stage 2 and frame N on top
//   artpng --run SCRIPT [--pack DIR] -o DIR
//                                       the real program on the headless machine
//                                       in DIR (default: the current folder),
//                                       typing the key script's keys; each
//                                       "shot NAME" step writes DIR/NAME.png
//   artpng --window SCRIPT [--pack DIR] -o DIR
//                                       the same in a window on the display
//                                       (Xvfb will do), in real time; each shot
//                                       is the window's pixels as read back
//   artpng --icon SIZE -o FILE.png      the program's icon: the finished logo
//                                       on a black square of SIZE pixels
//   --eight                             8-dot cells, 640x400 (default: 9-dot,
//                                       720x400, as the VGA's text mode)
//   --scale K                           each pixel K x K
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "hosts/key_script.h"
#include "hosts/window/window_host.h"
#include "machine/crtc.h"
#include "machine/host.h"
#include "machine/ports.h"
#include "machine/raster.h"
#include "machine/text_memory.h"
#include "music/module_player.h"
#include "screen/catalogue.h"
#include "screen/cell_offset.h"

namespace {

constexpr int kColumns = 80, kRows = 25;

// An 80x25 screen of cells: character then attribute, as the TextScreen.
struct Screen {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kColumns * kRows * 2 + 320, 0);
};

// Writes the raster, every pixel `scale` x `scale`, as an 8-bit RGB PNG; with
// `alpha`, RGBA with each pixel's top byte as its opacity.
void WritePng(const std::vector<std::uint32_t>& raster, int rasterWidth, int rasterHeight,
              int scale, const std::string& path, bool alpha = false) {
  const int width = rasterWidth * scale, height = rasterHeight * scale;
  const int channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * channels);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error(path + ": cannot write");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    std::remove(path.c_str());
    throw std::runtime_error(path + ": PNG write failed");
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* source = &raster[static_cast<std::size_t>(y / scale) * rasterWidth];
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rgb = source[x / scale];
      std::uint8_t* dot = &row[static_cast<std::size_t>(x) * channels];
      dot[0] = static_cast<std::uint8_t>(rgb >> 16);
      dot[1] = static_cast<std::uint8_t>(rgb >> 8);
      dot[2] = static_cast<std::uint8_t>(rgb);
      if (alpha) dot[3] = static_cast<std::uint8_t>(rgb >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(out) != 0) throw std::runtime_error(path + ": cannot write");
}

// The picture of the emulated machine as the monitor shows it at `frame`.
void WriteMachinePng(machine::DotsPerCell dots, int scale, std::uint64_t frame,
                     const std::string& path) {
  const int width = machine::RasterWidth(dots);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * machine::kRasterHeight);
  machine::Rasterize(machine::CaptureMachine(frame), dots, raster.data());
  WritePng(raster, width, machine::kRasterHeight, scale, path);
}

// A built-in picture on the power-on machine, the cursor hidden as the
// program hides it.
void WriteScreenPng(const Screen& screen, machine::DotsPerCell dots, int scale,
                    const std::string& path) {
  machine::ResetMachine();
  std::memcpy(machine::TextMemory, screen.bytes.data(), machine::kVisibleScreenBytes);
  machine::PortOut(machine::kCrtcIndexPort, machine::kCrtcCursorStart);
  const std::uint8_t start = machine::PortIn(machine::kCrtcDataPort);
  machine::PortOut(machine::kCrtcDataPort, start | machine::kCursorOffBit);
  WriteMachinePng(dots, scale, 0, path);
}

// The program's icon: the finished logo (animation frame 1) as the monitor
// showed it, its pixels 1.35 times as tall as wide (720x400 at 4:3), centred
// on a tile of the screen's black with rounded corners in a transparent
// square of `size` x `size`, so that it stands apart from light and dark
// desktops alike. Every icon pixel is the average, in linear light, of the
// screen area it covers over the tile, so small sizes stay smooth.
void WriteIconPng(int size, const std::string& path) {
  Screen screen;
  screen::DrawCrunchedImage(screen::LogoFrames[1], screen.bytes.data(), screen::CellOffset(11, 1));
  machine::ResetMachine();
  std::memcpy(machine::TextMemory, screen.bytes.data(), machine::kVisibleScreenBytes);
  constexpr machine::DotsPerCell kDots = machine::DotsPerCell::kNine;
  const int width = machine::RasterWidth(kDots), height = machine::kRasterHeight;
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  machine::RasterInput in = machine::CaptureMachine(0);
  in.cursorOff = true;
  machine::Rasterize(in, kDots, raster.data());
  const std::uint32_t black = raster[0];

  // The logo's lit pixels, and the square around them in screen pixels.
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (raster[static_cast<std::size_t>(y) * width + x] != black) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) throw std::runtime_error("the logo draws nothing");
  const double aspect = (static_cast<double>(width) / height) / (4.0 / 3.0);  // 1.35
  const int logoWidth = right - left + 1, logoHeight = bottom - top + 1;
  // The logo fills 84% of the square's side, the rest is a black margin.
  const double side = std::max(logoWidth, static_cast<int>(std::ceil(logoHeight * aspect))) / 0.84;
  const double sideRows = side / aspect;  // the square's height in screen rows
  const double originX = left - (side - logoWidth) / 2, originY = top - (sideRows - logoHeight) / 2;

  const auto linear = [](std::uint32_t rgb, int shift) {
    return std::pow(((rgb >> shift) & 0xFF) / 255.0, 2.2);
  };
  // The screen behind the logo: a black tile with rounded corners, 4% in from
  // the square's edges, the rest transparent. The share of an icon pixel
  // inside it, from 4x4 samples, keeps its edges smooth.
  const auto tileShare = [size](int tx, int ty) {
    const double inset = 0.04 * size, radius = 0.14 * size;
    const double low = inset + radius, high = size - inset - radius;
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
      for (int sx = 0; sx < 4; ++sx) {
        const double x = tx + (sx + 0.5) / 4, y = ty + (sy + 0.5) / 4;
        const double dx = std::max({low - x, 0.0, x - high});
        const double dy = std::max({low - y, 0.0, y - high});
        inside += dx * dx + dy * dy <= radius * radius;
      }
    return inside / 16.0;
  };
  std::vector<std::uint32_t> icon(static_cast<std::size_t>(size) * size);
  for (int ty = 0; ty < size; ++ty)
    for (int tx = 0; tx < size; ++tx) {
      // The screen area under this icon pixel, in screen pixels.
      const double x0 = originX + tx * side / size, x1 = originX + (tx + 1) * side / size;
      const double y0 = originY + ty * sideRows / size, y1 = originY + (ty + 1) * sideRows / size;
      double sum[3] = {0, 0, 0}, area = 0, lit = 0;
      for (int y = static_cast<int>(std::floor(y0)); y < y1; ++y) {
        const double h = std::min(y1, y + 1.0) - std::max(y0, static_cast<double>(y));
        for (int x = static_cast<int>(std::floor(x0)); x < x1; ++x) {
          const double w = (std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x))) * h;
          const bool inside = x >= 0 && x < width && y >= 0 && y < height;
          const std::uint32_t rgb =
              inside ? raster[static_cast<std::size_t>(y) * width + x] : black;
          area += w;
          if (rgb == black) continue;
          for (int c = 0; c < 3; ++c) sum[c] += w * linear(rgb, 16 - 8 * c);
          lit += w;
        }
      }
      // The logo's lit share over the screen's black tile: opacity adds up,
      // and the colour is the lit part's, darkened by the black around it.
      const double logo = lit / area, opacity = logo + tileShare(tx, ty) * (1 - logo);
      std::uint32_t out = 0;  // outside the tile: transparent
      if (opacity > 0) {
        out = static_cast<std::uint32_t>(std::clamp(opacity * 255.0 + 0.5, 0.0, 255.0)) << 24;
        for (int c = 0; c < 3; ++c) {
          const double mean = lit > 0 ? sum[c] / lit : 0;
          const double level = std::pow(mean * logo / opacity, 1 / 2.2) * 255.0 + 0.5;
          out |= static_cast<std::uint32_t>(std::clamp(level, 0.0, 255.0)) << (16 - 8 * c);
        }
      }
      icon[static_cast<std::size_t>(ty) * size + tx] = out;
    }
  WritePng(icon, size, size, 1, path, true);
}

// Runs the real program on the headless machine in `packDir` with the key
// script; each "shot NAME" step writes DIR/NAME.png. Returns the exit code.
int RunShots(const std::string& scriptPath, const std::string& packDir, const std::string& outDir,
             machine::DotsPerCell dots, int scale) {
  std::vector<hosts::ScriptStep> steps = hosts::ReadKeyScript(scriptPath);
  const std::filesystem::path out = std::filesystem::absolute(outDir);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(packDir);
  hosts::HeadlessHost host;
  driver::ResetProgramState();
  hosts::ScriptPlayer player(std::move(steps), [&](const std::string& name) {
    WriteMachinePng(dots, scale, machine::FrameAt(host.NowMicros()),
                    (out / (name + ".png")).string());
  });
  struct Stranded {};
  host.onYield = [&](hosts::HeadlessHost& h) {
    player.Step(h);
    if (player.Stranded(h)) throw Stranded{};
  };
  int exitCode = 0;
  try {
    driver::RunProgram();
  } catch (const machine::ProgramEnded& end) {
    exitCode = end.exitCode;
  } catch (const Stranded&) {
    // The script is done and the program waits for more: that is the end.
  }
  music::StopPlayer();
  std::filesystem::current_path(previous);
  return exitCode;
}

const screen::CrunchedImage* NamedImage(const std::string& name, int& row) {
  row = 1;
  if (name == "DeviceMenuImage") return &screen::DeviceMenuImage;
  if (name == "FileMenuImage") return &screen::FileMenuImage;
  if (name == "ViewerFrameImage") return &screen::ViewerFrameImage;
  row = 11;
  if (name == "LogoStage1Image") return &screen::LogoStage1Image;
  if (name == "LogoStage2Image") return &screen::LogoStage2Image;
  if (name.rfind("LogoFrames[", 0) == 0) {
    const int frame = std::atoi(name.c_str() + 11);
    return frame >= 1 && frame <= 30 ? &screen::LogoFrames[frame] : nullptr;
  }
  row = 1;
  if (name.size() == 7 && name.rfind("glyph ", 0) == 0)
    return screen::FindBigFontGlyph(static_cast<std::uint8_t>(name[6]));
  return nullptr;
}

// The title screen as the title loop shows it: cleared in attribute 8, the
// finished frame bars on rows 2 and 8, the scroller band on rows 3-7 holding
// ten characters of the message from character `text` on, the logo's second
// stage and then frame `frame` at row 11.
void ComposeTitle(Screen& screen, int frame, int text) {
  for (int i = 0; i < kColumns * kRows; ++i) screen.bytes[i * 2] = ' ', screen.bytes[i * 2 + 1] = 8;
  for (int bar : {2, 8})
    for (int column = 1; column <= kColumns; ++column) {
      const std::uint8_t a = column == 1 || column == 80 ? 8 : column == 2 || column == 79 ? 7 : 15;
      screen.bytes[screen::CellOffset(bar, column)] = 0xC4;
      screen.bytes[screen::CellOffset(bar, column) + 1] = a;
    }
  std::string message;
  for (int line = 1; line <= 8; ++line) message += screen::ScrollText[line];
  for (int k = 0; k < 10; ++k) {
    const char c = message[static_cast<std::size_t>(text - 1 + k) % message.size()];
    std::vector<std::uint8_t> glyph(4000, 0);
    if (const screen::CrunchedImage* image = screen::FindBigFontGlyph(static_cast<std::uint8_t>(c)))
      screen::DrawCrunchedImage(*image, glyph.data(), 0);
    for (int row = 0; row < 5; ++row) {
      // The spacer column, then glyph columns 1-7.
      std::uint8_t* cell = &screen.bytes[screen::CellOffset(3 + row, k * 8 + 1)];
      cell[0] = cell[1] = 0;
      std::memcpy(cell + 2, &glyph[screen::CellOffset(row + 1, 1)], 14);
    }
  }
  screen::DrawCrunchedImage(screen::LogoStage2Image, screen.bytes.data(),
                            screen::CellOffset(11, 1));
  if (frame >= 1 && frame <= 30) {
    // Frame 1 leaves what frame 30 drew outside the letters.
    if (frame == 1)
      screen::DrawCrunchedImage(screen::LogoFrames[30], screen.bytes.data(),
                                screen::CellOffset(11, 1));
    screen::DrawCrunchedImage(screen::LogoFrames[frame], screen.bytes.data(),
                              screen::CellOffset(11, 1));
  }
}

int Usage() {
  std::cerr << "usage: artpng (--image NAME | --title FRAME [--text P] | --icon SIZE) -o FILE.png\n"
               "       artpng (--run | --window) SCRIPT [--pack DIR] -o DIR\n"
               "       options: --eight (640x400) --scale K\n"
               "  NAME: DeviceMenuImage FileMenuImage ViewerFrameImage LogoStage1Image\n"
               "        LogoStage2Image LogoFrames[1..30] 'glyph C'\n";
  return 2;
}

// The SDL events a window gets for a BIOS key.
std::vector<SDL_Event> EventsFor(const hosts::ScriptStep& step) {
  SDL_Event e{};
  const machine::KeyStroke k = step.key;
  if (step.kind == hosts::ScriptStep::Kind::kBreak) {
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_C;
    e.key.keysym.mod = KMOD_LCTRL;
    return {e};
  }
  if (k.character >= 0x20 && k.character < 0x7F) {
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = static_cast<char>(k.character);
    return {e};
  }
  struct {
    std::uint8_t character, scanCode;
    SDL_Scancode sdl;
  } const table[] = {
      {13, 0, SDL_SCANCODE_RETURN},   {27, 0, SDL_SCANCODE_ESCAPE}, {9, 0, SDL_SCANCODE_TAB},
      {8, 0, SDL_SCANCODE_BACKSPACE}, {0, 72, SDL_SCANCODE_UP},     {0, 80, SDL_SCANCODE_DOWN},
      {0, 75, SDL_SCANCODE_LEFT},     {0, 77, SDL_SCANCODE_RIGHT},  {0, 73, SDL_SCANCODE_PAGEUP},
      {0, 81, SDL_SCANCODE_PAGEDOWN}, {0, 71, SDL_SCANCODE_HOME},   {0, 79, SDL_SCANCODE_END},
      {0, 82, SDL_SCANCODE_INSERT},   {0, 83, SDL_SCANCODE_DELETE}, {0, 134, SDL_SCANCODE_F12},
  };
  for (const auto& t : table) {
    if (t.character == k.character && (k.character != 0 || t.scanCode == k.scanCode)) {
      e.type = SDL_KEYDOWN;
      e.key.keysym.scancode = t.sdl;
      return {e};
    }
  }
  if (k.character == 0 && k.scanCode >= 59 && k.scanCode <= 68) {
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (k.scanCode - 59));
    return {e};
  }
  throw std::runtime_error("no window key for a step of the script");
}

// The real program in a window on the display (a virtual one under Xvfb),
// typing the script's keys as the window's own events in real time; each
// "shot NAME" writes the window's pixels, read back from it, to DIR/NAME.png.
int RunWindowShots(const std::string& scriptPath, const std::string& packDir,
                   const std::string& outDir) {
  const std::vector<hosts::ScriptStep> steps = hosts::ReadKeyScript(scriptPath);
  const std::filesystem::path out = std::filesystem::absolute(outDir);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(packDir);
  using Clock = std::chrono::steady_clock;
  hosts::window::WindowTesting testing;
  machine::RasterInput shown;
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  testing.onPresent = [&](const machine::RasterInput& in, const std::vector<std::uint32_t>& p,
                          int w, int h) {
    shown = in;
    pixels = p;
    width = w;
    height = h;
  };
  std::size_t next = 0;
  std::optional<Clock::time_point> deadline;
  testing.onYield = [&](bool waitingForKey) {
    while (next < steps.size()) {
      const hosts::ScriptStep& step = steps[next];
      const machine::RasterInput now = machine::CaptureMachine(shown.frameNumber);
      const bool current = width > 0 && now.cells == shown.cells && now.colours == shown.colours;
      if (step.kind == hosts::ScriptStep::Kind::kWait) {
        deadline = (deadline ? *deadline : Clock::now()) + std::chrono::microseconds(step.micros);
        ++next;
        continue;
      }
      if (step.kind == hosts::ScriptStep::Kind::kBegin) {
        ++next;
        continue;
      }
      if (deadline ? Clock::now() < *deadline : !(waitingForKey && current)) return;
      if (step.kind == hosts::ScriptStep::Kind::kShot) {
        WritePng(pixels, width, height, 1, (out / (step.name + ".png")).string());
        ++next;
        continue;
      }
      deadline.reset();
      for (SDL_Event e : EventsFor(step)) SDL_PushEvent(&e);
      ++next;
      return;
    }
  };
  driver::ResetProgramState();
  const int exitCode =
      hosts::window::RunInWindow(driver::RunProgram, music::StopPlayer, {}, &testing);
  std::filesystem::current_path(previous);
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image, output, script, windowScript, pack = ".";
  int title = -1, text = 1, scale = 1, icon = 0;
  machine::DotsPerCell dots = machine::DotsPerCell::kNine;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--image" && hasValue)
      image = argv[++i];
    else if (arg == "--title" && hasValue)
      title = std::atoi(argv[++i]);
    else if (arg == "--icon" && hasValue)
      icon = std::atoi(argv[++i]);
    else if (arg == "--text" && hasValue)
      text = std::atoi(argv[++i]);
    else if (arg == "--run" && hasValue)
      script = argv[++i];
    else if (arg == "--window" && hasValue)
      windowScript = argv[++i];
    else if (arg == "--pack" && hasValue)
      pack = argv[++i];
    else if (arg == "-o" && hasValue)
      output = argv[++i];
    else if (arg == "--scale" && hasValue)
      scale = std::atoi(argv[++i]);
    else if (arg == "--eight")
      dots = machine::DotsPerCell::kEight;
    else if (arg == "--nine")
      dots = machine::DotsPerCell::kNine;
    else
      return Usage();
  }
  const int modes =
      !image.empty() + (title >= 0) + !script.empty() + !windowScript.empty() + (icon != 0);
  if (output.empty() || modes != 1 || scale < 1 || scale > 8 || text < 1 || icon < 0 || icon > 1024)
    return Usage();
  try {
    if (icon != 0) {
      WriteIconPng(icon, output);
      return 0;
    }
    if (!windowScript.empty()) {
      std::filesystem::create_directories(output);
      const int exitCode = RunWindowShots(windowScript, pack, output);
      if (exitCode != 0) {
        std::cerr << "artpng: the window run ended with exit code " << exitCode << "\n";
        return 1;
      }
      return 0;
    }
    if (!script.empty()) {
      std::filesystem::create_directories(output);
      const int exitCode = RunShots(script, pack, output, dots, scale);
      if (exitCode != 0) {
        std::cerr << "artpng: the program ended with exit code " << exitCode << "\n";
        return 1;
      }
      return 0;
    }
    Screen screen;
    if (title >= 0) {
      ComposeTitle(screen, title, text);
    } else {
      int row = 1;
      const screen::CrunchedImage* picture = NamedImage(image, row);
      if (!picture || picture->length == 0) {
        std::cerr << "artpng: no built-in picture '" << image << "'\n";
        return 1;
      }
      screen::DrawCrunchedImage(*picture, screen.bytes.data(), screen::CellOffset(row, 1));
    }
    WriteScreenPng(screen, dots, scale, output);
  } catch (const std::exception& e) {
    std::cerr << "artpng: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
