// The command line: which argument vectors run, which end at once, with what
// status and what line; the help and the man page made from one table.
#include "driver/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/oxl-options-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ + "/plain.txt") << "not a folder\n";
    std::filesystem::create_directory(dir_ + "/locked");
    ::chmod((dir_ + "/locked").c_str(), 0);
  }
  void TearDown() override {
    ::chmod((dir_ + "/locked").c_str(), 0700);
    std::filesystem::remove_all(dir_);
  }

  static driver::CommandLine Read(std::vector<std::string> words) {
    words.insert(words.begin(), "oxlview");
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return driver::ReadCommandLine(static_cast<int>(words.size()), argv.data());
  }

  std::string dir_;
};

struct Case {
  std::vector<std::string> args;  // "@" stands for the test's folder
  bool run;
  int status;
  std::string error;  // the one line on stderr ("@" as above), or "" for none
  std::string folder;
};

std::string Expand(std::string text, const std::string& dir) {
  for (std::size_t at = 0; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
  return text;
}

TEST_F(OptionsTest, ArgumentVectorsAndTheirOutcomes) {
  const std::vector<Case> cases = {
      {{}, true, 0, "", ""},
      {{"@"}, true, 0, "", "@"},
      {{"--", "@"}, true, 0, "", "@"},
      {{"@/missing"}, false, 2, "oxlview: @/missing: No such file or directory", ""},
      // A file is taken for an archive; whether it is one, opening it tells.
      {{"@/plain.txt"}, true, 0, "", "@/plain.txt"},
      {{"/dev/null"}, false, 2, "oxlview: /dev/null: not a folder or an archive", ""},
      {{"@/\x1b]0;x\a"}, false, 2, "oxlview: @/\\x1b]0;x\\x07: No such file or directory", ""},
      {{""}, false, 2, "oxlview: : No such file or directory", ""},
      {{"@", "@"}, false, 2, "oxlview: one pack at most (see oxlview --help)", ""},
      {{"--bogus"}, false, 2, "oxlview: unknown option '--bogus' (see oxlview --help)", ""},
      {{"-q"}, false, 2, "oxlview: unknown option '-q' (see oxlview --help)", ""},
      {{"@", "--bogus"}, false, 2, "oxlview: unknown option '--bogus' (see oxlview --help)", ""},
      {{"--help"}, false, 0, "", ""},
      {{"-h"}, false, 0, "", ""},
      {{"--he"}, false, 0, "", ""},  // getopt_long takes an unambiguous prefix
      {{"--version"}, false, 0, "", ""},
      {{"-V"}, false, 0, "", ""},
      {{"--help", "--bogus"}, false, 0, "", ""},  // the first that ends the run wins
      {{"@/missing", "--help"}, false, 0, "", ""},
      // The recording's options.
      {{"--record", ""}, false, 2, "oxlview: --record needs a file name (see oxlview --help)", ""},
      {{"--record", "x.mkv", "--device", "SB-Pro", "--rate", "22000", "@"}, true, 0, "", "@"},
      {{"--print-keys", "--device", "none"}, true, 0, "", ""},
      {{"--record", "x.mkv", "--device", "gus"},
       false,
       2,
       "oxlview: unknown device 'gus' (none, pc-squeaker, lpt-dac, sound-blaster, sb-pro, "
       "sound-source) (see oxlview --help)",
       ""},
      {{"--record", "x.mkv", "--device", "\x1b[2J"},
       false,
       2,
       "oxlview: unknown device '\\x1b[2J' (none, pc-squeaker, lpt-dac, sound-blaster, sb-pro, "
       "sound-source) (see oxlview --help)",
       ""},
      {{"--record", "x.mkv", "--rate", "22050"},
       false,
       2,
       "oxlview: --rate takes 5000 to 44000 Hz in steps of 1000, not '22050' (see oxlview --help)",
       ""},
      {{"--record", "x.mkv", "--rate", "4000"},
       false,
       2,
       "oxlview: --rate takes 5000 to 44000 Hz in steps of 1000, not '4000' (see oxlview --help)",
       ""},
      {{"--record", "x.mkv", "--rate", "45000"},
       false,
       2,
       "oxlview: --rate takes 5000 to 44000 Hz in steps of 1000, not '45000' (see oxlview --help)",
       ""},
      {{"--record", "x.mkv", "--rate", "22k"},
       false,
       2,
       "oxlview: --rate takes 5000 to 44000 Hz in steps of 1000, not '22k' (see oxlview --help)",
       ""},
      {{"--device", "none"},
       false,
       2,
       "oxlview: --device and --rate go with --record or --print-keys (see oxlview --help)",
       ""},
      {{"--record", "x.mkv", "--keys", "k", "--rate", "20000"},
       false,
       2,
       "oxlview: --device and --rate choose for the default show: not with --keys (the script "
       "chooses at the device menu) (see oxlview --help)",
       ""},
      {{"--print-keys", "--record", "x.mkv"},
       false,
       2,
       "oxlview: --print-keys prints the default show and ends: not with --record or --keys (see "
       "oxlview --help)",
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Expand(a, dir_));
    const driver::CommandLine line = Read(args);
    std::string shown;
    for (const std::string& a : args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(line.run, c.run);
    EXPECT_EQ(line.exitStatus, c.status);
    EXPECT_EQ(line.error, Expand(c.error, dir_));
    EXPECT_EQ(line.error.find('\n'), std::string::npos);
    EXPECT_EQ(line.options.packPath, Expand(c.folder, dir_));
    if (c.run || c.status != 0) {
      EXPECT_EQ(line.out, "");
    }
  }
}

TEST_F(OptionsTest, TheDefaultShowsDeviceAndRate) {
  struct Case {
    std::vector<std::string> args;
    int item, rate;
    bool printKeys;
  } cases[] = {
      {{"--record", "x.mkv"}, -1, 0, false},
      {{"--record", "x.mkv", "--device", "none"}, 0, 0, false},
      {{"--record", "x.mkv", "--device", "Sound-Source", "--rate", "5000"}, 5, 5000, false},
      {{"--print-keys", "--rate", "44000"}, -1, 44000, true},
  };
  for (const Case& c : cases) {
    const driver::CommandLine line = Read(c.args);
    ASSERT_TRUE(line.run) << line.error;
    EXPECT_EQ(line.options.deviceItem, c.item) << c.args.back();
    EXPECT_EQ(line.options.mixingRate, c.rate) << c.args.back();
    EXPECT_EQ(line.options.printKeys, c.printKeys) << c.args.back();
  }
}

TEST_F(OptionsTest, FolderThatCannotBeEnteredIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may enter any folder";
  const driver::CommandLine line = Read({dir_ + "/locked"});
  EXPECT_FALSE(line.run);
  EXPECT_EQ(line.exitStatus, 2);
  EXPECT_EQ(line.error, "oxlview: " + dir_ + "/locked: Permission denied");
}

TEST_F(OptionsTest, HelpAndVersionGoToStdout) {
  EXPECT_EQ(Read({"--help"}).out, driver::HelpText());
  EXPECT_EQ(Read({"-V"}).out, driver::VersionText());
  EXPECT_EQ(driver::VersionText().rfind("oxlview ", 0), 0u);
}

TEST(HelpText, NamesEveryOptionKeyFileAndStatusWithinEightyColumns) {
  const std::string help = driver::HelpText();
  for (const driver::OptionHelp& option : driver::OptionHelps()) {
    EXPECT_NE(help.find(option.names), std::string::npos) << option.names;
  }
  for (const char* needed :
       {"Usage: oxlview [OPTION]... [DIR | ARCHIVE]", "QW-TRANS.MOD", "OXL1.DAT", "OXL-0893.NFO",
        "OXL-0893.TX2", "OXL-0893.TX1", "Esc moves the bar to Exit", "Page Up/Page Down",
        "Left/Right", "Ctrl+C", "255", "203", driver::InstalledPackFolder()}) {
    EXPECT_NE(help.find(needed), std::string::npos) << needed;
  }
  std::size_t start = 0;
  for (std::size_t end = 0; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
}

TEST(ManPage, IsRoffWithTheHelpsContent) {
  const std::string page = driver::ManPage();
  EXPECT_EQ(page.rfind(".TH OXLVIEW 1 ", 0), 0u);
  for (const char* section :
       {".SH NAME", ".SH SYNOPSIS", ".SH OPTIONS", ".SH KEYS", ".SH EXIT STATUS", ".SH FILES"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
  // Every option, its dashes escaped as roff wants them.
  EXPECT_NE(page.find("\\-h, \\-\\-help"), std::string::npos);
  EXPECT_NE(page.find("\\-V, \\-\\-version"), std::string::npos);
  EXPECT_NE(page.find("OXL\\-0893.TX1"), std::string::npos);
  // No text line starts with a dot or quote that roff would read as a request.
  std::size_t start = 0;
  for (std::size_t end = 0; (end = page.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string row = page.substr(start, end - start);
    if (row.empty() || (row[0] != '.' && row[0] != '\'')) continue;
    EXPECT_TRUE(row.rfind(".TH", 0) == 0 || row.rfind(".SH", 0) == 0 || row.rfind(".TP", 0) == 0 ||
                row.rfind(".PP", 0) == 0 || row.rfind(".B", 0) == 0 || row.rfind(".I ", 0) == 0)
        << row;
  }
}

}  // namespace
