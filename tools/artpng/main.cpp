// artpng: renders a built-in picture, or a title screen composed from them,
// to a PNG in the VGA's 8x16 text font, exactly as the program draws it.
//
//   artpng --image NAME -o FILE.png     NAME: DeviceMenuImage, FileMenuImage,
//                                       ViewerFrameImage, LogoStage1Image,
//                                       LogoStage2Image, LogoFrames[N], glyph C
//   artpng --title N [--text P] -o FILE.png
//                                       title screen: frame bars, the scroller
//                                       showing the message from character P
//                                       (default 1), stage 2 and frame N on top
//   --nine                              9-pixel cells (column 9 repeats 0xC0-0xDF)
//   --font FILE                         PSF font (default: the console font)
//   --scale K                           each pixel K x K
#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "screen/catalogue.h"

namespace {

constexpr int kColumns = 80, kRows = 25, kGlyphHeight = 16;

// The standard 16 colours of the VGA text palette.
constexpr std::uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// 256 glyph bitmaps of 16 rows, indexed by code page 437 byte.
using Font = std::vector<std::array<std::uint8_t, kGlyphHeight>>;

std::vector<std::uint8_t> ReadGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error(path + ": cannot open");
  std::vector<std::uint8_t> data;
  std::uint8_t buffer[4096];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  const bool failed = n < 0;
  gzclose(file);
  if (failed) throw std::runtime_error(path + ": cannot read");
  return data;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

// Reads a PSF1 or PSF2 font of 8x16 glyphs and orders its glyphs by code page
// 437 byte through the font's Unicode table (or as stored when it has none).
Font LoadFont(const std::string& path) {
  const std::vector<std::uint8_t> d = ReadGzip(path);
  std::size_t glyphs = 0, height = 0, bytesPerGlyph = 0, offset = 0;
  bool hasTable = false, psf2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    glyphs = (d[2] & 0x01) ? 512 : 256;
    hasTable = (d[2] & 0x06) != 0;
    height = bytesPerGlyph = d[3];
    offset = 4;
  } else if (d.size() >= 32 && Le32(d, 0) == 0x864AB572) {
    psf2 = true;
    offset = Le32(d, 8);
    hasTable = (Le32(d, 12) & 1) != 0;
    glyphs = Le32(d, 16);
    bytesPerGlyph = Le32(d, 20);
    height = Le32(d, 24);
    if (Le32(d, 28) != 8) throw std::runtime_error(path + ": not an 8-pixel-wide font");
  } else {
    throw std::runtime_error(path + ": not a PSF font");
  }
  if (height != kGlyphHeight) throw std::runtime_error(path + ": not a 16-pixel-high font");
  if (d.size() < offset + glyphs * bytesPerGlyph) throw std::runtime_error(path + ": truncated");

  std::map<char32_t, std::size_t> glyphOf;
  if (hasTable) {
    std::size_t at = offset + glyphs * bytesPerGlyph;
    for (std::size_t g = 0; g < glyphs && at < d.size(); ++g) {
      bool inSequence = false;
      if (!psf2) {
        for (; at + 1 < d.size(); at += 2) {
          const char32_t u = d[at] | d[at + 1] << 8;
          if (u == 0xFFFF) break;
          if (u == 0xFFFE) inSequence = true;
          if (!inSequence) glyphOf.emplace(u, g);
        }
        at += 2;
      } else {
        while (at < d.size() && d[at] != 0xFF) {
          if (d[at] == 0xFE) {
            inSequence = true;
            ++at;
            continue;
          }
          const std::uint8_t b = d[at];
          const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
          char32_t u = extra == 0 ? b : (b & (0x3F >> extra));
          for (int k = 1; k <= extra && at + k < d.size(); ++k) u = (u << 6) | (d[at + k] & 0x3F);
          if (!inSequence) glyphOf.emplace(u, g);
          at += extra + 1;
        }
        ++at;
      }
    }
  }
  Font font(256);
  for (int b = 0; b < 256; ++b) {
    std::size_t g = static_cast<std::size_t>(b);
    if (hasTable) {
      char32_t u = platform::Cp437ToUnicode(static_cast<std::uint8_t>(b));
      auto it = glyphOf.find(u);
      if (it == glyphOf.end() && b == 0) it = glyphOf.find(U' ');
      if (it == glyphOf.end()) it = glyphOf.find(0xFFFD);
      g = it == glyphOf.end() ? 0 : it->second;
    }
    std::memcpy(font[b].data(), &d[offset + g * bytesPerGlyph], kGlyphHeight);
  }
  return font;
}

// An 80x25 screen of cells: character then attribute, as the TextScreen.
struct Screen {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kColumns * kRows * 2 + 320, 0);
};

void WritePng(const Screen& screen, const Font& font, bool nine, int scale,
              const std::string& path) {
  const int cellWidth = nine ? 9 : 8;
  const int width = kColumns * cellWidth * scale, height = kRows * kGlyphHeight * scale;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      const std::uint8_t c = screen.bytes[(row * kColumns + column) * 2];
      const std::uint8_t a = screen.bytes[(row * kColumns + column) * 2 + 1];
      const std::uint32_t fg = kPalette[a & 0x0F], bg = kPalette[(a >> 4) & 0x07];
      for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < cellWidth; ++x) {
          const std::uint8_t bits = font[c][y];
          const bool on = x < 8 ? (bits >> (7 - x)) & 1 : (c >= 0xC0 && c <= 0xDF && (bits & 1));
          const std::uint32_t rgb = on ? fg : bg;
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx) {
              const std::size_t px =
                  ((static_cast<std::size_t>(row * kGlyphHeight + y) * scale + sy) * width) +
                  (column * cellWidth + x) * scale + sx;
              pixels[px * 3] = static_cast<std::uint8_t>(rgb >> 16);
              pixels[px * 3 + 1] = static_cast<std::uint8_t>(rgb >> 8);
              pixels[px * 3 + 2] = static_cast<std::uint8_t>(rgb);
            }
        }
    }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error(path + ": cannot write");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    throw std::runtime_error(path + ": PNG write failed");
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, &pixels[static_cast<std::size_t>(y) * width * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(out) != 0) throw std::runtime_error(path + ": cannot write");
}

const CrunchedImage* NamedImage(const std::string& name, int& row) {
  row = 1;
  if (name == "DeviceMenuImage") return &DeviceMenuImage;
  if (name == "FileMenuImage") return &FileMenuImage;
  if (name == "ViewerFrameImage") return &ViewerFrameImage;
  row = 11;
  if (name == "LogoStage1Image") return &LogoStage1Image;
  if (name == "LogoStage2Image") return &LogoStage2Image;
  if (name.rfind("LogoFrames[", 0) == 0) {
    const int frame = std::atoi(name.c_str() + 11);
    return frame >= 1 && frame <= 30 ? &LogoFrames[frame] : nullptr;
  }
  row = 1;
  if (name.size() == 7 && name.rfind("glyph ", 0) == 0)
    return FindBigFontGlyph(static_cast<std::uint8_t>(name[6]));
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
      screen.bytes[CellOffset(bar, column)] = 0xC4;
      screen.bytes[CellOffset(bar, column) + 1] = a;
    }
  std::string message;
  for (int line = 1; line <= 8; ++line) message += ScrollText[line];
  for (int k = 0; k < 10; ++k) {
    const char c = message[static_cast<std::size_t>(text - 1 + k) % message.size()];
    std::vector<std::uint8_t> glyph(4000, 0);
    if (const CrunchedImage* image = FindBigFontGlyph(static_cast<std::uint8_t>(c)))
      DrawCrunchedImage(*image, glyph.data(), 0);
    for (int row = 0; row < 5; ++row) {
      // The spacer column, then glyph columns 1-7.
      std::uint8_t* cell = &screen.bytes[CellOffset(3 + row, k * 8 + 1)];
      cell[0] = cell[1] = 0;
      std::memcpy(cell + 2, &glyph[CellOffset(row + 1, 1)], 14);
    }
  }
  DrawCrunchedImage(LogoStage2Image, screen.bytes.data(), CellOffset(11, 1));
  if (frame >= 1 && frame <= 30) {
    // Frame 1 leaves what frame 30 drew outside the letters.
    if (frame == 1) DrawCrunchedImage(LogoFrames[30], screen.bytes.data(), CellOffset(11, 1));
    DrawCrunchedImage(LogoFrames[frame], screen.bytes.data(), CellOffset(11, 1));
  }
}

int Usage() {
  std::cerr << "usage: artpng (--image NAME | --title FRAME [--text P]) -o FILE.png"
               " [--nine] [--scale K] [--font FILE.psf.gz]\n"
               "  NAME: DeviceMenuImage FileMenuImage ViewerFrameImage LogoStage1Image\n"
               "        LogoStage2Image LogoFrames[1..30] 'glyph C'\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image, output, fontPath = "/usr/share/consolefonts/default8x16.psf.gz";
  int title = -1, text = 1, scale = 1;
  bool nine = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--image" && hasValue)
      image = argv[++i];
    else if (arg == "--title" && hasValue)
      title = std::atoi(argv[++i]);
    else if (arg == "--text" && hasValue)
      text = std::atoi(argv[++i]);
    else if (arg == "-o" && hasValue)
      output = argv[++i];
    else if (arg == "--font" && hasValue)
      fontPath = argv[++i];
    else if (arg == "--scale" && hasValue)
      scale = std::atoi(argv[++i]);
    else if (arg == "--nine")
      nine = true;
    else
      return Usage();
  }
  if (output.empty() || image.empty() == (title < 0) || scale < 1 || scale > 8 || text < 1)
    return Usage();
  try {
    const Font font = LoadFont(fontPath);
    Screen screen;
    if (title >= 0) {
      ComposeTitle(screen, title, text);
    } else {
      int row = 1;
      const CrunchedImage* picture = NamedImage(image, row);
      if (!picture || picture->length == 0) {
        std::cerr << "artpng: no built-in picture '" << image << "'\n";
        return 1;
      }
      DrawCrunchedImage(*picture, screen.bytes.data(), CellOffset(row, 1));
    }
    WritePng(screen, font, nine, scale, output);
  } catch (const std::exception& e) {
    std::cerr << "artpng: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
