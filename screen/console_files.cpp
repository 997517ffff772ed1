// Text files: opened from the current directory, read line by line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "screen/console.h"
#include "screen/console_internal.h"

namespace screen {

namespace {

using namespace console_internal;

// Text files are read in blocks of this size.
constexpr std::size_t kReadBlock = 64 * 1024;
// While the rest of a very long line is skipped, signals and Ctrl+C are
// looked at after every this many bytes: well under a millisecond of work.
constexpr std::size_t kInterruptEvery = 1024 * 1024;

struct FileState {
  int ioResult = 0;
  int file = -1;       // the open text file
  std::size_t at = 0;  // next unread byte of readBuffer
  std::size_t end = 0;
  std::string fileName;    // of the last OpenTextFile, for the failure's detail
  std::string fileReason;  // the system's reason when opening it failed
};

FileState files;
std::uint8_t readBuffer[kReadBlock];

int ErrnoToCode(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    default:
      return kAccessDenied;
  }
}

// Makes at least one unread byte wait in the buffer; false at the physical
// end of the file or on a read error (which CheckIo then reports).
bool FillReadBuffer() {
  if (files.at < files.end) return true;
  files.at = files.end = 0;
  for (;;) {
    const ssize_t n = ::read(files.file, readBuffer, sizeof readBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      files.ioResult = kDiskReadError;
      return false;
    }
    files.end = static_cast<std::size_t>(n);
    return n > 0;
  }
}

// With the buffer used up: moves the file position past a hole that begins
// there, to the next data or to the end of the file.
void SkipHole() {
#ifdef SEEK_DATA  // a system without it (the web page's files) has no holes
  const off_t here = ::lseek(files.file, 0, SEEK_CUR);
  if (here < 0) return;
  if (::lseek(files.file, here, SEEK_DATA) < 0 && errno == ENXIO) {
    ::lseek(files.file, 0, SEEK_END);  // nothing but a hole up to the end
  }
#endif
}

}  // namespace

namespace console_internal {

int TakeIoResult() {
  const int code = files.ioResult;
  files.ioResult = 0;
  return code;
}

std::string FileFailureDetail(int code) {
  std::string reason;
  if (code == kFileNotOpen) {
    reason = "the file is not open";
  } else if (!files.fileReason.empty()) {
    reason = files.fileReason;
  } else if (code == kDiskReadError) {
    reason = std::strerror(EIO);
  } else {
    reason = "cannot be read";
  }
  if (files.fileName.empty()) return reason;
  return files.fileName + ": " + reason;
}

void ResetFiles() {
  CloseTextFile();
  files = FileState{};
}

}  // namespace console_internal

void OpenTextFile(const char* name) {
  CloseTextFile();
  files.ioResult = 0;
  files.fileName = name;
  files.fileReason.clear();
  // Opened without waiting (a FIFO would wait for a writer), then checked:
  // only a regular file is read.
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    files.fileReason = std::strerror(errno);
    files.ioResult = ErrnoToCode(errno);
    return;
  }
  struct stat info = {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    files.fileReason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    files.ioResult = kAccessDenied;
    return;
  }
  files.file = fd;
  files.at = files.end = 0;
}

void CloseTextFile() {
  if (files.file >= 0) ::close(files.file);
  files.file = -1;
  files.at = files.end = 0;
}

bool AtEndOfFile() {
  if (files.file < 0) {
    files.ioResult = kFileNotOpen;
    return true;
  }
  if (!FillReadBuffer()) return true;
  return readBuffer[files.at] == 26;
}

std::size_t ReadLine(std::uint8_t* dest, std::size_t limit) {
  if (files.file < 0) {
    files.ioResult = kFileNotOpen;
    return 0;
  }
  std::size_t length = 0;
  std::size_t skipped = 0;
  while (FillReadBuffer()) {
    const std::uint8_t* from = readBuffer + files.at;
    const std::size_t waiting = files.end - files.at;
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(from, 13, waiting));
    std::size_t span = cr ? static_cast<std::size_t>(cr - from) : waiting;
    const auto* eof = static_cast<const std::uint8_t*>(std::memchr(from, 26, span));
    if (eof) span = static_cast<std::size_t>(eof - from);
    const std::size_t keep = std::min(span, limit - length);
    std::memcpy(dest + length, from, keep);
    length += keep;
    files.at += span;
    if (eof) break;  // the 26 stays as the end-of-file mark
    if (cr) {
      ++files.at;
      if (FillReadBuffer() && readBuffer[files.at] == 10) ++files.at;
      break;
    }
    // A line far longer than the window: a signal or Ctrl+C must not wait
    // for the end of it, and a hole in a sparse file (zero bytes, none of
    // them 13 or 26) is stepped over instead of read.
    if (length == limit) SkipHole();
    skipped += span;
    if (skipped >= kInterruptEvery) {
      skipped = 0;
      platform::CurrentHost().TakeInterrupts();
      CheckBreak();
    }
  }
  return length;
}

}  // namespace screen
