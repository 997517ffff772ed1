// Writing a whole buffer to a descriptor: the one write loop of the terminal
// host, its session and the session's signal handlers.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace hosts::terminal {

// Writes all of `bytes` to fd: a partial write goes on with the rest and
// EINTR tries again. When fd takes nothing more for now (EAGAIN, on a
// descriptor that never blocks), whenFull(fd) decides what then: true once it
// has waited or made room, and the write goes on; false gives up. False when
// not all bytes went (given up, or fd failed). Async-signal-safe when
// whenFull is: the signal handlers give the terminal back with it.
template <typename WhenFull>
bool WriteAll(int fd, std::string_view bytes, WhenFull&& whenFull) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!whenFull(fd)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// A whenFull for a descriptor the program does not own (stdout or stderr,
// inherited non-blocking): waits until it takes more, a second at a time.
inline bool WaitUntilWritable(int fd) {
  struct pollfd out = {fd, POLLOUT, 0};
  return ::poll(&out, 1, 1000) >= 0 || errno == EINTR;
}

// All bytes to fd, waiting as long as it takes no more.
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes, WaitUntilWritable);
}

}  // namespace hosts::terminal
