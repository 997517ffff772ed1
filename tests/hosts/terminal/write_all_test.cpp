// The one write loop: every byte once and in order through partial writes,
// EAGAIN and EINTR; giving up when told to or when the descriptor fails.
#include "hosts/terminal/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Bytes that show a chunk written twice, or skipped.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
  explicit Pipe(bool nonBlocking) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    readEnd = fds[0];
    writeEnd = fds[1];
    ::fcntl(writeEnd, F_SETPIPE_SZ, 4096);  // the smallest: partial writes come soon
    if (nonBlocking) ::fcntl(writeEnd, F_SETFL, ::fcntl(writeEnd, F_GETFL) | O_NONBLOCK);
  }
  ~Pipe() {
    for (const int fd : {readEnd, writeEnd}) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Takes in up to `most` bytes waiting in the pipe (blocking: at least
  // one); false at the end or when none wait.
  bool Take(std::string& into, std::size_t most) const {
    char buffer[4096];
    const ssize_t n = ::read(readEnd, buffer, std::min(most, sizeof buffer));
    if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
    return n > 0;
  }
  // Takes in all that waits, without waiting for more.
  void TakeRest(std::string& into) const {
    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    while (Take(into, 4096)) {
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

// A descriptor that takes a few bytes at a time: each EAGAIN makes a little
// room, and the write goes on with what is left.
TEST(WriteAll, PartialWritesAndAFullDescriptorLoseNothing) {
  Pipe pipe(true);
  ASSERT_GE(pipe.writeEnd, 0);
  const std::string bytes = Pattern(64 * 1024);
  std::string got;
  int waits = 0;
  EXPECT_TRUE(hosts::terminal::WriteAll(pipe.writeEnd, bytes, [&](int fd) {
    EXPECT_EQ(fd, pipe.writeEnd);
    ++waits;
    pipe.Take(got, 1500);
    return true;
  }));
  pipe.TakeRest(got);
  EXPECT_GT(waits, 0);
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes) << "bytes lost, repeated or out of order";
}

// Given up at the third wait: what went is the start of the bytes, in order.
TEST(WriteAll, GivesUpWhenToldAndWhenTheDescriptorFails) {
  Pipe pipe(true);
  ASSERT_GE(pipe.writeEnd, 0);
  const std::string bytes = Pattern(64 * 1024);
  std::string got;
  int waits = 0;
  EXPECT_FALSE(hosts::terminal::WriteAll(pipe.writeEnd, bytes, [&](int) {
    if (++waits == 3) return false;
    pipe.Take(got, 1500);
    return true;
  }));
  EXPECT_EQ(waits, 3);
  pipe.TakeRest(got);
  EXPECT_LT(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes.substr(0, got.size())) << "not the start of the bytes";

  // A descriptor that fails (here: the pipe's read end) is not waited for.
  bool waited = false;
  EXPECT_FALSE(hosts::terminal::WriteAll(pipe.readEnd, "x", [&](int) { return waited = true; }));
  EXPECT_FALSE(waited);
}

std::atomic<int> interruptions{0};
void CountInterruption(int) {
  interruptions.fetch_add(1);
}

// A blocking write that a signal interrupts (no SA_RESTART): once before
// any byte went (EINTR), once after some did (a partial write).
TEST(WriteAll, InterruptedWritesGoOn) {
  Pipe pipe(false);
  ASSERT_GE(pipe.writeEnd, 0);
  // The pipe full to begin with, so that the first write waits at once.
  std::string filled;
  ::fcntl(pipe.writeEnd, F_SETFL, O_NONBLOCK);
  while (::write(pipe.writeEnd, "=", 1) == 1) filled += '=';
  ::fcntl(pipe.writeEnd, F_SETFL, 0);
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = CountInterruption;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  interruptions.store(0);

  const std::string bytes = Pattern(256 * 1024);
  std::string got;
  const pthread_t writer = ::pthread_self();
  std::thread reader([&] {
    const auto interrupt = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer waits by then
      ::pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    interrupt();           // nothing went yet: EINTR
    pipe.Take(got, 4096);  // room for a few bytes, which go
    interrupt();           // a partial write
    while (pipe.Take(got, 4096)) {
    }
  });
  const bool wrote = hosts::terminal::WriteAll(pipe.writeEnd, bytes, [](int) { return false; });
  ::close(pipe.writeEnd);  // the reader's end of the bytes
  pipe.writeEnd = -1;
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(interruptions.load(), 2);
  EXPECT_TRUE(got == filled + bytes) << "bytes lost, repeated or out of order";
}

}  // namespace
