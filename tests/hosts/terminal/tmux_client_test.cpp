// Asking tmux about its client: a stand-in tmux on PATH for each answer.
#include "hosts/terminal/tmux_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tmux_client_test {
namespace {

using hosts::terminal::FeaturesSayRgb;
using hosts::terminal::TmuxClientFeatures;

// PATH holds only a folder with a `tmux` that runs `script`, for the test's
// length.
class FakeTmux {
 public:
  explicit FakeTmux(const std::string& script) {
    // mkdtemp writes the unique name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char dir[] = "/tmp/oxl-tmux-test.XXXXXX";
    folder_ = ::mkdtemp(dir);
    const std::string path = folder_ + "/tmux";
    // An empty script leaves the folder without a tmux. As PATH holds nothing else, a tmux
    // installed on the machine cannot answer instead.
    if (!script.empty()) {
      std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
      ::chmod(path.c_str(), 0755);
    }
    const char* old = std::getenv("PATH");
    oldPath_ = old != nullptr ? old : "";
    ::setenv("PATH", folder_.c_str(), 1);
  }
  // The files go before the folder because rmdir removes only an empty one. A script that wrote no
  // args file just makes that unlink fail, which is ignored.
  ~FakeTmux() {
    ::setenv("PATH", oldPath_.c_str(), 1);
    ::unlink((folder_ + "/tmux").c_str());
    ::unlink((folder_ + "/args").c_str());
    ::rmdir(folder_.c_str());
  }
  std::string Read(const char* name) const {
    std::ifstream in(folder_ + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_, oldPath_;
};

TEST(TmuxClient, AsksForTheClientsFeaturesAndReadsTheAnswer) {
  FakeTmux tmux("printf '%s\\n' \"$@\" > \"${0%/*}/args\"; echo '256,RGB,title'");
  const auto features = TmuxClientFeatures(2000);
  ASSERT_TRUE(features.has_value());
  // The newline that echo adds must be gone from the answer.
  EXPECT_EQ(*features, "256,RGB,title");
  // One argument a line, so the count, the order and the split between arguments are all checked.
  EXPECT_EQ(tmux.Read("args"), "display-message\n-p\n#{client_termfeatures}\n");
}

TEST(TmuxClient, NoAnswerIsNothing) {
  {
    FakeTmux tmux("echo 'no current client' >&2; exit 1");
    EXPECT_FALSE(TmuxClientFeatures(2000).has_value());
  }
  {
    FakeTmux tmux("");  // no tmux on PATH
    EXPECT_FALSE(TmuxClientFeatures(2000).has_value());
  }
  {
    // A tmux that hangs is given up at the timeout, and killed.
    FakeTmux tmux("echo 256,RGB; exec sleep 30");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(TmuxClientFeatures(200).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  }
}

TEST(TmuxClient, RgbAmongTheFeatures) {
  struct Case {
    const char* features;
    bool rgb;
  };
  // A name counts only whole and in its exact case: RGBX, xRGB and rgb are refused, while Tc
  // counts as well as RGB.
  const Case cases[] = {
      {"256,RGB,title", true}, {"RGB", true},      {"256,Tc", true},
      {"256,title", false},    {"", false},        {"RGBX,256", false},
      {"xRGB", false},         {"256,rgb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FeaturesSayRgb(c.features), c.rgb) << c.features;
}

}  // namespace
}  // namespace tmux_client_test
