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

#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class RecorderLaunchTest : public ::testing::Test {
 protected:
  // A stand-in recorder that writes its arguments down and ends with 7.
  std::string FakeRecorder() {
    const fs::path path = dir_ / "oxlview-record";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << (dir_ / "args").string()
                        << "\"\nexit 7\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  std::string Args() {
    std::ifstream in(dir_ / "args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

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
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(Args(), "--record|show.mkv|a pack|");
}

TEST_F(RecorderLaunchTest, WithoutARecorderOneLineSaysWhy) {
  char* argv[] = {const_cast<char*>("oxlview"), nullptr};
  const std::string missing = (dir_ / "oxlview-record").string();
  EXPECT_EQ(driver::LaunchRecorder(argv, {missing}),
            "oxlview: --record: the recorder is not installed (" + missing +
                ": No such file or directory)");
  EXPECT_EQ(driver::LaunchRecorder(argv, {}),
            "oxlview: --record: this oxlview was built without the recorder (OXL_RECORD=OFF)");
}

}  // namespace
