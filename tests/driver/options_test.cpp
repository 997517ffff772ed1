// The command line: which argument vectors run, which end at once, with what
// status and what line; the help made from one table, and what it and
// --version say.
#include "driver/options.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hosts/key_script.h"
#include "tests/support/help_sections.h"
#include "tests/support/scratch_folder.h"

namespace {

// Fixture for the tests that read a command line. Each test gets its own scratch folder holding a
// plain file and a folder of mode 0, so that the refusals depend on real entries in the file
// system and not on what the machine happens to have.
class OptionsTest : public ::testing::Test {
 protected:
  // Prepares the two entries the pack argument is tried on: plain.txt, which is a file and not a
  // folder, and locked, whose mode 0 keeps out every user but root.
  void SetUp() override {
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(dir_ + "/plain.txt") << "not a folder\n";
    std::filesystem::create_directory(dir_ + "/locked");
    ::chmod((dir_ + "/locked").c_str(), 0);
  }
  // gtest calls this before it destroys the fixture, so the mode is back before scratch_ goes
  // away.
  void TearDown() override {
    ::chmod((dir_ + "/locked").c_str(), 0700);  // for the scratch folder's removal
  }

  // Builds an argument vector as main would get it, with the program's name in front, and reads
  // it. It is static and touches no fixture state, so the forked child in ReadUnprivileged can use
  // it too. The words come by value because argv needs writable characters.
  static driver::CommandLine Read(std::vector<std::string> words) {
    words.insert(words.begin(), "oxlview");
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These pointers lead into the strings' own buffers, so words must not grow or change between
    // here and the call.
    for (std::string& word : words) argv.push_back(word.data());
    // argv ends with a null pointer as in main; the count passed on is that of words and leaves it
    // out.
    argv.push_back(nullptr);
    return driver::ReadCommandLine(static_cast<int>(words.size()), argv.data());
  }
  static std::optional<driver::CommandLine> ReadUnprivileged(const std::vector<std::string>& words,
                                                             std::string& why);

  // Must stay declared before dir_, which is initialised from it: members are built in the order
  // of declaration.
  const test_support::ScratchFolder scratch_{"options"};
  const std::string dir_ = scratch_.path().string();
};

// One command line and what reading it must give. With run false, status 0 is a request for help
// or version and status 2 a refusal with its line in error.
struct Case {
  std::vector<std::string> args;  // "@" stands for the test's folder
  bool run;
  int status;
  std::string error;  // the one line on stderr ("@" as above), or "" for none
  std::string folder;
};

// Puts the test's folder in place of each '@': "@/missing" with dir "/tmp/a" gives
// "/tmp/a/missing". The search starts again from the front after each replacement, so dir itself
// must hold no '@'.
std::string Expand(std::string text, const std::string& dir) {
  for (std::size_t at = 0; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
  return text;
}

// Runs each row through Read and compares the whole outcome. The rows also fix the order of the
// checks: a missing folder followed by --help still ends with status 0, so the pack is looked at
// only after the options, and options are recognised after the pack's name as well as before it.
// Control bytes in an argument must come back escaped in the error line.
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
      {{"--record", "x.mkv", "--codec", ""},
       false,
       2,
       "oxlview: --codec needs a name (ffv1, vp9, h264 or apng) (see oxlview --help)",
       ""},
      {{"--record", "x.mkv", "--keys", ""},
       false,
       2,
       "oxlview: --keys needs a file name (- for standard input) (see oxlview --help)",
       ""},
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
      {{"--graphics", "sixels"},
       false,
       2,
       "oxlview: --graphics takes sixel, kitty or none, not 'sixels' (see oxlview --help)",
       ""},
      {{"--graphics", "kitty", "--window"},
       false,
       2,
       "oxlview: --colours, --no-rep, --graphics and --terminal-info are for the terminal: not "
       "with --window (see oxlview --help)",
       ""},
      {{"--record", "x.mkv", "--graphics", "none"},
       false,
       2,
       "oxlview: --colours, --no-rep, --graphics and --terminal-info are for the terminal: not "
       "with --record (see oxlview --help)",
       ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    // The arguments and the expected texts go through the same expansion, so a message that quotes
    // the path can be compared in full.
    for (const std::string& a : c.args) args.push_back(Expand(a, dir_));
    const driver::CommandLine line = Read(args);
    std::string shown;
    for (const std::string& a : args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(line.run, c.run);
    EXPECT_EQ(line.exitStatus, c.status);
    EXPECT_EQ(line.error, Expand(c.error, dir_));
    // The line comes without its line break.
    EXPECT_EQ(line.error.find('\n'), std::string::npos);
    EXPECT_EQ(line.options.packPath, Expand(c.folder, dir_));
    // A run and a refusal leave nothing for stdout. Help and version do have text there, which
    // HelpAndVersionGoToStdout compares.
    if (c.run || c.status != 0) {
      EXPECT_EQ(line.out, "");
    }
  }
}

// The device arrives as its position in the list that the unknown-device message prints: none is 0
// and sound-source is 5, whatever the case of the letters. An option not given shows as -1 for the
// device and 0 for the rate, so "none" stays distinct from no choice.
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

// The command line read as an unprivileged user: root enters any folder, so
// as root (as CI runs) it is read in a child that gives up root for nobody
// (65534) first and sends back what it got. Empty, with `why` said, where the
// child cannot give root up.
std::optional<driver::CommandLine> OptionsTest::ReadUnprivileged(
    const std::vector<std::string>& words, std::string& why) {
  // The effective user decides what may be entered, so any user but root can read the line right
  // here.
  if (::geteuid() != 0) {
    return Read(words);
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Giving up root cannot be undone in the same process, and the later tests need it as it was;
  // hence a child.
  const pid_t child = ::fork();
  if (child < 0) {
    why = std::string("fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(fds[0]);
    constexpr uid_t kNobody = 65534;
    std::string reply;
    // The order matters: once setuid has succeeded, the process may no longer change its groups,
    // so the groups and the group id go first. Any group kept from root could still open a folder
    // to the child.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      // The mark '!' cannot be mistaken for a result, which starts with the digit of run.
      reply = std::string("!") + std::strerror(errno);
    } else {
      const driver::CommandLine line = Read(words);
      // Run, status, then the error to the end, as in "0 2 oxlview: ...". The error goes last
      // because it contains spaces itself.
      reply = std::to_string(line.run) + " " + std::to_string(line.exitStatus) + " " + line.error;
    }
    // The child leaves by _exit, which runs no destructors or exit handlers: the scratch folder
    // and gtest's report belong to the parent. A short write turns into exit status 1.
    const ssize_t written = ::write(fds[1], reply.data(), reply.size());
    ::_exit(written == static_cast<ssize_t>(reply.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string reply;
  char buffer[512];
  // Reads until end of file, which comes only when no write end is open any more; that is why the
  // parent has closed its own copy first. The pipe is emptied before the wait, so the child cannot
  // block on a full one.
  for (ssize_t n = 0; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that died or sent nothing is a failure of the test itself, unlike a refusal to change
  // user, which only leads to a skip.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.empty()) {
    ADD_FAILURE() << "the unprivileged child failed (status " << status << ")";
    why = "the child failed";
    return std::nullopt;
  }
  if (reply[0] == '!') {
    why = "root cannot become nobody here: " + reply.substr(1);
    return std::nullopt;
  }
  // Only run, exitStatus and error cross the pipe; the other fields keep their defaults, so
  // callers of ReadUnprivileged must not judge by them.
  driver::CommandLine line;
  std::istringstream in(reply);
  in >> line.run >> line.exitStatus;
  in.get();  // the space before the error
  std::getline(in, line.error);
  return line;
}

TEST_F(OptionsTest, FolderThatCannotBeEnteredIsRefused) {
  // The test's folder open to all, so that only `locked` keeps nobody out.
  ::chmod(dir_.c_str(), 0755);
  std::string why;
  const std::optional<driver::CommandLine> line = ReadUnprivileged({dir_ + "/locked"}, why);
  // Where nobody cannot be had, for instance in a restricted container, the case cannot be shown,
  // so it is skipped with the reason.
  if (!line) GTEST_SKIP() << why;
  EXPECT_FALSE(line->run);
  EXPECT_EQ(line->exitStatus, 2);
  EXPECT_EQ(line->error, "oxlview: " + dir_ + "/locked: Permission denied");
}

TEST_F(OptionsTest, HelpAndVersionGoToStdout) {
  EXPECT_EQ(Read({"--help"}).out, driver::HelpText());
  EXPECT_EQ(Read({"-V"}).out, driver::VersionText());
  // rfind with position 0 looks at the start only, so this tests for a prefix.
  EXPECT_EQ(driver::VersionText().rfind("oxlview ", 0), 0u);
}

// Checks the help against the option table itself, so an option added there is covered without a
// change here, and then against a fixed list of phrases.
TEST(HelpText, NamesEveryOptionKeyFileAndStatusWithinEightyColumns) {
  const std::string help = driver::HelpText();
  for (const driver::OptionHelp& option : driver::OptionHelps()) {
    EXPECT_NE(help.find(option.names), std::string::npos) << option.names;
  }
  for (const char* needed :
       {"Usage: oxlview [OPTION]... [DIR | ARCHIVE]", "QW-TRANS.MOD", "OXL1.DAT", "OXL-0893.NFO",
        "OXL-0893.TX2", "OXL-0893.TX1", "Esc moves the bar to Exit", "Page Up/Page Down",
        "Left/Right", "Ctrl+C", "-h, --help", "-V, --version", driver::InstalledPackFolder()}) {
    EXPECT_NE(help.find(needed), std::string::npos) << needed;
  }
  std::size_t start = 0;
  // Here end - start is the line's length without its line break, counted in bytes; at most 79
  // leaves the last of 80 columns free.
  for (std::size_t end = 0; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
}

// The text with every run of spaces and line breaks as one space, so that
// a phrase is found wherever the help wrapped it.
std::string Flat(const std::string& text) {
  std::string flat;
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      // A space is added only after a character that is not one, so leading blanks vanish and
      // "codec \n   or key" becomes "codec or key".
      if (!flat.empty() && flat.back() != ' ') flat += ' ';
    } else {
      flat += c;
    }
  }
  return flat;
}

// Compares with the rows of the "Exit status" section, not the whole text, where a "1" or "2"
// would turn up by chance. A row must match in full, so "3, 5, 100, 103" has to stay one row.
// Without that section the list stays empty and each status is reported.
TEST(HelpText, NamesEveryExitStatusTheProgramEndsWith) {
  const std::string help = driver::HelpText();
  std::vector<std::string> statuses;
  for (const auto& [title, rows] : test_support::PrintedHelpSections(help)) {
    if (title == "Exit status") statuses = rows;
  }
  // Those of the run, the command line, the text files' run-time errors,
  // the hosts' refusals and failures, Ctrl+Break and the end signals.
  for (const char* status : {"0", "1", "2", "3, 5, 100, 103", "203", "70", "255", "128+N"}) {
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), status), statuses.end()) << status;
  }
  // Status 1 is also the window's and the recording's failure, 2 also the
  // recording's bad settings.
  const std::string flat = Flat(help);
  EXPECT_NE(flat.find("no display for the window, or the recording failed"), std::string::npos);
  EXPECT_NE(flat.find("the recording's file, codec or key script) cannot be followed"),
            std::string::npos);
}

TEST(HelpText, NamesEveryKeyScriptWordThePlayerTakes) {
  const std::string help = driver::HelpText();
  // The steps, as the script reader itself lists them when it meets another.
  std::string steps;
  // "dance" is no step, so the reader throws, and its message lists the steps it knows in
  // brackets. Taking them from there ties the help to the reader.
  try {
    hosts::ParseKeyScript("dance\n", "test");
  } catch (const hosts::ScriptError& e) {
    steps = e.what();
  }
  const std::size_t open = steps.find('('), close = steps.find(')');
  ASSERT_NE(open, std::string::npos) << steps;
  std::istringstream words(steps.substr(open + 1, close - open - 1));
  int named = 0;
  // Splits a list such as "a, b or c" into a, b and c: the comma is cut from a word's end and the
  // "or" is passed over.
  for (std::string word; words >> word;) {
    if (!word.empty() && word.back() == ',') word.pop_back();
    if (word == "or") continue;
    // The help puts a step in quotes, so the opening quote is part of the search and a chance use
    // of the word in a sentence does not count.
    EXPECT_NE(help.find("'" + word), std::string::npos) << word;
    ++named;
  }
  // Guards the loop above, which would pass without a check if the message had no words in its
  // brackets. A new step in the reader needs a new number here.
  EXPECT_EQ(named, 5) << steps;
  // Every key name the reader takes (and F1-F12 is the whole range), and the
  // times a wait takes.
  for (const char* name :
       {"Enter", "Esc", "Space", "Tab", "Backspace", "Up", "Down", "Left", "Right", "PageUp",
        "PageDown", "Home", "End", "Insert", "Delete", "F1", "F12", "x", "Enter*3"}) {
    EXPECT_NO_THROW(hosts::ParseKeyScript(std::string("key ") + name, "test")) << name;
    // Leaves out the single letter x, the F keys and Enter*3, which the help gives as patterns and
    // not as words of their own; F1-F12 and NAME*N are looked for below.
    if (name[1] != '\0' && name[0] != 'F' && std::string(name).find('*') == std::string::npos) {
      // A word, whether a space or the end of a wrapped line follows it.
      EXPECT_TRUE(help.find(std::string(" ") + name + " ") != std::string::npos ||
                  help.find(std::string(" ") + name + "\n") != std::string::npos)
          << name;
    }
  }
  // The first number past the range, so the F1-F12 in the help is the reader's real limit.
  EXPECT_THROW(hosts::ParseKeyScript("key F13", "test"), hosts::ScriptError);
  EXPECT_NE(help.find("F1-F12"), std::string::npos);
  EXPECT_NE(help.find("NAME*N"), std::string::npos);
  for (const char* time : {"30s", "500ms", "1.5s"}) {
    EXPECT_NO_THROW(hosts::ParseKeyScript(std::string("wait ") + time, "test")) << time;
    EXPECT_NE(help.find(time), std::string::npos) << time;
  }
}

// Runs a command and gives back its standard output without the line breaks at the end. A command
// that cannot be started or ends with a status other than 0 gives "", which the caller takes as
// not available.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (::pclose(pipe) != 0) return "";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(VersionText, NamesTheLibrariesVersionsAndTheLicences) {
  const std::string text = driver::VersionText();
  EXPECT_EQ(text.rfind("oxlview ", 0), 0u);
  // The prefix "oxlview " is eight characters long, so index 8 is the first of the version. The
  // cast is needed because isdigit is undefined for negative values of char.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[8]))) << text;
  // libopenmpt as loaded now.
  const char* openmpt = openmpt_get_string("library_version");
  EXPECT_NE(text.find(std::string("libopenmpt ") + openmpt + " (OpenMPT "), std::string::npos)
      << text;
  // The string belongs to the caller and has to go back through the library's own function, after
  // its last use above.
  openmpt_free_string(openmpt);
  // The compiled-in versions are those of the headers pkg-config finds.
  if (Shell("pkg-config --version").empty()) GTEST_SKIP() << "no pkg-config";
  for (const char* library : {"libavformat", "libavcodec", "libavutil", "libswscale"}) {
    // A build without the recorder has no FFmpeg versions to compare; the check after the loop
    // then wants the line that says so.
    if (!OXL_HAS_RECORDER) break;
    const std::string version = Shell(std::string("pkg-config --modversion ") + library);
    EXPECT_NE(text.find(std::string(library) + " " + version), std::string::npos)
        << library << " " << version << "\n"
        << text;
  }
  if (!OXL_HAS_RECORDER) {
    EXPECT_NE(text.find("the recorder (FFmpeg): not built in"), std::string::npos) << text;
  }
  const std::string sdl = Shell("pkg-config --modversion sdl2");
  EXPECT_NE(text.find("SDL "), std::string::npos) << text;
  // The bracket closes right after the version, so a longer version that merely starts with the
  // same digits does not match; the line break after libsoxr's version does the same below.
  EXPECT_NE(text.find("compiled with " + sdl + ")"), std::string::npos) << sdl << "\n" << text;
  const std::string soxr = Shell("pkg-config --modversion soxr");
  EXPECT_NE(text.find("libsoxr " + soxr + "\n"), std::string::npos) << text;
  for (const char* licence : {"Licence: MIT", "console-data", "GPL 2.0", "8x16 VGA font"}) {
    EXPECT_NE(text.find(licence), std::string::npos) << licence;
  }
  std::size_t start = 0;
  for (std::size_t end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
  }
}

}  // namespace
