#include "screen/console.h"

#include <sys/stat.h>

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

struct ConsoleState {
  int column = 1;  // working copy of the hardware cursor
  int row = 1;
  int ioResult = 0;
  std::uint8_t pendingScanCode = 0;
  bool pendingExtended = false;
  bool lastPollFailed = false;
  std::FILE* file = nullptr;
  std::string fileName;    // of the last OpenTextFile, for the failure's detail
  std::string fileReason;  // the system's reason when opening it failed
  std::size_t memoryBudget = 0;
  std::size_t memoryInUse = 0;
};

struct BlockHeader;
// Blocks still held, so that a reset (a new run in the same process) gives them back.
std::vector<BlockHeader*> liveBlocks;

ConsoleState console;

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
  if (console.lastPollFailed) {
    host.WaitUntil(platform::NextFrameBoundary(host.NowMicros()), true);
  } else {
    host.Poll();
  }
  const bool available =
      console.pendingExtended || platform::KeyWaiting() || platform::BreakRaised();
  console.lastPollFailed = !available;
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
  struct stat info = {};
  if (::stat(name, &info) != 0) {
    console.fileReason = std::strerror(errno);
    console.ioResult = ErrnoToCode(errno);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    console.fileReason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    console.ioResult = kAccessDenied;
    return;
  }
  console.file = std::fopen(name, "rb");
  if (console.file == nullptr) {
    console.fileReason = std::strerror(errno);
    console.ioResult = ErrnoToCode(errno);
  }
}

void CloseTextFile() {
  if (console.file != nullptr) std::fclose(console.file);
  console.file = nullptr;
}

bool AtEndOfFile() {
  if (console.file == nullptr) {
    console.ioResult = kFileNotOpen;
    return true;
  }
  const int next = std::getc(console.file);
  if (next == EOF) {
    if (std::ferror(console.file)) console.ioResult = kDiskReadError;
    return true;
  }
  std::ungetc(next, console.file);
  return next == 26;
}

std::size_t ReadLine(std::uint8_t* dest, std::size_t limit) {
  if (console.file == nullptr) {
    console.ioResult = kFileNotOpen;
    return 0;
  }
  std::size_t length = 0;
  for (;;) {
    const int c = std::getc(console.file);
    if (c == EOF) {
      if (std::ferror(console.file)) console.ioResult = kDiskReadError;
      break;
    }
    if (c == 26) {
      std::ungetc(c, console.file);  // stays as the end-of-file mark
      break;
    }
    if (c == 13) {
      const int after = std::getc(console.file);
      if (after != 10 && after != EOF) std::ungetc(after, console.file);
      break;
    }
    if (length < limit) dest[length++] = static_cast<std::uint8_t>(c);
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
