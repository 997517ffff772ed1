#include "screen/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/crtc.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/text_memory.h"
#include "platform/vga_dac.h"

std::uint8_t currentAttribute = 0;

namespace {

// Run-time error codes, as the old run-time library numbered them.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kDiskReadError = 100;
constexpr int kFileNotOpen = 103;
constexpr int kOutOfMemory = 203;
constexpr int kBreakExitCode = 255;
constexpr std::uint64_t kKeyWaitMicros = 1'000'000;
// Text files are read in blocks of this size.
constexpr std::size_t kReadBlock = 64 * 1024;
// While the rest of a very long line is skipped, signals and Ctrl+C are
// looked at after every this many bytes: well under a millisecond of work.
constexpr std::size_t kInterruptEvery = 1024 * 1024;

struct ConsoleState {
  int column = 1;  // working copy of the hardware cursor
  int row = 1;
  int ioResult = 0;
  std::uint8_t pendingScanCode = 0;
  bool pendingExtended = false;
  bool lastPollFailed = false;
  int file = -1;       // the open text file
  std::size_t at = 0;  // next unread byte of readBuffer
  std::size_t end = 0;
  std::string fileName;    // of the last OpenTextFile, for the failure's detail
  std::string fileReason;  // the system's reason when opening it failed
  std::size_t memoryBudget = 0;
  std::size_t memoryInUse = 0;
};

struct BlockHeader;
// Blocks still held, so that a reset (a new run in the same process) gives them back.
std::vector<BlockHeader*> liveBlocks;

ConsoleState console;
std::uint8_t readBuffer[kReadBlock];

// What showed at the last failed key poll. A loop that polls again without
// changing any of it (a menu waiting for its key) has nothing to show until
// a key comes, so its wait may be as long as NextKey's; a loop that draws
// between polls waits only for the next display frame.
struct PolledScreen {
  std::uint8_t cells[platform::kVisibleScreenBytes] = {};
  std::uint32_t dacGeneration = 0;
  int cursorCell = 0;
  bool cursorHidden = false;

  bool SameAsNow() const {
    return dacGeneration == platform::DacGeneration() && cursorCell == platform::CrtcCursorCell() &&
           cursorHidden == platform::CrtcCursorHidden() &&
           std::memcmp(cells, platform::TextMemory, sizeof cells) == 0;
  }
  void TakeNow() {
    std::memcpy(cells, platform::TextMemory, sizeof cells);
    dacGeneration = platform::DacGeneration();
    cursorCell = platform::CrtcCursorCell();
    cursorHidden = platform::CrtcCursorHidden();
  }
};
PolledScreen polledScreen;

struct BlockHeader {
  std::size_t size;
  std::max_align_t align;
};

void SyncHardwareCursor() {
  const int cell = (console.row - 1) * platform::kScreenColumns + (console.column - 1);
  platform::PortOut(platform::kCrtcIndexPort, platform::kCrtcCursorHigh);
  platform::PortOut(platform::kCrtcDataPort, static_cast<std::uint8_t>(cell >> 8));
  platform::PortOut(platform::kCrtcIndexPort, platform::kCrtcCursorLow);
  platform::PortOut(platform::kCrtcDataPort, static_cast<std::uint8_t>(cell & 0xFF));
}

// The cursor lives in the CRT controller, as the BIOS kept it: whoever moved
// it last (the host at start, the console since) is seen here.
void LoadCursor() {
  int cell = platform::CrtcCursorCell();
  if (cell >= platform::kScreenColumns * platform::kScreenRows) cell = 0;
  console.column = cell % platform::kScreenColumns + 1;
  console.row = cell / platform::kScreenColumns + 1;
}

void ScrollUp() {
  std::uint8_t* screen = platform::TextMemory;
  std::memmove(screen, screen + platform::kRowBytes,
               platform::kVisibleScreenBytes - platform::kRowBytes);
  std::uint8_t* last = screen + platform::kVisibleScreenBytes - platform::kRowBytes;
  for (int c = 0; c < platform::kScreenColumns; ++c) {
    last[2 * c] = ' ';
    last[2 * c + 1] = currentAttribute;
  }
}

void LineFeed() {
  if (++console.row > platform::kScreenRows) {
    ScrollUp();
    console.row = platform::kScreenRows;
  }
}

void PutByte(std::uint8_t byte) {
  switch (byte) {
    case 7:
      return;  // the bell: nothing on screen
    case 8:
      if (console.column > 1) --console.column;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      console.column = 1;
      return;
    default:
      break;
  }
  std::uint8_t* cell =
      platform::TextMemory + (console.row - 1) * platform::kRowBytes + (console.column - 1) * 2;
  cell[0] = byte;
  cell[1] = currentAttribute;
  if (++console.column > platform::kScreenColumns) {
    console.column = 1;
    LineFeed();
  }
}

void PutBytes(const char* text, std::size_t length) {
  LoadCursor();
  for (std::size_t i = 0; i < length; ++i) PutByte(static_cast<std::uint8_t>(text[i]));
  SyncHardwareCursor();
}

// Ctrl+Break is noticed at the next key read or write, as the old run-time did.
void CheckBreak() {
  if (!platform::TakeBreak()) return;
  PutBytes("^C\r\n", 4);
  throw platform::ProgramEnded{kBreakExitCode, "^C"};
}

// What failed, in plain words, for the line after the report.
std::string FailureDetail(int code) {
  if (code == kOutOfMemory) return "out of memory";
  std::string reason;
  if (code == kFileNotOpen) {
    reason = "the file is not open";
  } else if (!console.fileReason.empty()) {
    reason = console.fileReason;
  } else if (code == kDiskReadError) {
    reason = std::strerror(EIO);
  } else {
    reason = "cannot be read";
  }
  if (console.fileName.empty()) return reason;
  return console.fileName + ": " + reason;
}

[[noreturn]] void RuntimeError(int code, CallSite where) {
  std::string report = RuntimeErrorReport(code, where);
  PutBytes(report.data(), report.size());
  PutBytes("\r\n", 2);
  throw platform::ProgramEnded{code, report, FailureDetail(code)};
}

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

}  // namespace

void ClearScreen() {
  std::uint8_t* screen = platform::TextMemory;
  for (int i = 0; i < platform::kVisibleScreenBytes; i += 2) {
    screen[i] = ' ';
    screen[i + 1] = currentAttribute;
  }
  console.column = 1;
  console.row = 1;
  console.lastPollFailed = false;
  SyncHardwareCursor();
}

void PlaceCursor(int column, int row) {
  if (column < 1 || column > platform::kScreenColumns || row < 1 || row > platform::kScreenRows)
    return;
  console.column = column;
  console.row = row;
  SyncHardwareCursor();
}

std::uint8_t CursorColumn() {
  LoadCursor();
  return static_cast<std::uint8_t>(console.column);
}

std::uint8_t CursorRow() {
  LoadCursor();
  return static_cast<std::uint8_t>(console.row);
}

void SetForeground(std::uint8_t colour) {
  currentAttribute = static_cast<std::uint8_t>((currentAttribute & 0x70) | colour);
}

void WriteText(const char* text, std::size_t length) {
  CheckBreak();
  console.lastPollFailed = false;
  PutBytes(text, length);
}

void WriteText(const std::string& text) {
  WriteText(text.data(), text.size());
}
void WriteText(const char* text) {
  WriteText(text, std::strlen(text));
}

void WriteChar(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  WriteText(&c, 1);
}

void WriteNumber(std::uint32_t number) {
  WriteText(std::to_string(number));
}

void EndLine() {
  WriteText("\r\n", 2);
}

void WaitMilliseconds(std::uint32_t milliseconds) {
  console.lastPollFailed = false;
  if (milliseconds == 0) return;
  platform::Host& host = platform::CurrentHost();
  host.WaitUntil(host.NowMicros() + std::uint64_t{milliseconds} * 1000, false);
}

void WaitForDisplayFrame() {
  console.lastPollFailed = false;
  platform::Host& host = platform::CurrentHost();
  host.WaitUntil(platform::NextFrameBoundary(host.NowMicros()), false);
}

bool KeyAvailable() {
  platform::Host& host = platform::CurrentHost();
  if (console.lastPollFailed && polledScreen.SameAsNow()) {
    host.WaitUntil(host.NowMicros() + kKeyWaitMicros, true);
  } else if (console.lastPollFailed) {
    host.WaitUntil(platform::NextFrameBoundary(host.NowMicros()), true);
  } else {
    host.Poll();
  }
  const bool available =
      console.pendingExtended || platform::KeyWaiting() || platform::BreakRaised();
  console.lastPollFailed = !available;
  if (!available) polledScreen.TakeNow();
  return available;
}

std::uint8_t NextKey() {
  console.lastPollFailed = false;
  CheckBreak();
  if (console.pendingExtended) {
    console.pendingExtended = false;
    return console.pendingScanCode;
  }
  platform::Host& host = platform::CurrentHost();
  host.Poll();
  // The host wakes by itself for whatever it must show meanwhile (a frame
  // held back by the refresh rate, the blink), so the wait can be long.
  while (!platform::KeyWaiting() && !platform::BreakRaised()) {
    host.WaitUntil(host.NowMicros() + kKeyWaitMicros, true);
  }
  CheckBreak();
  const platform::KeyStroke key = platform::PopKey();
  if (key.character == 0) {
    console.pendingExtended = true;
    console.pendingScanCode = key.scanCode;
  }
  return key.character;
}

void OpenTextFile(const char* name) {
  CloseTextFile();
  console.ioResult = 0;
  console.fileName = name;
  console.fileReason.clear();
  // Opened without waiting (a FIFO would wait for a writer), then checked:
  // only a regular file is read.
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    console.fileReason = std::strerror(errno);
    console.ioResult = ErrnoToCode(errno);
    return;
  }
  struct stat info = {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    console.fileReason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    console.ioResult = kAccessDenied;
    return;
  }
  console.file = fd;
  console.at = console.end = 0;
}

void CloseTextFile() {
  if (console.file >= 0) ::close(console.file);
  console.file = -1;
  console.at = console.end = 0;
}

namespace {

// Makes at least one unread byte wait in the buffer; false at the physical
// end of the file or on a read error (which CheckIo then reports).
bool FillReadBuffer() {
  if (console.at < console.end) return true;
  console.at = console.end = 0;
  for (;;) {
    const ssize_t n = ::read(console.file, readBuffer, sizeof readBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      console.ioResult = kDiskReadError;
      return false;
    }
    console.end = static_cast<std::size_t>(n);
    return n > 0;
  }
}

// With the buffer used up: moves the file position past a hole that begins
// there, to the next data or to the end of the file.
void SkipHole() {
#ifdef SEEK_DATA  // a system without it (the web page's files) has no holes
  const off_t here = ::lseek(console.file, 0, SEEK_CUR);
  if (here < 0) return;
  if (::lseek(console.file, here, SEEK_DATA) < 0 && errno == ENXIO) {
    ::lseek(console.file, 0, SEEK_END);  // nothing but a hole up to the end
  }
#endif
}

}  // namespace

bool AtEndOfFile() {
  if (console.file < 0) {
    console.ioResult = kFileNotOpen;
    return true;
  }
  if (!FillReadBuffer()) return true;
  return readBuffer[console.at] == 26;
}

std::size_t ReadLine(std::uint8_t* dest, std::size_t limit) {
  if (console.file < 0) {
    console.ioResult = kFileNotOpen;
    return 0;
  }
  std::size_t length = 0;
  std::size_t skipped = 0;
  while (FillReadBuffer()) {
    const std::uint8_t* from = readBuffer + console.at;
    const std::size_t waiting = console.end - console.at;
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(from, 13, waiting));
    std::size_t span = cr ? static_cast<std::size_t>(cr - from) : waiting;
    const auto* eof = static_cast<const std::uint8_t*>(std::memchr(from, 26, span));
    if (eof) span = static_cast<std::size_t>(eof - from);
    const std::size_t keep = std::min(span, limit - length);
    std::memcpy(dest + length, from, keep);
    length += keep;
    console.at += span;
    if (eof) break;  // the 26 stays as the end-of-file mark
    if (cr) {
      ++console.at;
      if (FillReadBuffer() && readBuffer[console.at] == 10) ++console.at;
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

void CheckIo(CallSite where) {
  if (console.ioResult == 0) return;
  const int code = console.ioResult;
  console.ioResult = 0;
  RuntimeError(code, where);
}

void* AllocateBlock(std::size_t size, CallSite where) {
  const bool overBudget =
      console.memoryBudget != 0 && size > console.memoryBudget - console.memoryInUse;
  void* raw = overBudget ? nullptr : std::malloc(sizeof(BlockHeader) + size);
  if (raw == nullptr) RuntimeError(kOutOfMemory, where);
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = size;
  console.memoryInUse += size;
  liveBlocks.push_back(header);
  return header + 1;
}

void ReleaseBlock(void* block) {
  if (block == nullptr) return;
  auto* header = static_cast<BlockHeader*>(block) - 1;
  console.memoryInUse -= header->size;
  std::erase(liveBlocks, header);
  std::free(header);
}

void MoveBytes(const void* source, void* destination, std::size_t count) {
  std::memmove(destination, source, count);
}

void EndProgram(int exitCode) {
  throw platform::ProgramEnded{exitCode, ""};
}

void SetMemoryBudget(std::size_t bytes) {
  console.memoryBudget = bytes;
}

std::string RuntimeErrorReport(int code, CallSite where) {
  // The place is a segment:offset as the old run-time printed it; here the
  // segment comes from the source file and the offset from the line and
  // column, so each call site always reports the same place.
  const char* file = where.file;
  const char* base = std::strrchr(file, '/');
  base = base != nullptr ? base + 1 : file;
  std::uint32_t hash = 2166136261u;
  for (const char* p = base; *p != '\0'; ++p)
    hash = (hash ^ static_cast<std::uint8_t>(*p)) * 16777619u;
  const unsigned segment = (hash ^ (hash >> 16)) & 0xFFFF;
  const unsigned offset = (where.line * 16 + where.column) & 0xFFFF;
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code % 1000, segment,
                offset);
  return text;
}

void ResetConsole() {
  CloseTextFile();
  for (BlockHeader* header : liveBlocks) std::free(header);
  liveBlocks.clear();
  currentAttribute = 0;
  console = ConsoleState{};
}
