// Readers of the art sources: pictures (.art), menu items, the scroll message
// and the band table.
#include <algorithm>
#include <charconv>
#include <sstream>

#include "machine/cp437.h"
#include "screen/catalogue.h"
#include "tools/artc/artc.h"

namespace artc {
namespace {

// The number counts from 1 and is kept for error messages. The text is a view into the source
// passed to the parser, so a Line must not outlive it.
struct Line {
  int number;
  std::string_view text;
};

// Blank and comment lines are kept and counted, so the numbers match what an editor shows. A
// newline at the very end adds no extra line: "a\n" gives one line, "a\n\n" gives two, the second
// empty.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 1;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Drops the carriage return of CRLF files. Left in, it would count as a cell in art rows and
    // keep "attrs" and "end" from matching.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({number++, line});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Marked noreturn because callers rely on it: ParseArt, for one, dereferences an optional right
// after the branch that calls Fail on an empty one.
[[noreturn]] void Fail(const std::string& file, int line, const std::string& message) {
  throw Error(file + ":" + std::to_string(line) + ": " + message);
}

// Decodes UTF-8 into code points; `where` prefixes the message on bad bytes.
std::vector<char32_t> DecodeUtf8(std::string_view s, const std::string& file, int line) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits tell how many continuation bytes follow. A continuation byte in
    // lead position, 0x80 to 0xBF, matches no pattern and gives -1.
    const int extra = b < 0x80           ? 0
                      : (b >> 5) == 0x6  ? 1
                      : (b >> 4) == 0xE  ? 2
                      : (b >> 3) == 0x1E ? 3
                                         : -1;
    // Refuses a sequence cut off by the end of the line. With two bytes to follow at i = 0, a
    // string of size 2 fails (0 + 2 >= 2) and one of size 3 passes. For a single byte the limit is
    // raised by one, so the test cannot fail there.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0))
      Fail(file, line, "invalid UTF-8 at byte " + std::to_string(i + 1));
    // The shift leaves the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 following bytes.
    // Bytes E2 94 80 start as 2, become 0x94 after the second byte and 0x2500 after the third.
    char32_t u = extra == 0 ? b : (b & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) Fail(file, line, "invalid UTF-8 at byte " + std::to_string(i + 1));
      u = (u << 6) | (c & 0x3F);
    }
    out.push_back(u);
    i += extra + 1;
  }
  return out;
}

// Takes the whole word or fails: from_chars stops at the x of "12x", so end falls short. It also
// refuses leading spaces, a plus sign and values too big for int. A minus sign is accepted, so
// callers test the range themselves.
int ParseInt(std::string_view s, const std::string& file, int line, std::string_view what) {
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty())
    Fail(file, line,
         "expected a number for " + std::string(what) + ", found '" + std::string(s) + "'");
  return value;
}

// Runs of spaces and tabs count as one separator, and no empty word is produced. The words are
// views into s and share its lifetime.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  s = Trim(s);
  while (!s.empty()) {
    std::size_t end = s.find_first_of(" \t");
    words.push_back(s.substr(0, end));
    if (end == std::string_view::npos) break;
    s = Trim(s.substr(end));
  }
  return words;
}

// A '#' starts a comment only as the first visible character of a line. ParseArt does not ask this
// inside its chars and attrs blocks, where '#' and blank lines belong to the picture.
bool IsCommentOrBlank(std::string_view line) {
  line = Trim(line);
  return line.empty() || line.front() == '#';
}

}  // namespace

// Searches from the right, so cells missing further left do not change the result. An unwritten
// row gives 0, which no real column has.
int Picture::RowEnd(int row) const {
  for (int column = kColumns; column >= 1; --column)
    if (Written(row, column)) return column;
  return 0;
}

// Builds the prefix of an error message, ending in ": " so that the caller just appends its text.
// Column 0 means the whole row and is left out. The source line is added only for rows that were
// read from one.
std::string Picture::Place(int row, int column) const {
  std::string s = where;
  if (row >= 1 && row <= kRows && sourceLine[row] != 0) s += ":" + std::to_string(sourceLine[row]);
  s += ": " + name + " row " + std::to_string(row);
  if (column > 0) s += " column " + std::to_string(column);
  return s + ": ";
}

// A cell shows if its background bits 4-6 are not black, or if a character that leaves marks has a
// foreground other than 0. A space in 0x70 is lit, a space in 0x08 is not, and a block in 0x00 is
// not. Bit 7 of the attribute is ignored.
bool Lit(Cell cell) {
  const bool blankGlyph =
      cell.character == 0x00 || cell.character == 0x20 || cell.character == 0xFF;
  return (!blankGlyph && (cell.attribute & 0x0F) != 0) || (cell.attribute & 0x70) != 0;
}

// Case matters: the capital gives the colour on background 0, the small letter the same foreground
// on background 7, as with D for 0x08 and d for 0x78. An unknown letter gives nullopt and the
// caller reports it.
std::optional<std::uint8_t> AttributeOfLetter(char32_t letter) {
  switch (letter) {
    case 'K':
      return 0x00;
    case 'G':
      return 0x07;
    case 'D':
      return 0x08;
    case 'W':
      return 0x0F;
    case 'k':
      return 0x70;
    case 'g':
      return 0x77;
    case 'd':
      return 0x78;
    case 'w':
      return 0x7F;
    default:
      return std::nullopt;
  }
}

// Tries each letter through AttributeOfLetter, so the mapping itself is written down in one place.
// A new letter must still be added to this list, or messages will show it as '?'.
char LetterOfAttribute(std::uint8_t attribute) {
  for (char letter : {'K', 'G', 'D', 'W', 'k', 'g', 'd', 'w'})
    if (AttributeOfLetter(static_cast<char32_t>(letter)) == attribute) return letter;
  return '?';
}

// Reads pictures one after another, each as an image line, an at line, a chars block, an attrs
// block and an end line. The two blocks are matched line by line and cell by cell. The first
// mistake throws; a source with nothing but comments gives an empty list.
std::vector<Picture> ParseArt(std::string_view text, const std::string& file) {
  const std::vector<Line> lines = SplitLines(text);
  std::vector<Picture> pictures;
  std::size_t i = 0;
  // Skips comments and blanks and hands out the next line, moving i past it. If the file ends
  // first, the error goes to line `after`, the last one read. The reference stays valid because
  // lines is not changed after it is built.
  auto next = [&](std::string_view expected, int after) -> const Line& {
    while (i < lines.size() && IsCommentOrBlank(lines[i].text)) ++i;
    if (i >= lines.size())
      Fail(file, after, "expected '" + std::string(expected) + "' before the end of the file");
    return lines[i++];
  };
  while (true) {
    while (i < lines.size() && IsCommentOrBlank(lines[i].text)) ++i;
    if (i >= lines.size()) break;
    const Line& header = lines[i++];
    const std::string_view h = Trim(header.text);
    // The order of the two tests matters: substr(6) throws on a shorter string, and it is reached
    // only once the first six characters have matched.
    if (h.substr(0, 6) != "image " || Trim(h.substr(6)).empty())
      Fail(file, header.number, "expected 'image NAME', found '" + std::string(h) + "'");
    Picture picture;
    picture.name = std::string(Trim(h.substr(6)));
    picture.where = file;

    const Line& at = next("at ROW COLUMN", header.number);
    const auto atWords = Words(at.text);
    if (atWords.size() != 3 || atWords[0] != "at")
      Fail(file, at.number, picture.name + ": expected 'at ROW COLUMN'");
    const int row = ParseInt(atWords[1], file, at.number, "the row");
    const int column = ParseInt(atWords[2], file, at.number, "the column");
    if (row < 1 || row > kRows || column < 1 || column > kColumns)
      Fail(file, at.number,
           picture.name + ": position " + std::to_string(row) + " " + std::to_string(column) +
               " is off the 80x25 screen");

    const Line& chars = next("chars", at.number);
    if (Trim(chars.text) != "chars") Fail(file, chars.number, picture.name + ": expected 'chars'");
    // Rows are taken raw, because a leading space is a cell and an empty line is a row. For the
    // same reason the closing words must stand alone at the start of their line: " attrs" with a
    // space before it is still a row.
    std::vector<Line> charLines, attrLines;
    while (i < lines.size() && lines[i].text != "attrs") charLines.push_back(lines[i++]);
    if (i >= lines.size()) Fail(file, chars.number, picture.name + ": 'chars' without 'attrs'");
    const int attrsLine = lines[i++].number;
    while (i < lines.size() && lines[i].text != "end") attrLines.push_back(lines[i++]);
    if (i >= lines.size()) Fail(file, attrsLine, picture.name + ": 'attrs' without 'end'");
    ++i;
    // The loop below uses one index for both blocks, so unequal lengths would read past the end of
    // the shorter one.
    if (charLines.size() != attrLines.size())
      Fail(file, attrsLine,
           picture.name + ": " + std::to_string(charLines.size()) + " chars lines but " +
               std::to_string(attrLines.size()) + " attrs lines");

    for (std::size_t k = 0; k < charLines.size(); ++k) {
      const int screenRow = row + static_cast<int>(k);
      // Cells are counted after decoding, since a line-drawing character takes several bytes in
      // UTF-8 but fills one cell.
      const auto cellChars = DecodeUtf8(charLines[k].text, file, charLines[k].number);
      const auto cellAttrs = DecodeUtf8(attrLines[k].text, file, attrLines[k].number);
      const std::string rowName = picture.name + " row " + std::to_string(screenRow);
      if (cellChars.size() != cellAttrs.size())
        Fail(file, attrLines[k].number,
             rowName + ": chars line has " + std::to_string(cellChars.size()) +
                 " cells but attrs line has " + std::to_string(cellAttrs.size()));
      // An empty row writes nothing but still takes up a screen row. The test comes before the one
      // for row 25, so empty lines at the end of a block do no harm.
      if (cellChars.empty()) continue;
      if (screenRow > kRows) Fail(file, charLines[k].number, rowName + ": below row 25");
      // A line from column 41 may hold 40 cells (40 + 40 = 80); one more gives 81 and fails.
      if (column - 1 + static_cast<int>(cellChars.size()) > kColumns)
        Fail(file, charLines[k].number,
             rowName + ": line of " + std::to_string(cellChars.size()) + " cells from column " +
                 std::to_string(column) + " is longer than the 80-column screen");
      // Kept so that Picture::Place can point to this line when a later check finds a fault in the
      // row.
      picture.sourceLine[screenRow] = charLines[k].number;
      for (std::size_t c = 0; c < cellChars.size(); ++c) {
        const int screenColumn = column + static_cast<int>(c);
        const auto byte = machine::UnicodeToCp437(cellChars[c]);
        if (!byte) {
          std::ostringstream u;
          // The cast makes the stream print a number in hex; C++20 deletes stream output of a
          // char32_t to a char stream.
          u << std::hex << std::uppercase << static_cast<std::uint32_t>(cellChars[c]);
          Fail(file, charLines[k].number,
               rowName + " column " + std::to_string(screenColumn) + ": character U+" + u.str() +
                   " has no code page 437 byte");
        }
        const auto attribute = AttributeOfLetter(cellAttrs[c]);
        if (!attribute)
          Fail(file, attrLines[k].number,
               rowName + " column " + std::to_string(screenColumn) +
                   ": unknown attribute letter (use K G D W k g d w)");
        picture.Set(screenRow, screenColumn, {*byte, *attribute});
      }
    }
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

// Returns tables with exactly one text for each item row of both menus. AddItems relies on this
// when it looks rows up with at(). The entries may come in any order.
MenuItems ParseMenuItems(std::string_view text, const std::string& file) {
  MenuItems items;
  for (const Line& line : SplitLines(text)) {
    if (IsCommentOrBlank(line.text)) continue;
    const std::string_view s = Trim(line.text);
    const std::size_t open = s.find('"');
    // The last condition catches a line with a single quote mark, where the opening mark would
    // also pass as the closing one.
    if (open == std::string_view::npos || s.back() != '"' || open == s.size() - 1)
      Fail(file, line.number, "expected 'device ROW \"TEXT\"' or 'file ROW \"TEXT\"'");
    const auto words = Words(s.substr(0, open));
    // Takes what lies between the first quote mark and the one at the end, so marks inside the
    // text are kept. For `file 12 "abc"` the size is 13 and open is 8, which leaves 13 - 8 - 2 = 3
    // characters.
    const std::string text31(s.substr(open + 1, s.size() - open - 2));
    if (words.size() != 2 || (words[0] != "device" && words[0] != "file"))
      Fail(file, line.number, "expected 'device ROW \"TEXT\"' or 'file ROW \"TEXT\"'");
    const bool device = words[0] == "device";
    const int row = ParseInt(words[1], file, line.number, "the row");
    const screen::ItemRows rows = device ? screen::kDeviceMenuRows : screen::kFileMenuRows;
    if (row < rows.first || row > rows.last)
      Fail(file, line.number,
           std::string(words[0]) + " item row " + std::to_string(row) + " is outside rows " +
               std::to_string(rows.first) + "-" + std::to_string(rows.last));
    // The width is that of the menus' item columns, 25-55. AddItems also pairs the text with 31
    // attributes, so another length would break the comparison in CheckCells.
    if (text31.size() != 31)
      Fail(file, line.number,
           "item text is " + std::to_string(text31.size()) + " characters, must be exactly 31");
    // Bytes above 0x7E fail whether char is signed or not: they are either negative, and so below
    // 0x20, or too large.
    for (char c : text31)
      if (c < 0x20 || c > 0x7E) Fail(file, line.number, "item text must be printable ASCII");
    auto& table = device ? items.device : items.file;
    // emplace does not replace an existing entry; it returns false, which shows that the row was
    // given before.
    if (!table.emplace(row, text31).second)
      Fail(file, line.number,
           std::string(words[0]) + " item row " + std::to_string(row) + " given twice");
  }
  for (int row = screen::kDeviceMenuRows.first; row <= screen::kDeviceMenuRows.last; ++row)
    if (!items.device.count(row))
      Fail(file, 1, "device item for row " + std::to_string(row) + " is missing");
  for (int row = screen::kFileMenuRows.first; row <= screen::kFileMenuRows.last; ++row)
    if (!items.file.count(row))
      Fail(file, 1, "file item for row " + std::to_string(row) + " is missing");
  return items;
}

// Returns the message as 8 lines of 72 characters. The '|' marks make spaces at either end of a
// line visible and keep Trim from removing them.
std::vector<std::string> ParseScrollText(std::string_view text, const std::string& file) {
  std::vector<std::string> lines;
  int lastLine = 1;
  for (const Line& line : SplitLines(text)) {
    if (IsCommentOrBlank(line.text)) continue;
    lastLine = line.number;
    const std::string_view s = Trim(line.text);
    // The size test stops a lone '|' from serving as both marks, which would make the length below
    // wrap round.
    if (s.size() < 2 || s.front() != '|' || s.back() != '|')
      Fail(file, line.number, "a message line stands between two '|' marks");
    const std::string body(s.substr(1, s.size() - 2));
    const int n = static_cast<int>(lines.size()) + 1;
    const std::string name = "scroll line " + std::to_string(n);
    if (n > 8) Fail(file, line.number, "more than 8 message lines");
    if (body.size() != 72)
      Fail(file, line.number,
           name + " is " + std::to_string(body.size()) + " characters, must be exactly 72");
    for (std::size_t k = 0; k < body.size(); ++k) {
      const char c = body[k];
      // The same characters as GlyphNames, plus the space tested below. A glyph added there has to
      // be added here before the message can use it.
      const bool glyph = (c >= 'a' && c <= 'z') ||
                         std::string_view("01349'(),-.").find(c) != std::string_view::npos;
      if (c != ' ' && !glyph)
        Fail(file, line.number,
             name + " character " + std::to_string(k + 1) + ": '" + std::string(1, c) +
                 "' has no big-font glyph");
      if (c == 'q' || c == 'x' || c == 'z')
        Fail(file, line.number,
             name + " character " + std::to_string(k + 1) + ": the message never uses '" +
                 std::string(1, c) + "'");
    }
    // Counted from 0, the first character that is not a space must be at index 11, so ten or
    // twelve spaces both fail. A line of spaces alone gives npos and fails too.
    if (n == 1 && (body.find_first_not_of(' ') != 11))
      Fail(file, line.number, "scroll line 1 must begin with exactly eleven spaces");
    // Index 72 - 6 = 66 must hold the last visible character, which leaves indexes 67 to 71 for
    // the five spaces.
    if (n == 8 && (body.find_last_not_of(' ') != 72 - 6))
      Fail(file, line.number, "scroll line 8 must end with exactly five spaces");
    lines.push_back(body);
  }
  // Only too few lines can arrive here, since a ninth is refused in the loop. The error points to
  // the last message line read.
  if (lines.size() != 8)
    Fail(file, lastLine,
         "the message has " + std::to_string(lines.size()) + " lines, must have exactly 8");
  return lines;
}

// Reads one line for each frame from 2 to 30, in any order, and returns them sorted by frame. Each
// frame's lines are checked against each other; the different frames are not compared beyond being
// present once.
std::vector<BandFrame> ParseBand(std::string_view text, const std::string& file) {
  std::vector<BandFrame> frames;
  // Reads a position such as "14U", row 14 in the upper half. A "-" returns the untouched
  // BandLine, which the checks below recognise as out of sight by its row 0.
  auto position = [&](std::string_view word, int line) {
    BandLine band;
    if (word == "-") return band;
    const char half = word.empty() ? '?' : word.back();
    if (half != 'U' && half != 'L')
      Fail(file, line, "band line position '" + std::string(word) + "' must be ROW then U or L");
    band.row = ParseInt(word.substr(0, word.size() - 1), file, line, "a band line's row");
    band.upper = half == 'U';
    if (band.row < 11 || band.row > 22)
      Fail(file, line, "band line row " + std::to_string(band.row) + " is outside rows 11-22");
    return band;
  };
  for (const Line& line : SplitLines(text)) {
    if (IsCommentOrBlank(line.text)) continue;
    const auto words = Words(line.text);
    // Either exactly five words, or a sixth that must be "extra"; the cells then start at word
    // index 6.
    if (words.size() < 5 || (words.size() > 5 && words[5] != "extra"))
      Fail(file, line.number, "expected 'FRAME COVER WHITE GREY DARK [extra ROW:COL ...]'");
    BandFrame f;
    f.line = line.number;
    f.frame = ParseInt(words[0], file, line.number, "the frame");
    f.cover = ParseInt(words[1], file, line.number, "the cover row");
    f.white = position(words[2], line.number);
    f.grey = position(words[3], line.number);
    f.dark = position(words[4], line.number);
    for (std::size_t k = 6; k < words.size(); ++k) {
      const std::size_t colon = words[k].find(':');
      if (colon == std::string_view::npos)
        Fail(file, line.number, "extra cells are written ROW:COLUMN");
      f.extra.emplace_back(ParseInt(words[k].substr(0, colon), file, line.number, "a row"),
                           ParseInt(words[k].substr(colon + 1), file, line.number, "a column"));
    }
    const std::string name = "frame " + std::to_string(f.frame);
    if (f.frame < 2 || f.frame > 30) Fail(file, line.number, name + ": frames are 2 to 30");
    for (const BandFrame& other : frames)
      if (other.frame == f.frame) Fail(file, line.number, name + " given twice");
    if (f.cover < 11 || f.cover > 22)
      Fail(file, line.number, name + ": the cover row must be 11 to 22");
    if (f.white.row == 0) Fail(file, line.number, name + ": the white line is always in sight");
    // The white line leads: the others trail below it while rising, above it
    // while falling.
    const bool rising = f.frame <= 18;
    // Counts in half rows from the top, so a larger number is lower on the screen: 14U gives 28,
    // 14L gives 29 and 15U gives 30.
    auto half = [](const BandLine& b) { return b.row * 2 + (b.upper ? 0 : 1); };
    // A line level with the white one is refused as well. In a rising frame with white at 14U
    // (28), grey may be at 14L (29) or lower; in a falling frame it must be at 13L (27) or higher.
    for (const BandLine* other : {&f.grey, &f.dark}) {
      if (other->row == 0) continue;
      if (rising ? half(*other) <= half(f.white) : half(*other) >= half(f.white))
        Fail(file, line.number,
             name + ": the white line must lead (the others " +
                 (rising ? "below it while the band rises" : "above it while the band falls") +
                 ")");
    }
    // Compared only when both lines are in sight, since a row of 0 is no position. Together with
    // the loop above this gives the order white, light grey, dark grey along the direction of
    // travel.
    if (f.grey.row != 0 && f.dark.row != 0 &&
        (rising ? half(f.dark) <= half(f.grey) : half(f.dark) >= half(f.grey)))
      Fail(file, line.number, name + ": the dark grey line trails the light grey one");
    frames.push_back(f);
  }
  // Frames outside 2-30 and repeats were refused above, so once each number is found the list
  // holds exactly 29 entries. After sorting, frame f is at index f - 2.
  for (int frame = 2; frame <= 30; ++frame) {
    bool found = false;
    for (const BandFrame& f : frames) found = found || f.frame == frame;
    if (!found) Fail(file, 1, "frame " + std::to_string(frame) + " is missing");
  }
  std::sort(frames.begin(), frames.end(),
            [](const BandFrame& a, const BandFrame& b) { return a.frame < b.frame; });
  return frames;
}

}  // namespace artc
