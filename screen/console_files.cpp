// Text files: opened from the pack (its folder or its archive), read line by line.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "machine/host.h"
#include "machine/pack/pack_source.h"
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
  std::unique_ptr<machine::pack::Member> file;  // the open text file
  std::size_t at = 0;                           // next unread byte of readBuffer
  std::size_t end = 0;
  std::string fileName;    // of the last OpenTextFile, for the failure's detail
  std::string fileReason;  // the system's reason when opening it failed
};

FileState files;
// Scratch space, not state: only the bytes from files.at to files.end mean
// anything, so a reset of `files` leaves nothing of it to read.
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
    const long n = files.file->Read(readBuffer, sizeof readBuffer);
    if (n < 0) {
      files.ioResult = kDiskReadError;
      files.fileReason = files.file->Problem();
      return false;
    }
    files.end = static_cast<std::size_t>(n);
    return n > 0;
  }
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
  machine::pack::Opened opened = machine::pack::CurrentSource().Open(name);
  if (!opened.member) {
    files.fileReason = opened.reason;
    files.ioResult = ErrnoToCode(opened.error);
    return;
  }
  files.file = std::move(opened.member);
  files.at = files.end = 0;
}

void CloseTextFile() {
  files.file.reset();
  files.at = files.end = 0;
}

bool AtEndOfFile() {
  if (!files.file) {
    files.ioResult = kFileNotOpen;
    return true;
  }
  if (!FillReadBuffer()) return true;
  return readBuffer[files.at] == 26;
}

std::size_t ReadLine(std::uint8_t* dest, std::size_t limit) {
  if (!files.file) {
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
    if (length == limit) files.file->SkipHole();
    skipped += span;
    if (skipped >= kInterruptEvery) {
      skipped = 0;
      machine::CurrentHost().TakeInterrupts();
      CheckBreak();
    }
  }
  return length;
}

}  // namespace screen
