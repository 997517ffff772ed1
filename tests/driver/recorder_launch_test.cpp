// oxlview --record starts the recorder in its own place: the first candidate
// that exists runs with the same arguments; none gives one clear line.
#include "driver/recorder_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// Checks how the recorder is found and started, using throwaway files in a scratch folder. A
// successful launch replaces the calling process, so that case runs in a forked child and is
// judged by its exit status and the arguments file it leaves. The failing cases run in the test
// process itself and compare the returned line. The candidate list is checked separately, without
// the folder.
class RecorderLaunchTest : public ::testing::Test {
 protected:
  // A stand-in recorder that writes its arguments down and ends with 7.
  std::string FakeRecorder() {
    const fs::path path = dir_ / "oxlview-record";
    // The shell repeats the format for each argument, so two arguments x and y give "x|y|"; "$@"
    // leaves out the program name. The temporary stream closes at the end of this statement, since
    // a file still open for writing cannot be executed.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << (dir_ / "args").string()
                        << "\"\nexit 7\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  std::string Args() {
    std::ifstream in(dir_ / "args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared before dir_, whose initializer reads it: members are initialized in declaration
  // order.
  const test_support::ScratchFolder scratch_{"launch"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(RecorderLaunchTest, TheFirstRecorderThatExistsRunsInThisProcesssPlace) {
  const std::string fake = FakeRecorder();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* argv[] = {const_cast<char*>("oxlview"), const_cast<char*>("--record"),
                    const_cast<char*>("show.mkv"), const_cast<char*>("a pack"), nullptr};
    driver::LaunchRecorder(argv, {(dir_ / "missing").string(), fake});
    ::_exit(99);  // only when it did not start
  }
  int status = 0;
  // Waiting comes before Args(), so the child has finished writing the file.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  // "a pack" stays one field, which shows that the space did not split the argument.
  EXPECT_EQ(Args(), "--record|show.mkv|a pack|");
}

TEST_F(RecorderLaunchTest, WithoutARecorderOneLineSaysWhyAndWhereItLooked) {
  char* argv[] = {const_cast<char*>("oxlview"), nullptr};
  const std::string missing = (dir_ / "oxlview-record").string();
  const std::string also = (dir_ / "libexec" / "oxlview-record").string();
  // Not executable: a reason of its own beside the missing one.
  const std::string plain = (dir_ / "plain").string();
  // A newly created file has no execute bit, so running it is refused.
  std::ofstream(plain) << "#!/bin/sh\n";
  // Executable but no program: found, and it would not start.
  const std::string broken = (dir_ / "broken").string();
  // With neither a "#!" line nor a binary header, the kernel rejects it; a launch that fell back
  // to a shell would run it instead.
  std::ofstream(broken) << "not a program\n";
  fs::permissions(broken, fs::perms::owner_all);
  // Candidates that fail for the same reason share it after a comma-separated list, and different
  // reasons are split by semicolons. One that is found but will not start is reported alone,
  // without the package hint. No case may list a working program, as it would replace the test
  // process.
  const struct {
    std::vector<std::string> candidates;
    std::string package;
    std::string line;
  } cases[] = {
      {{missing},
       "",
       "oxlview: --record: the recorder is not installed (" + missing +
           ": No such file or directory)"},
      {{missing, also},
       "",
       "oxlview: --record: the recorder is not installed (" + missing + ", " + also +
           ": No such file or directory)"},
      {{missing, also},
       "oxlview-record",
       "oxlview: --record: the recorder is not installed (" + missing + ", " + also +
           ": No such file or directory); it comes in the package oxlview-record"},
      {{missing, plain},
       "",
       "oxlview: --record: the recorder is not installed (" + missing +
           ": No such file or directory; " + plain + ": Permission denied)"},
      {{missing, broken, also},
       "oxlview-record",
       "oxlview: --record: the recorder would not start (" + broken + ": Exec format error)"},
      {{},
       "oxlview-record",
       "oxlview: --record: this oxlview was built without the recorder (OXL_RECORD=OFF)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(driver::LaunchRecorder(argv, c.candidates, c.package), c.line);
  }
}

// Beside the program first, where it is installed last, each place once,
// written plainly (no "..").
TEST(RecorderCandidates, BesideTheProgramFirstInstalledLastAndEachPlaceOnce) {
  const std::vector<std::string> candidates = driver::RecorderCandidates();
  if (!OXL_HAS_RECORDER) {
    EXPECT_TRUE(candidates.empty());
    return;
  }
  ASSERT_GE(candidates.size(), 2U);
  // The link resolves to the running test binary, so its own folder is expected first.
  EXPECT_EQ(candidates.front(),
            (fs::read_symlink("/proc/self/exe").parent_path() / "oxlview-record").string());
#ifdef OXL_RECORDER_PATH
  // Normalizing works on the text alone, so the installed path need not exist.
  EXPECT_EQ(candidates.back(), fs::path(OXL_RECORDER_PATH).lexically_normal().string());
#endif
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    EXPECT_EQ(candidates[i].find("/.."), std::string::npos) << candidates[i];
    // Comparing only with earlier entries covers each pair once: for three, 1-0, 2-0 and 2-1.
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(candidates[i], candidates[j]);
  }
}

}  // namespace
