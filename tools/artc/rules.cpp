// The rules every built-in picture obeys: where the program draws it, the
// cells it writes row by row, the attributes and characters it may use, its
// text cells and (for the glyphs) the box its visible shape fills.
#include <algorithm>
#include <cstdio>
#include <set>

#include "screen/catalogue.h"
#include "tools/artc/artc.h"

namespace artc {
namespace {

// Allowed last written column of each row: [low, high]; {0, 0} = not written.
using RowEnds = std::array<std::pair<int, int>, kRows + 1>;

// Edges are inclusive and count from 1, like the screen's rows and columns. CheckShape and
// CheckLogoLetters also use a Box turned inside out (top 26, bottom 0) to mean "nothing found
// yet".
struct Box {
  int top, bottom, left, right;
};

// The length of text sets how many cells the span covers. In Rule::blanks that length is the only
// part used; the characters themselves are not compared.
struct TextSpan {
  int row, column;
  std::string text;
  std::vector<std::uint8_t> attributes;  // per character; empty: any text in 0x08
};

// A single-line box whose corners stand in these rows and columns; a corner
// may also be a junction where another line meets it (┬ ├ ┼ ...).
struct FrameBox {
  Box at;
  const char* what;
  bool sides = true;  // false: only the corners (the outer frames' sides carry ornaments)
};

// An inner end of the viewer's title box: in these columns of its row, one
// dash and one dot, the rest blank.
struct DashAndDot {
  int row, first, last;
};

// What RuleFor hands to the checks for one picture name. An empty list or an unset shape asks
// nothing of the picture, but a row left at {0, 0} in ends is a demand: CheckFootprint then
// refuses any cell in it.
struct Rule {
  // No cell may be written above this row. OriginRow gives the same number to callers.
  int originRow = 1;
  std::vector<std::uint8_t> attributes;
  RowEnds ends{};
  std::optional<Box> shape;  // exact bounding box of the lit cells
  std::vector<TextSpan> texts;
  std::vector<FrameBox> boxes;
  std::vector<DashAndDot> dashDots;
  std::vector<TextSpan> blanks;  // runs that must be spaces (text: the run's width)
};

// These are the eight attributes that have a letter in the art sources. The glyph list below
// leaves out 0x70 and 0x77, so a glyph or logo frame that uses k or g is refused by CheckCells.
const std::vector<std::uint8_t> kMenuAttributes = {0x00, 0x07, 0x08, 0x0F, 0x70, 0x77, 0x78, 0x7F};
const std::vector<std::uint8_t> kGlyphAttributes = {0x00, 0x07, 0x08, 0x0F, 0x78, 0x7F};

// Applies outside the text spans only; inside them CheckCells compares with the text or accepts
// printable ASCII. The set is static, so it is built once and not again for each cell.
bool PictureCharacter(std::uint8_t c) {
  static const std::set<std::uint8_t> allowed = {0x20, 0xB3, 0xB4, 0xBF, 0xC0, 0xC1, 0xC2,
                                                 0xC3, 0xC4, 0xC5, 0xD9, 0xDA, 0xDB, 0xDC,
                                                 0xDF, 0xDD, 0xDE, 0xF9, 0xFA};
  return allowed.count(c) != 0;
}

// Both row ends are inclusive, and rows outside them keep {0, 0}, meaning not written. Equal low
// and high demand an exact width, while a low of 0 lets a row stay empty.
RowEnds Rows(int first, int last, int low, int high) {
  RowEnds ends{};
  for (int row = first; row <= last; ++row) ends[row] = {low, high};
  return ends;
}

// The logo's first and last rows, 12 and 21, end one column earlier than the rows between them.
// RuleFor starts from these ends for the stages and the frames alike.
RowEnds LogoRows() {
  RowEnds ends = Rows(13, 20, 64, 64);
  ends[12] = ends[21] = {63, 63};
  return ends;
}

std::string Hex(std::uint8_t b) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%02X", b);
  return s;
}

// The heading colours: white first letter, light grey second and last
// letters, white colon, dark grey everything else.
TextSpan Heading(int row, int column, const std::string& text) {
  // The text needs at least two characters, because size() - 2 would wrap round below that. For
  // "Select your device/speed:" (25 characters) S gets 0x0F, the e after it 0x07, the last d at
  // index 23 0x07 and the colon at index 24 0x0F.
  TextSpan span{row, column, text, std::vector<std::uint8_t>(text.size(), 0x08)};
  span.attributes[0] = 0x0F;
  span.attributes[1] = 0x07;
  span.attributes[text.size() - 2] = 0x07;
  span.attributes[text.size() - 1] = 0x0F;
  return span;
}

// With a table, each item row must match its text exactly. Without one, the span is 31 NULs used
// just for their width, and the empty attribute list makes CheckCells accept any printable text in
// 0x08. The table needs an entry for each row in the range, since at() throws on a missing one;
// ParseMenuItems makes sure of that.
void AddItems(Rule& rule, const std::map<int, std::string>* table, screen::ItemRows rows) {
  for (int row = rows.first; row <= rows.last; ++row) {
    if (table)
      rule.texts.push_back({row, 25, table->at(row), std::vector<std::uint8_t>(31, 0x08)});
    else
      rule.texts.push_back({row, 25, std::string(31, '\0'), {}});
  }
}

// The box around a menu's items: its top and bottom lines just outside the
// item rows, its sides just outside the items' columns 25-55.
Box ItemBox(screen::ItemRows rows) {
  return {rows.first - 1, rows.last + 1, 24, 56};
}

// Each frame's table entry: top row of the full-width region (23: none) and
// the row of the white line at column 1 (0: none).
struct FrameEntry {
  // A cover of 23 means none because RuleFor widens rows cover to 22, and that loop then has no
  // rows to visit.
  int cover, whiteRow;
};
// The index is the frame number; entry 0 is a filler that RuleFor's range test keeps out of reach.
// The white row climbs from 22 in frame 2 to 11 in frame 16, stays there through frame 18, then
// goes down to 22 again in frame 30.
constexpr FrameEntry kFrames[31] = {
    {},       {23, 0},  {18, 22}, {18, 22}, {18, 21}, {17, 21}, {18, 21}, {18, 20},
    {18, 19}, {18, 18}, {17, 17}, {16, 16}, {15, 15}, {14, 14}, {13, 13}, {12, 12},
    {11, 11}, {11, 11}, {11, 11}, {11, 12}, {11, 12}, {11, 13}, {11, 14}, {11, 15},
    {11, 16}, {11, 17}, {11, 18}, {11, 19}, {11, 20}, {11, 21}, {11, 22}};

// Maps a picture's name to its rule, or to nullopt when no picture has that name. items may be
// null, which loosens the item texts and changes nothing else. The menus and the viewer frame
// return first; after them the logo pictures share origin row 11 and the glyphs go back to row 1.
std::optional<Rule> RuleFor(const std::string& name, const MenuItems* items) {
  Rule rule;
  if (name == "DeviceMenuImage") {
    rule.attributes = kMenuAttributes;
    // Each of rows 1-20 must write at least column 1 and may stop anywhere up to 79. The outer
    // frame's corners below are what force rows 1 and 20 out to column 79.
    rule.ends = Rows(1, 20, 1, 79);
    rule.texts.push_back(Heading(4, 28, "Select your device/speed:"));
    AddItems(rule, items ? &items->device : nullptr, screen::kDeviceMenuRows);
    rule.texts.push_back({screen::kDeviceMenuRateRow, screen::kDeviceMenuRateColumn, "10000 MHz",
                          std::vector<std::uint8_t>(9, 0x08)});
    // Two boxes may share cells: where lines meet, CheckBoxes accepts a junction as the corner of
    // either one. The outer frame passes false, so its sides are not looked at.
    rule.boxes = {
        {{1, 20, 1, 79}, "outer frame", false},
        {{2, 6, 24, 56}, "header box"},
        {ItemBox(screen::kDeviceMenuRows), "item box"},
        {{screen::kDeviceMenuRateRow - 1, screen::kDeviceMenuRateRow + 1, 24, 56}, "rate box"}};
    return rule;
  }
  if (name == "FileMenuImage") {
    rule.attributes = kMenuAttributes;
    rule.ends = Rows(5, 19, 1, 79);
    rule.texts.push_back(Heading(8, 29, "Select Your Text File:"));
    AddItems(rule, items ? &items->file : nullptr, screen::kFileMenuRows);
    rule.boxes = {{{5, 19, 1, 79}, "outer frame", false},
                  {{6, 10, 24, 56}, "header box"},
                  {ItemBox(screen::kFileMenuRows), "item box"}};
    return rule;
  }
  if (name == "ViewerFrameImage") {
    rule.attributes = kMenuAttributes;
    // The viewer frame is two full-width strips, rows 1-3 and 23-25. Rows 4-22 keep {0, 0}, so the
    // picture must leave them unwritten.
    rule.ends = Rows(1, 3, 80, 80);
    for (int row = 23; row <= 25; ++row) rule.ends[row] = {80, 80};
    rule.boxes = {{{1, 3, 20, 60}, "title box"}};
    // Together with the blanks this accounts for the whole inside of the title box, columns 21-59:
    // the ends take 21-23 and 57-59, and 33 spaces from column 24 reach 56. Change one of these
    // and the others must follow.
    rule.dashDots = {{2, 21, 23}, {2, 57, 59}};
    rule.blanks = {{2, 24, std::string(33, ' '), {}}};
    return rule;
  }
  rule.originRow = 11;
  if (name == "LogoStage1Image") {
    rule.attributes = {0x00, 0x08};
    rule.ends = LogoRows();
    return rule;
  }
  if (name == "LogoStage2Image") {
    rule.attributes = {0x00, 0x07, 0x08, 0x77, 0x78};
    rule.ends = LogoRows();
    return rule;
  }
  if (name == "LogoFrame1" || name.starts_with("LogoFrames[")) {
    // "LogoFrames[" is 11 characters long, so the number starts at offset 11 and atoi stops at the
    // bracket: "LogoFrames[12]" gives 12. A name without digits gives 0, which the range test
    // rejects before kFrames is indexed.
    const int frame = name == "LogoFrame1" ? 1 : std::atoi(name.c_str() + 11);
    if (frame < 1 || frame > 30) return std::nullopt;
    rule.attributes = kGlyphAttributes;
    rule.ends = LogoRows();
    const FrameEntry entry = kFrames[frame];
    // Overrides the logo's row ends where the full-width region lies. Frame 10 has cover 17, so
    // rows 17-22 must reach column 80 while rows 12-16 keep the logo's ends.
    for (int row = entry.cover; row <= 22; ++row) rule.ends[row] = {80, 80};
    if (frame == 5) rule.ends[11] = {1, 1};  // one black cell at row 11, column 1
    return rule;
  }
  // Undoes the 11 set for the logo pictures, since glyphs are drawn from row 1.
  rule.originRow = 1;
  if (name.starts_with("glyph ")) {
    const std::string g = name.substr(6);
    rule.attributes = kGlyphAttributes;
    if (g == "apostrophe") {
      // The shape begins at column 3 although the rows are written from column 1. Columns 1 and 2
      // must therefore be present but unlit: CheckFootprint refuses a gap, and CheckShape refuses
      // a lit cell left of the box.
      rule.ends = Rows(1, 2, 5, 5), rule.shape = Box{1, 2, 3, 5};
    } else if (g == "lparen") {
      rule.ends = Rows(1, 5, 7, 7), rule.shape = Box{1, 5, 4, 7};
    } else if (g == "rparen") {
      rule.ends = Rows(1, 5, 4, 4), rule.shape = Box{1, 5, 1, 4};
    } else if (g == "comma") {
      rule.ends = Rows(4, 5, 5, 5), rule.shape = Box{4, 5, 3, 5};
    } else if (g == "hyphen") {
      rule.ends = Rows(3, 3, 6, 6), rule.shape = Box{3, 3, 2, 6};
    } else if (g == "period") {
      rule.ends = Rows(5, 5, 5, 5), rule.shape = Box{5, 5, 3, 5};
    } else if (g.size() == 1 && ((g[0] >= 'a' && g[0] <= 'z') ||
                                 std::string_view("01349").find(g[0]) != std::string_view::npos)) {
      // Letters and digits may end each row anywhere up to column 7, or leave a row empty. The
      // shape still requires lit cells in rows 1 and 5 and in columns 1 and 7.
      rule.ends = Rows(1, 5, 0, 7), rule.shape = Box{1, 5, 1, 7};
    } else {
      return std::nullopt;
    }
    return rule;
  }
  return std::nullopt;
}

// Joins the letters with spaces for CheckCells' message, so the reader sees the same letters the
// art source uses: the glyph list becomes "K G D W d w".
std::string Attributes(const std::vector<std::uint8_t>& list) {
  std::string s;
  for (std::uint8_t a : list) s += std::string(s.empty() ? "" : " ") + LetterOfAttribute(a);
  return s;
}

}  // namespace

// Passing no items is enough here, because the origin row does not depend on the menu texts. An
// unknown name throws and gives no default row.
int OriginRow(const std::string& name) {
  const std::optional<Rule> rule = RuleFor(name, nullptr);
  if (!rule) throw Error("no picture is called '" + name + "'");
  return rule->originRow;
}

// The 37 names are the 26 letters followed by 11 digits and marks, and RuleFor has a rule for
// each. The list is built on the first call, and the reference stays valid until the program ends.
const std::vector<std::string>& GlyphNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (char c = 'a'; c <= 'z'; ++c) n.push_back(std::string("glyph ") + c);
    for (const char* s :
         {"0", "1", "3", "4", "9", "apostrophe", "lparen", "rparen", "comma", "hyphen", "period"})
      n.push_back(std::string("glyph ") + s);
    return n;
  }();
  return names;
}

// Expects a name from GlyphNames: the first six characters are dropped unread, and a shorter name
// makes substr throw. Anything not matched falls through to the period, so a new named glyph needs
// its own line here as well as in RuleFor and GlyphNames.
char GlyphCharacter(std::string_view glyphName) {
  const std::string_view g = glyphName.substr(6);
  if (g.size() == 1) return g[0];
  if (g == "apostrophe") return '\'';
  if (g == "lparen") return '(';
  if (g == "rparen") return ')';
  if (g == "comma") return ',';
  if (g == "hyphen") return '-';
  return '.';
}

namespace {

// Footprint, row by row: every row is one run from column 1, within the
// columns its rule allows.
void CheckFootprint(const Picture& p, const Rule& rule) {
  for (int row = 1; row <= kRows; ++row) {
    const int end = p.RowEnd(row);
    // RowEnd looks from the right for the last written cell, so it does not notice holes. This
    // scan finds them, and later checks can then take columns 1 to RowEnd as written.
    for (int column = 1; column <= end; ++column)
      if (!p.Written(row, column))
        throw Error(p.Place(row, column) +
                    "not written, but a row's cells are one run from column 1, where the "
                    "picture is drawn");
    const auto [low, high] = rule.ends[row];
    // Rows above the origin have {0, 0} in ends too, so the next test would also refuse them.
    // Testing here first gives the message that names the origin row.
    if (end != 0 && row < rule.originRow)
      throw Error(p.Place(row, 0) + "above row " + std::to_string(rule.originRow) +
                  ", where the picture is drawn");
    if (high == 0 && end != 0)
      throw Error(p.Place(row, end) + "this row must not be written (the row writes columns 1-" +
                  std::to_string(end) + ")");
    if (high != 0 && (end < low || end > high)) {
      const std::string want =
          low == high ? "columns 1-" + std::to_string(high)
          : low <= 1  ? "columns 1 to at most " + std::to_string(high)
                      : "columns 1-" + std::to_string(low) + " to 1-" + std::to_string(high);
      // A row that is too short is reported at its first missing cell, one that is too long at its
      // last cell. If the rule wants 1-64, a row ending at 60 is reported at column 61 and one
      // ending at 70 at column 70.
      throw Error(p.Place(row, end + (end < low ? 1 : 0)) + "the row must write " + want +
                  (end == 0 ? ", it writes nothing" : ", it writes 1-" + std::to_string(end)));
    }
  }
}

// Attributes and characters, cell by cell, and the text cells' texts.
void CheckCells(const Picture& p, const Rule& rule) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= p.RowEnd(row); ++column) {
      const Cell cell = p.At(row, column);
      // The palette holds for text cells as well, so a text span's own attributes must also be in
      // the rule's list.
      if (std::find(rule.attributes.begin(), rule.attributes.end(), cell.attribute) ==
          rule.attributes.end())
        throw Error(p.Place(row, column) + "attribute " + Hex(cell.attribute) + " (" +
                    LetterOfAttribute(cell.attribute) + ") is not one this picture uses (" +
                    Attributes(rule.attributes) + ")");
      // Stays null for a cell outside the text spans. A span covers text.size() columns from its
      // own: the device heading at column 28 with 25 characters covers 28 to 52.
      const TextSpan* span = nullptr;
      for (const TextSpan& t : rule.texts)
        if (t.row == row && column >= t.column &&
            column < t.column + static_cast<int>(t.text.size()))
          span = &t;
      if (!span) {
        if (!PictureCharacter(cell.character))
          throw Error(p.Place(row, column) + "character " + Hex(cell.character) +
                      " belongs in no picture here (only spaces, single lines, blocks and dots "
                      "outside the text cells)");
        continue;
      }
      const std::size_t k = static_cast<std::size_t>(column - span->column);
      // An empty attribute list marks an item row checked without the menu table. Its text is only
      // NULs giving the width, so comparing with it would refuse every real item.
      if (span->attributes.empty()) {
        if (cell.character < 0x20 || cell.character > 0x7E || cell.attribute != 0x08)
          throw Error(p.Place(row, column) + "menu item cells hold text in attribute 0x08 (D)");
        continue;
      }
      // The cast matters where char is signed: a byte above 0x7F in the text would turn negative
      // and never equal the unsigned cell character.
      if (cell.character != static_cast<std::uint8_t>(span->text[k]))
        throw Error(p.Place(row, column) + "expected '" + std::string(1, span->text[k]) +
                    "' of \"" + span->text + "\" here, found " + Hex(cell.character));
      if (cell.attribute != span->attributes[k])
        throw Error(p.Place(row, column) + "'" + std::string(1, span->text[k]) + "' of \"" +
                    span->text + "\" must be in attribute " + Hex(span->attributes[k]) + " (" +
                    LetterOfAttribute(span->attributes[k]) + "), found " + Hex(cell.attribute));
    }
  }
}

// Box corners: each has the two arms of its corner, and row by row between
// them the box's sides.
void CheckBoxes(const Picture& p, const Rule& rule) {
  // Tests the four corners and, where asked, the two sides. The top and bottom lines between
  // corners are left to CheckCells, so they may hold any character the picture allows.
  for (const FrameBox& frame : rule.boxes) {
    const Box& b = frame.at;
    struct Corner {
      int row, column;
      const char* name;
      std::set<std::uint8_t> glyphs;  // ┌ with whatever junction keeps its two arms
    } corners[] = {
        {b.top, b.left, "top left corner", {0xDA, 0xC3, 0xC2, 0xC5}},
        {b.top, b.right, "top right corner", {0xBF, 0xB4, 0xC2, 0xC5}},
        {b.bottom, b.left, "bottom left corner", {0xC0, 0xC3, 0xC1, 0xC5}},
        {b.bottom, b.right, "bottom right corner", {0xD9, 0xB4, 0xC1, 0xC5}},
    };
    for (const Corner& c : corners) {
      const Cell cell = p.At(c.row, c.column);
      if (!p.Written(c.row, c.column) || c.glyphs.count(cell.character) == 0)
        throw Error(p.Place(c.row, c.column) + "the " + frame.what + "'s " + c.name +
                    " belongs here (the box runs from row " + std::to_string(b.top) + " column " +
                    std::to_string(b.left) + " to row " + std::to_string(b.bottom) + " column " +
                    std::to_string(b.right) + "), found " + Hex(cell.character));
    }
    static const std::set<std::uint8_t> kSides = {0xB3, 0xB4, 0xC3, 0xC5};
    // The sides flag sits in the loop condition, so the outer frames skip the loop altogether. The
    // corner rows are left out because they were tested above with their own sets.
    for (int row = b.top + 1; frame.sides && row < b.bottom; ++row)
      for (int column : {b.left, b.right})
        if (kSides.count(p.At(row, column).character) == 0)
          throw Error(p.Place(row, column) + "the " + frame.what + "'s side belongs here, found " +
                      Hex(p.At(row, column).character));
  }
}

// The inner ends of the viewer's title box: one dash and one dot each.
void CheckDashesAndDots(const Picture& p, const Rule& rule) {
  for (const DashAndDot& d : rule.dashDots) {
    int dashes = 0, dots = 0, blanks = 0;
    for (int column = d.first; column <= d.last; ++column) {
      const std::uint8_t c = p.At(d.row, column).character;
      // Each comparison adds 0 or 1 to its count, and either of the two dot characters counts as a
      // dot.
      dashes += c == 0xC4, dots += c == 0xF9 || c == 0xFA, blanks += c == 0x20;
    }
    // The sum catches a character of some other kind. Over columns 21-23, a dot, a dash and a
    // space count 1 + 1 + 1 = 3 and pass; a letter in place of the space leaves the sum at 2 and
    // fails.
    if (dashes != 1 || dots != 1 || dashes + dots + blanks != d.last - d.first + 1)
      throw Error(p.Place(d.row, d.first) + "columns " + std::to_string(d.first) + "-" +
                  std::to_string(d.last) + " hold one dash and one dot, the rest blank");
  }
}

// Runs that must be spaces.
void CheckBlanks(const Picture& p, const Rule& rule) {
  // Tests the character alone; which attributes a blank may have is settled by the palette in
  // CheckCells.
  for (const TextSpan& blank : rule.blanks)
    for (int k = 0; k < static_cast<int>(blank.text.size()); ++k)
      if (p.At(blank.row, blank.column + k).character != 0x20)
        throw Error(p.Place(blank.row, blank.column + k) + "columns " +
                    std::to_string(blank.column) + "-" +
                    std::to_string(blank.column + static_cast<int>(blank.text.size()) - 1) +
                    " of this row are blank");
}

// A glyph's visible shape fills exactly its box.
void CheckShape(const Picture& p, const Box& want) {
  // Starts inside out, so the first lit cell sets all four edges through min and max. If nothing
  // is lit, bottom is still 0, which the message below uses to tell the two failures apart.
  Box box{kRows + 1, 0, kColumns + 1, 0};
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= p.RowEnd(row); ++column)
      if (Lit(p.At(row, column))) {
        box.top = std::min(box.top, row), box.bottom = std::max(box.bottom, row);
        box.left = std::min(box.left, column), box.right = std::max(box.right, column);
      }
  if (box.top != want.top || box.bottom != want.bottom || box.left != want.left ||
      box.right != want.right) {
    auto text = [](const Box& b) {
      return "rows " + std::to_string(b.top) + "-" + std::to_string(b.bottom) + ", columns " +
             std::to_string(b.left) + "-" + std::to_string(b.right);
    };
    throw Error(p.where + ": " + p.name + ": its visible shape must fill " + text(want) +
                (box.bottom == 0 ? ", nothing is lit" : ", it fills " + text(box)));
  }
}

// The logo's three letters: lit cells only in their columns, and frame 1,
// the complete logo, fills each letter's 10 rows by 14 columns.
void CheckLogoLetters(const Picture& p) {
  constexpr int kLetters[3] = {17, 34, 51};  // first columns, 14 wide
  // Gives the letter's index 0-2, or -1 for the margins and the gaps between letters. Column 30
  // belongs to letter 0, columns 31-33 to none, column 34 to letter 1.
  auto letterOf = [&](int column) {
    for (int k = 0; k < 3; ++k)
      if (column >= kLetters[k] && column < kLetters[k] + 14) return k;
    return -1;
  };
  std::array<Box, 3> boxes;
  boxes.fill(Box{kRows + 1, 0, kColumns + 1, 0});
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= p.RowEnd(row); ++column) {
      if (!Lit(p.At(row, column))) continue;
      const int k = letterOf(column);
      if (k < 0)
        throw Error(p.Place(row, column) +
                    "lit outside the letters (columns 17-30, 34-47 and 51-64)");
      Box& b = boxes[k];
      b.top = std::min(b.top, row), b.bottom = std::max(b.bottom, row);
      b.left = std::min(b.left, column), b.right = std::max(b.right, column);
    }
  // The two stages may light just part of a letter, so they are held to the columns only. The
  // complete logo must reach all four edges of each letter.
  if (p.name != "LogoStage1Image" && p.name != "LogoStage2Image")
    for (int k = 0; k < 3; ++k)
      if (boxes[k].top != 12 || boxes[k].bottom != 21 || boxes[k].left != kLetters[k] ||
          boxes[k].right != kLetters[k] + 13)
        throw Error(p.where + ": " + p.name + ": letter " + std::to_string(k + 1) +
                    " must fill rows 12-21, columns " + std::to_string(kLetters[k]) + "-" +
                    std::to_string(kLetters[k] + 13));
}

// The white line of a logo frame at column 1, in the row its frame's entry
// names.
void CheckWhiteLine(const Picture& p) {
  // Needs a name that starts with "LogoFrames[" and a frame from 1 to 30, because the number
  // indexes kFrames below. CheckPicture calls this after RuleFor has accepted the name, which
  // guarantees both.
  const int frame = std::atoi(p.name.c_str() + 11);
  int whiteRow = 0;
  for (int row = 11; row <= 22; ++row) {
    const Cell cell = p.At(row, 1);
    if (p.Written(row, 1) && cell.attribute == 0x0F &&
        (cell.character == 0xDC || cell.character == 0xDF)) {
      // Two matches are refused at once, so whiteRow can stand for the single line when it is
      // compared with the table.
      if (whiteRow != 0)
        throw Error(p.Place(row, 1) + "a second white line (the first is in row " +
                    std::to_string(whiteRow) + ")");
      whiteRow = row;
    }
  }
  // Row 0 stands for "no line" on both sides, so frame 1, whose entry is 0, passes only when no
  // white line was found.
  if (whiteRow != kFrames[frame].whiteRow)
    throw Error(p.where + ": " + p.name + ": the white line at column 1 must be in " +
                (kFrames[frame].whiteRow ? "row " + std::to_string(kFrames[frame].whiteRow)
                                         : std::string("no row")) +
                (whiteRow ? ", it is in row " + std::to_string(whiteRow) : ", it is missing"));
}

}  // namespace

// Throws Error at the first broken rule and returns quietly if there is none. CheckFootprint goes
// first because the cell checks walk each row from column 1 to its end and count on finding no
// holes. Pass the menu items to have the item texts compared exactly, or null to check only their
// form.
void CheckPicture(const Picture& p, const MenuItems* items) {
  const std::optional<Rule> found = RuleFor(p.name, items);
  if (!found) throw Error(p.where + ": no picture is called '" + p.name + "'");
  const Rule& rule = *found;

  CheckFootprint(p, rule);
  CheckCells(p, rule);
  CheckBoxes(p, rule);
  CheckDashesAndDots(p, rule);
  CheckBlanks(p, rule);
  if (rule.shape) CheckShape(p, *rule.shape);

  // The complete logo is known under two names and both get the letter check. Later frames do not,
  // since their full-width region may light cells outside the letters.
  const bool logo = p.name == "LogoStage1Image" || p.name == "LogoStage2Image" ||
                    p.name == "LogoFrame1" || p.name == "LogoFrames[1]";
  if (logo) CheckLogoLetters(p);
  // "LogoFrame1" must not get here: it has 10 characters, and CheckWhiteLine reads the number from
  // offset 11.
  if (p.name.starts_with("LogoFrames[")) CheckWhiteLine(p);
}

// Compares which cells are lit, not their characters or attributes, so a cell may change its look
// from one picture to the next but may not go dark. Two comparisons are enough: if stage 1 lies
// within stage 2 and stage 2 within frame 1, stage 1 lies within frame 1.
void CheckLayering(const Picture& stage1, const Picture& stage2, const Picture& frame1) {
  auto within = [](const Picture& inner, const Picture& outer) {
    for (int row = 1; row <= kRows; ++row)
      for (int column = 1; column <= kColumns; ++column)
        if (inner.Written(row, column) && Lit(inner.At(row, column)) &&
            !(outer.Written(row, column) && Lit(outer.At(row, column))))
          throw Error(inner.Place(row, column) + "lit here but " + outer.name + " (" + outer.where +
                      ") is not: each logo picture lights the cells of the one "
                      "before");
  };
  within(stage1, stage2);
  within(stage2, frame1);
}

}  // namespace artc
