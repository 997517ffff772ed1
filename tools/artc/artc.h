// The art compiler's pieces: reading the art sources, the per-image rules,
// the generated logo frames, crunching into screen image streams and writing
// the catalogue source. Every failure is an artc::Error whose message names
// the file, the image and the row and column at fault.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace artc {

// A broken rule or an unreadable source; what() is the whole message.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr int kRows = 25;
constexpr int kColumns = 80;

struct Cell {
  std::uint8_t character = 0;
  std::uint8_t attribute = 0;
  bool operator==(const Cell&) const = default;
};

// One picture as the cells it writes on an 80x25 grid, 1-based positions.
struct Picture {
  std::string name;   // catalogue name: "DeviceMenuImage", "glyph a", "LogoFrames[5]"
  std::string where;  // source file the picture comes from
  int originRow = 1;  // where the program draws it: the stream starts here
  std::array<int, kRows + 1> sourceLine{};  // line in `where` of each row, 0 if none
  std::array<std::array<Cell, kColumns>, kRows> cells{};
  std::array<std::array<bool, kColumns>, kRows> written{};

  Cell& At(int row, int column) { return cells[row - 1][column - 1]; }
  const Cell& At(int row, int column) const { return cells[row - 1][column - 1]; }
  bool Written(int row, int column) const { return written[row - 1][column - 1]; }
  void Set(int row, int column, Cell cell) {
    cells[row - 1][column - 1] = cell;
    written[row - 1][column - 1] = true;
  }
  // The last written column of a row, 0 when the row is not written.
  int RowEnd(int row) const;
  // "file:line: name row R column C: " for messages about one cell.
  std::string Place(int row, int column) const;
};

// True when the cell shows something: a non-blank character in a non-black
// foreground, or a non-black background.
bool Lit(Cell cell);

// The attribute a source letter names (K G D W k g d w), if any.
std::optional<std::uint8_t> AttributeOfLetter(char32_t letter);
// The letter of an attribute, '?' when it has none.
char LetterOfAttribute(std::uint8_t attribute);

// Reads every image of one .art source; `file` names it in messages. The
// images are not yet checked against their rules.
std::vector<Picture> ParseArt(std::string_view text, const std::string& file);

// Item texts by screen row (screen::kDeviceMenuRows, kFileMenuRows).
struct MenuItems {
  std::map<int, std::string> device;
  std::map<int, std::string> file;
};
MenuItems ParseMenuItems(std::string_view text, const std::string& file);

// The scroll message's eight lines (index 0 is line 1), checked for its form.
std::vector<std::string> ParseScrollText(std::string_view text, const std::string& file);

// Where the band stands in one generated frame.
struct BandLine {
  int row = 0;         // 0: out of sight
  bool upper = false;  // upper half of the row (0xDF) or lower half (0xDC)
};
struct BandFrame {
  int frame = 0;
  int line = 0;   // line in band.txt
  int cover = 0;  // top row of the full-width region, down to row 22
  BandLine white, grey, dark;
  std::vector<std::pair<int, int>> extra;  // further black blocks (row, column)
};
// Frames 2-30, each exactly once.
std::vector<BandFrame> ParseBand(std::string_view text, const std::string& file);
// Frame n of the animation composed from frame 1 and the band.
Picture ComposeFrame(const Picture& frame1, const BandFrame& band, const std::string& bandFile);

// Checks one picture against the rules for its name: footprint, attributes,
// characters, text cells and shape. `items` supplies the menu texts (when
// null, the item cells only need to hold text in attribute 0x08).
void CheckPicture(const Picture& picture, const MenuItems* items);
// The layering of the title logo: stage 1's lit cells within stage 2's,
// stage 2's within frame 1's.
void CheckLayering(const Picture& stage1, const Picture& stage2, const Picture& frame1);
// The row the program draws a picture from (its stream starts there).
int OriginRow(const std::string& name);
// The 37 glyph image names ("glyph a" ... "glyph period") in catalogue order,
// and the character each one draws.
const std::vector<std::string>& GlyphNames();
char GlyphCharacter(std::string_view glyphName);

// The stream that draws exactly the picture's written cells from its origin
// (row originRow, column 1): both colour codes first, runs where shorter.
std::vector<std::uint8_t> Crunch(const Picture& picture);
// Decodes a stream onto an 80x25 grid, as the program's decoder does.
Picture Decode(const std::vector<std::uint8_t>& stream, int originRow);

// Everything the catalogue holds, ready to be written out.
struct Catalogue {
  std::map<std::string, std::vector<std::uint8_t>> images;  // by picture name
  std::vector<std::vector<std::uint8_t>> frames;            // frames 1-30 at [0..29]
  MenuItems items;
  std::vector<std::string> scrollText;
};
// The C++ source defining everything in screen/catalogue.h.
std::string CatalogueSource(const Catalogue& catalogue);

}  // namespace artc
