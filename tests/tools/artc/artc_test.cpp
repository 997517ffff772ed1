// The art compiler's checks, run as the build runs it: small fixture sources
// that break one rule each must fail with a message naming the place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// The compiler is taken from the build tree and the art from the source tree, so artc must be
// built before these tests run. The two folder names end in a slash because callers append bare
// file names to them.
const std::string kArtc = std::string(OXL_BINARY_DIR) + "/tools/artc/artc";
const std::string kFixtures = std::string(OXL_SOURCE_DIR) + "/tests/tools/artc/fixtures/";
const std::string kArt = std::string(OXL_SOURCE_DIR) + "/art/";

// status is artc's exit code, or -1 when no exit code could be had. No test expects -1, so such a
// run fails its check.
struct Result {
  int status;
  std::string output;
};

// The shell splits `arguments`, so callers put their own quotes around paths. Both output streams
// are joined into one, which lets a test look for a message without caring where artc wrote it.
Result RunArtc(const std::string& arguments) {
  const std::string command = "'" + kArtc + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::string output;
  // fgets takes at most 511 characters at a time; a longer line arrives in pieces that += joins
  // again.
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  // The output is read to its end first, because pclose closes the pipe and a compiler still
  // writing could then be killed by SIGPIPE.
  const int status = pclose(pipe);
  // pclose gives a wait status, not an exit code, so it has to be unpacked. A missing artc does
  // not give -1: the shell itself starts and exits with 127, which still matches neither 0 nor 1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

Result Check(const std::string& fixture) {
  return RunArtc("--check '" + kFixtures + fixture + "'");
}

// A scratch copy of the art folder with one file replaced.
struct ScratchArt {
  // The process id keeps parallel test processes apart and the test's name keeps tests apart. Two
  // objects alive in one test would share the folder, so they must follow one another. There must
  // be a running test, since its name is read here.
  fs::path dir =
      fs::temp_directory_path() / ("artc_test_" + std::to_string(getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ScratchArt() {
    // Clears what an earlier run may have left under the same name; copy_file refuses to overwrite
    // an existing file.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The listing does not go into subfolders, and copy_file accepts regular files, not folders,
    // so the art folder has to stay flat for this copy to work.
    for (const auto& entry : fs::directory_iterator(kArt))
      if (entry.path().extension() != ".cpp" && entry.path().filename() != "CMakeLists.txt")
        fs::copy_file(entry.path(), dir / entry.path().filename());
  }
  ~ScratchArt() { fs::remove_all(dir); }
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before
  // Build starts a process that reads the file. Truncation drops the old content even when the new
  // text is shorter.
  void Write(const std::string& file, const std::string& text) const {
    std::ofstream(dir / file, std::ios::trunc) << text;
  }
  // The generated file goes into the scratch folder too, so it disappears with it and the real art
  // folder is not written to.
  Result Build() const {
    return RunArtc("--source-dir '" + dir.string() + "' --output '" + (dir / "out.cpp").string() +
                   "'");
  }
};

}  // namespace

TEST(Artc, AGoodSourcePasses) {
  const Result r = Check("good.art");
  EXPECT_EQ(r.status, 0) << r.output;
  // With both streams joined, this also rules out warnings: a good source must compile in silence.
  EXPECT_EQ(r.output, "");
}

TEST(Artc, EachBrokenRuleFailsNamingThePlace) {
  const struct {
    const char* fixture;
    const char* message;
  } cases[] = {
      {"wrong_attribute.art",
       "wrong_attribute.art:5: glyph o row 2 column 4: attribute 0x70 (k) is not one this "
       "picture uses"},
      {"wrong_footprint.art",
       "wrong_footprint.art:5: glyph period row 4 column 5: this row "
       "must not be written"},
      {"line_mismatch.art",
       "line_mismatch.art:8: glyph o row 2: chars line has 7 cells but attrs line has 6"},
      {"wrong_shape.art",
       "glyph hyphen: its visible shape must fill rows 3-3, columns 2-6, it fills rows 3-3, "
       "columns 3-6"},
      {"text_in_picture.art", "glyph a row 1 column 3: character 0x41 belongs in no picture"},
      {"no_cp437.art",
       "no_cp437.art:4: glyph a row 1 column 3: character U+20AC has no code "
       "page 437 byte"},
      {"unknown_image.art", "no picture is called 'glyph 2'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Result r = Check(c.fixture);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

TEST(Artc, APictureCutShortAtTheFilesEndIsNamed) {
  const fs::path dir = fs::temp_directory_path() / ("artc_test_cut_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"image glyph period\nat 5 1\nchars\n  \u2584\u2584\u2584\n",
       "cut.art:3: glyph period: 'chars' without 'attrs'"},
      {"image glyph period\nat 5 1\nchars\n  \u2584\u2584\u2584\nattrs\nKKWWW\n",
       "cut.art:5: glyph period: 'attrs' without 'end'"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "cut.art", std::ios::trunc) << c.text;
    const Result r = RunArtc("--check '" + (dir / "cut.art").string() + "'");
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  fs::remove_all(dir);
}

TEST(Artc, AMissingSourceIsNamed) {
  const fs::path empty =
      fs::temp_directory_path() / ("artc_test_empty_" + std::to_string(getpid()));
  fs::create_directories(empty);
  const Result r = RunArtc("--source-dir '" + empty.string() + "' --output '" +
                           (empty / "out.cpp").string() + "'");
  // The folder can go before the checks because the result holds its own copy of the output.
  fs::remove_all(empty);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("art/menu_items.txt: missing"), std::string::npos) << r.output;
}

TEST(Artc, TheRealSourcesBuildAndBadEditsAreCaught) {
  {
    // The unedited copy must build first, or the failures below would prove nothing about the
    // edits. The inner scope removes this folder before the loop creates another at the same path.
    const ScratchArt art;
    const Result r = art.Build();
    EXPECT_EQ(r.status, 0) << r.output;
  }
  // The image block "image NAME ... end" of an .art text.
  auto block = [](const std::string& text, const std::string& name) {
    // The newline after the name makes the match exact: LogoFrame1 does not find LogoFrame10.
    const std::size_t start = text.find("image " + name + "\n");
    const std::size_t end = text.find("\nend\n", start);
    // "\nend\n" is 5 characters long, so the block includes its closing newline. A missing start
    // or end gives an empty string, which the edits test for.
    return start == std::string::npos || end == std::string::npos
               ? std::string()
               : text.substr(start, end + 5 - start);
  };
  const struct {
    const char* file;
    std::function<bool(std::string&)> edit;  // false: the edit found nothing to change
    const char* message;
  } cases[] = {
      {"band.txt",
       [](std::string& text) {  // the falling band with its grey line below the white one
         const std::size_t at = text.find("\n19 ");
         if (at == std::string::npos) return false;
         // at is the newline before the row, so the row starts at at + 1 and the length stops
         // short of the next newline, which stays. With newlines at 100 and 130, 29 characters
         // from 101 are replaced.
         text.replace(at + 1, text.find('\n', at + 1) - at - 1, "19 11 12U 14U -");
         return true;
       },
       "frame 19: the white line must lead"},
      {"scroll_text.txt",
       [](std::string& text) {  // line 1 loses a leading space, gains a trailing one
         const std::size_t bar = text.find("\n|");
         if (bar == std::string::npos) return false;
         // bar + 2 skips the newline and the opening bar. One space leaves at the front and one
         // enters before the closing bar, so the line keeps its length and the rule about leading
         // spaces is the one broken.
         text.erase(bar + 2, 1);
         text.insert(text.find('|', bar + 2), " ");
         return true;
       },
       "scroll line 1 must begin with exactly eleven spaces"},
      {"scroll_text.txt",
       [](std::string& text) {  // line 2's first character has no glyph
         const std::size_t at = text.find("\n|f our group");
         if (at == std::string::npos) return false;
         text[at + 2] = '!';
         return true;
       },
       "scroll line 2 character 1: '!' has no big-font glyph"},
      {"scroll_text.txt",
       [](std::string& text) {  // line 2's last character one the message never uses
         const std::size_t at = text.find("viewer|\n");
         if (at == std::string::npos) return false;
         // Offset 5 in "viewer" is its final r, the last character before the closing bar.
         text[at + 5] = 'x';
         return true;
       },
       "scroll line 2 character 72: the message never uses 'x'"},
      {"scroll_text.txt",
       [](std::string& text) {  // line 8 ends with six spaces
         const std::size_t at = text.find("september ...     |");
         if (at == std::string::npos) return false;
         // Both strings are 19 characters: a dot becomes a space, so the line's width stays right
         // while its trailing spaces go from five to six.
         text.replace(at, std::string("september ...     |").size(), "september ..      |");
         return true;
       },
       "scroll line 8 must end with exactly five spaces"},
      {"scroll_text.txt",
       [](std::string& text) {  // a ninth line
         // The added line has the right width, so its number is what is wrong. It relies on the
         // file ending in a newline.
         text += "|" + std::string(72, ' ') + "|\n";
         return true;
       },
       "more than 8 message lines"},
      {"scroll_text.txt",
       [](std::string& text) {  // seven lines
         const std::size_t at = text.find("\n| - turn it up");
         if (at == std::string::npos) return false;
         // Erases the newline before the line but keeps the one after it, so the neighbours stay
         // on separate lines.
         text.erase(at, text.find('\n', at + 1) - at);
         return true;
       },
       "the message has 7 lines, must have exactly 8"},
      {"menu_items.txt",
       [](std::string& text) {
         text = "device 8 \"No Sound\"\n";
         return true;
       },
       "item text is 8 characters, must be exactly 31"},
      {"logo.art",
       [&](std::string& text) {  // stage 2 drawn all black: stage 1 lights more than it
         const std::string stage2 = block(text, "LogoStage2Image");
         const std::size_t attrs = stage2.find("\nattrs\n");
         if (stage2.empty() || attrs == std::string::npos) return false;
         std::string dark = stage2;
         // attrs + 7 is the first letter after "\nattrs\n". The bound spares the closing "end\n":
         // in a block of 100 characters k stops at 95, the newline before "end", which is skipped
         // as the row breaks are.
         for (std::size_t k = attrs + 7; k + 4 < dark.size(); ++k)
           if (dark[k] != '\n') dark[k] = 'K';
         text.replace(text.find(stage2), stage2.size(), dark);
         return true;
       },
       "lit here but LogoStage2Image"},
      {"logo.art",
       [&](std::string& text) {  // frame 1 drawn as stage 1: strokes only
         std::string stage1 = block(text, "LogoStage1Image"), frame1 = block(text, "LogoFrame1");
         if (stage1.empty() || frame1.empty()) return false;
         // Only the heading changes, so the stage's drawing is compiled under the frame's name in
         // the frame's place.
         stage1.replace(0, std::string("image LogoStage1Image").size(), "image LogoFrame1");
         text.replace(text.find(frame1), frame1.size(), stage1);
         return true;
       },
       "LogoFrame1: letter 3 must fill rows 12-21, columns 51-64"},
      {"device_menu.art",
       [](std::string& text) {  // the heading's colon in dark grey
         const std::size_t attrs = text.find("\nattrs\n");
         if (attrs == std::string::npos) return false;
         std::size_t line = attrs + 7;
         // Three newlines on from the first attribute row is the fourth; offset 51 in it is then
         // column 52, as the message says.
         for (int row = 1; row < 4; ++row) line = text.find('\n', line) + 1;
         text[line + 51] = 'D';
         return true;
       },
       "DeviceMenuImage row 4 column 52: ':' of \"Select your device/speed:\" must be in "
       "attribute 0x0F"},
      {"viewer_frame.art",
       [](std::string& text) {  // the title box's right-hand corner one column too far
         const std::size_t at = text.find("┐  ─── ──");
         if (at == std::string::npos) return false;
         // Positions and sizes are in bytes, and a box-drawing character takes three in UTF-8. The
         // old piece is 5 bytes and the new one 7, yet both are three cells, so the row's width
         // holds.
         text.replace(at, std::string("┐  ").size(), "─┐ ");
         return true;
       },
       "ViewerFrameImage row 1 column 60: the title box's top right corner belongs here"},
      {"viewer_frame.art",
       [](std::string& text) {  // the right-hand dot pushed out of columns 57-59
         const std::size_t at = text.find("  ∙─├");
         if (at == std::string::npos) return false;
         text.replace(at, std::string("  ∙─├").size(), "∙  ─├");
         return true;
       },
       "ViewerFrameImage row 2 column 57: columns 57-59 hold one dash and one dot"},
      {"viewer_frame.art",
       [](std::string& text) {  // a block in the title box's blank run
         const std::size_t at = text.find("─∙     ");
         if (at == std::string::npos) return false;
         text.replace(at, std::string("─∙     ").size(), "─∙    ▄");
         return true;
       },
       "ViewerFrameImage row 2 column 27: columns 24-56 of this row are blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new copy for each case, so edits to the same file do not add up.
    const ScratchArt art;
    std::ifstream in(art.dir / c.file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stops the test if the real source no longer contains the text an edit looks for; without
    // this the unchanged file would be built. When an edit's search text goes stale, update it
    // here along with the art.
    ASSERT_TRUE(c.edit(text));
    art.Write(c.file, text);
    const Result r = art.Build();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

namespace {

// One picture's source: its rows of characters, all blank, and of attributes
// in `fill`, from row `at`; `cell` then changes one cell's attribute letter.
struct Rows {
  // One entry per row, giving its number of cells. The cases fill this struct by position, so the
  // order of the fields matters.
  std::vector<int> widths;
  char fill = 'K';
};

// Characters and attributes get the same widths, so the two sections agree unless `attrs` changes
// a length. The callback runs after the fill and before the letters are written, and counts rows
// and columns from 0. Pictures start in column 1.
std::string Image(const std::string& name, int at, const Rows& rows,
                  const std::function<void(std::vector<std::string>&)>& attrs = nullptr) {
  std::string text = "image " + name + "\nat " + std::to_string(at) + " 1\nchars\n";
  std::vector<std::string> letters;
  for (const int width : rows.widths) {
    text += std::string(width, ' ') + "\n";
    letters.push_back(std::string(width, rows.fill));
  }
  if (attrs) attrs(letters);
  text += "attrs\n";
  for (const std::string& line : letters) text += line + "\n";
  return text + "end\n";
}

// The logo's rows 12-21 as the program draws them: 63, eight of 64, 63.
std::vector<int> LogoWidths() {
  std::vector<int> widths(10, 64);
  // Entry 0 is row 12 and entry 9 is row 21, the two shorter rows.
  widths.front() = widths.back() = 63;
  return widths;
}

// The file name is the same for each call in a process, so calls must not overlap; the file is
// removed before the result is returned.
Result CheckText(const std::string& text) {
  const fs::path file =
      fs::temp_directory_path() / ("artc_edge_" + std::to_string(getpid()) + ".art");
  std::ofstream(file, std::ios::trunc) << text;
  Result r = RunArtc("--check '" + file.string() + "'");
  fs::remove(file);
  return r;
}

}  // namespace

// Each rule at its edge: the last column or row a picture may write and one
// past it, the attributes it may use and the nearest it may not, the first
// and last logo frame and one past each.
TEST(Artc, EachRuleHoldsExactlyAtItsEdge) {
  // widths is a copy, so each case bends a list of its own. In a picture placed at row 12, index 8
  // is row 20.
  const auto withRow = [](std::vector<int> widths, std::size_t index, int width) {
    widths[index] = width;
    return widths;
  };
  const auto setCell = [](std::size_t row, std::size_t column, char letter) {
    // Captured by value because row, column and letter are gone by the time Image calls the
    // returned function. setCell(3, 20, 'G') on a picture at row 12 changes row 15, column 21.
    return [=](std::vector<std::string>& attrs) { attrs[row][column] = letter; };
  };
  // Some accepted edges show through a later complaint. Frame 5 with one cell at row 11 passes
  // that row and fails at row 12, where nothing is written; with two cells it fails at row 11.
  // Frame 30 is recognised and faulted for its rows, while 31 is not a picture at all.
  const struct {
    const char* what;
    std::string text;
    const char* message;  // empty: passes
  } cases[] = {
      {"the logo's rows at their lengths", Image("LogoStage1Image", 12, {LogoWidths()}), ""},
      {"logo row 12 one longer", Image("LogoStage1Image", 12, {withRow(LogoWidths(), 0, 64)}),
       "LogoStage1Image row 12 column 64: the row must write columns 1-63, it writes 1-64"},
      {"logo row 13 one longer", Image("LogoStage1Image", 12, {withRow(LogoWidths(), 1, 65)}),
       "LogoStage1Image row 13 column 65: the row must write columns 1-64, it writes 1-65"},
      {"logo row 20 one shorter", Image("LogoStage1Image", 12, {withRow(LogoWidths(), 8, 63)}),
       "LogoStage1Image row 20 column 64: the row must write columns 1-64, it writes 1-63"},
      {"logo row 21 one longer", Image("LogoStage1Image", 12, {withRow(LogoWidths(), 9, 64)}),
       "LogoStage1Image row 21 column 64: the row must write columns 1-63, it writes 1-64"},
      {"logo row 22 written", Image("LogoStage1Image", 12, {[] {
                                      std::vector<int> w = LogoWidths();
                                      // An eleventh entry lands on row 22, below the logo's last
                                      // row.
                                      w.push_back(1);
                                      return w;
                                    }()}),
       "LogoStage1Image row 22 column 1: this row must not be written"},
      {"logo row 11 written", Image("LogoStage1Image", 11, {[] {
                                      std::vector<int> w = LogoWidths();
                                      // The extra row goes in front and the picture starts at 11,
                                      // so the logo's own rows stay on 12-21 and row 11 is the one
                                      // fault.
                                      w.insert(w.begin(), 1);
                                      return w;
                                    }()}),
       "LogoStage1Image row 11 column 1: this row must not be written"},
      {"a logo row above row 11", Image("LogoStage1Image", 10, {{1}}),
       "LogoStage1Image row 10: above row 11, where the picture is drawn"},
      {"stage 1 in dark grey", Image("LogoStage1Image", 12, {LogoWidths(), 'D'}), ""},
      {"stage 1 in light grey", Image("LogoStage1Image", 12, {LogoWidths()}, setCell(3, 20, 'G')),
       "LogoStage1Image row 15 column 21: attribute 0x07 (G) is not one this picture uses (K D)"},
      {"stage 2 in its colours",
       Image("LogoStage2Image", 12, {LogoWidths()},
             [](std::vector<std::string>& attrs) { attrs[0].replace(16, 5, "KGDgd"); }),
       ""},
      {"stage 2 in white", Image("LogoStage2Image", 12, {LogoWidths()}, setCell(0, 16, 'W')),
       "attribute 0x0F (W) is not one this picture uses (K G D g d)"},
      {"stage 2 in black on light grey",
       Image("LogoStage2Image", 12, {LogoWidths()}, setCell(0, 16, 'k')),
       "attribute 0x70 (k) is not one this picture uses"},
      {"a glyph in grey on light grey", Image("glyph o", 1, {{7, 7, 7, 7, 7}}, setCell(2, 3, 'g')),
       "glyph o row 3 column 4: attribute 0x77 (g) is not one this picture uses (K G D W d w)"},
      {"a glyph row one past column 7", Image("glyph o", 1, {{7, 8, 7, 7, 7}}),
       "glyph o row 2 column 8: the row must write columns 1 to at most 7, it writes 1-8"},
      {"a glyph's row 6", Image("glyph o", 1, {{7, 7, 7, 7, 7, 1}}),
       "glyph o row 6 column 1: this row must not be written"},
      {"the apostrophe one past column 5", Image("glyph apostrophe", 1, {{5, 6}}),
       "glyph apostrophe row 2 column 6: the row must write columns 1-5, it writes 1-6"},
      {"frame 1's black cell at row 11", Image("LogoFrames[1]", 11, {{1}}),
       "LogoFrames[1] row 11 column 1: this row must not be written"},
      {"frame 5's black cell at row 11, one past it", Image("LogoFrames[5]", 11, {{2}}),
       "LogoFrames[5] row 11 column 2: the row must write columns 1-1, it writes 1-2"},
      {"frame 5's black cell at row 11", Image("LogoFrames[5]", 11, {{1}}),
       "LogoFrames[5] row 12 column 1: the row must write columns 1-63, it writes nothing"},
      {"frame 30 is a frame", Image("LogoFrames[30]", 12, {{1}}),
       "LogoFrames[30] row 11 column 1: the row must write columns 1-80, it writes nothing"},
      {"frame 31 is none", Image("LogoFrames[31]", 12, {{1}}),
       "no picture is called 'LogoFrames[31]'"},
      {"frame 0 is none", Image("LogoFrames[0]", 12, {{1}}),
       "no picture is called 'LogoFrames[0]'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = CheckText(c.text);
    if (*c.message == '\0') {
      EXPECT_EQ(r.status, 0) << r.output;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
  }
}
