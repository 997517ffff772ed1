// The sample pack's three text files: DOS form (CR LF, a final byte 26, lines
// of at most 80 characters), and each one opened from the file menu.
#include <fstream>
#include <iterator>

#include "browser/file_menu.h"
#include "browser/viewer.h"
#include "tests/support/screens_fixture.h"

namespace {

using screens_test::ScreenTest;
using PackTest = ScreenTest;

const char* const kPackFiles[] = {"OXL-0893.NFO", "OXL-0893.TX2", "OXL-0893.TX1"};

std::string PackPath(const char* name) {
  return std::string(OXL_SOURCE_DIR) + "/pack/" + name;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's lines as a DOS text reader splits them, or a failure message.
testing::AssertionResult SplitDosLines(const std::string& bytes, std::vector<std::string>& lines) {
  if (bytes.empty() || bytes.back() != '\x1a')
    return testing::AssertionFailure() << "no final byte 26";
  const std::string body = bytes.substr(0, bytes.size() - 1);
  if (body.find('\x1a') != std::string::npos)
    return testing::AssertionFailure() << "a byte 26 before the end";
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t end = body.find("\r\n", start);
    if (end == std::string::npos) return testing::AssertionFailure() << "no CR LF at the end";
    lines.push_back(body.substr(start, end - start));
    start = end + 2;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find_first_of("\r\n\t\x07\x08") != std::string::npos)
      return testing::AssertionFailure() << "line " << i + 1 << " holds a control byte";
    if (lines[i].size() > 80)
      return testing::AssertionFailure() << "line " << i + 1 << " is " << lines[i].size();
  }
  return testing::AssertionSuccess();
}

}  // namespace

TEST(PackFiles, AreDosTextThatTheViewerShowsWhole) {
  std::size_t longestFile = 0;
  int eightyColumnLines = 0;
  for (const char* name : kPackFiles) {
    SCOPED_TRACE(name);
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitDosLines(ReadBytes(PackPath(name)), lines));
    EXPECT_GE(lines.size(), 40u);
    longestFile = std::max(longestFile, lines.size());
    for (const std::string& line : lines) eightyColumnLines += line.size() == 80;
  }
  EXPECT_GT(longestFile, 100u);  // so the viewer's limit of 100 lines shows
  EXPECT_GT(eightyColumnLines, 0);
}

TEST_F(PackTest, EachFileOpensFromItsMenuItem) {
  screens_test::TempDir dir;
  for (const char* name : kPackFiles) dir.Write(name, ReadBytes(PackPath(name)));
  for (int item = 0; item < 3; ++item) {
    SCOPED_TRACE(kPackFiles[item]);
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitDosLines(ReadBytes(PackPath(kPackFiles[item])), lines));
    for (int i = 0; i < item; ++i) TypeDown();
    host.TypeChar(13);
    host.TypeChar(27);
    browser::BrowseStep();
    EXPECT_EQ(RowText(2, 35, 46), kPackFiles[item]);
    EXPECT_EQ(browser::viewer.lineCount, std::min<std::size_t>(lines.size(), 100));
    // The first line's bytes, as the window shows them.
    EXPECT_EQ(RowText(4, 1, static_cast<int>(lines[0].size())), lines[0]);
  }
}
