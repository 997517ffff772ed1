// A folder of a test's own under /tmp, gone with everything in it when the
// test is done; entered, it is the working folder meanwhile (the program opens
// its files by name there), and the working folder of before is back after,
// wherever the test went. A folder that cannot be made fails the test at
// once, naming why (GoogleTest reports the exception).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace test_support {

class ScratchFolder {
 public:
  // /tmp/oxl-`name`-XXXXXX, made from the working folder of now.
  explicit ScratchFolder(const std::string& name) : start_(std::filesystem::current_path()) {
    std::string pattern = "/tmp/oxl-" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    Leave();
    std::error_code ignored;  // what is left in it cannot fail the test from here
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The working folder from now until Leave or the end.
  void Enter() const { std::filesystem::current_path(path_); }
  // The working folder of when it was made again, wherever the test went.
  void Leave() const {
    std::error_code error;
    std::filesystem::current_path(start_, error);
    EXPECT_FALSE(error) << "back to " << start_ << ": " << error.message();
  }

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& startFolder() const { return start_; }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path start_, path_;
};

}  // namespace test_support
