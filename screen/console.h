// Console services: the 80x25 colour text console the whole program draws,
// reads keys and pauses through, the text-file reading it uses, one memory
// block, the run-time error check and the program's end.
//
// Positions are 1-based (column 1-80, row 1-25). The cursor position lives in
// the CRT controller's cursor location registers, where the host reads it. Every write and file
// operation leaves a result that CheckIo inspects: a failure there ends the program with the
// run-time error report. EndProgram never returns; it throws machine::ProgramEnded, which the
// terminal host's entry point (or a test) catches.
//
// One header, five files: console_text.cpp (text output), console_keys.cpp
// (keys and pauses), console_files.cpp (text files), console_memory.cpp (the
// memory block) and console_end.cpp (run-time errors and the program's end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#if !__has_builtin(__builtin_COLUMN)
#include <source_location>
#endif

namespace screen {

// The console's text output, its module-level state, reset by assigning a
// fresh one.
struct TextOutputState {
  // The current text attribute, used by every clear and write; callers assign it.
  std::uint8_t currentAttribute = 0;
  // The console's working copy of the cursor, 1-based: the cursor itself
  // lives in the CRT controller and is read back before every write.
  int column = 1;
  int row = 1;
};
extern TextOutputState textOutput;

// All cells spaces in currentAttribute; cursor to column 1, row 1.
void ClearScreen();
// Moves the cursor; positions off the 80x25 screen are ignored.
void PlaceCursor(int column, int row);
std::uint8_t CursorColumn();
std::uint8_t CursorRow();
// currentAttribute := (currentAttribute AND 0x70) OR colour.
void SetForeground(std::uint8_t colour);

// Writes at the cursor in currentAttribute. After column 80 the cursor goes to
// column 1 of the next row; leaving row 25 scrolls the screen up one row.
// Bytes 7 (bell), 8 (back one column), 10 (down one row) and 13 (to column 1)
// are controls; every other byte is drawn as its glyph.
void WriteText(const char* text, std::size_t length);
void WriteText(const std::string& text);
void WriteText(const char* text);
void WriteChar(std::uint8_t byte);
// Decimal digits, no leading spaces.
void WriteNumber(std::uint32_t number);
// Bytes 13, 10.
void EndLine();

// Returns after about n ms; 0 returns at once.
void WaitMilliseconds(std::uint32_t milliseconds);
// Waits for the start of the display's next frame (70 Hz), as a wait for the
// vertical retrace did.
void WaitForDisplayFrame();
// A key waits (it is not taken). A poll that follows another unsuccessful poll
// with nothing in between waits for input until the next display frame, so a
// loop around it does not spin the processor.
bool KeyAvailable();
// Waits for a key: a plain key gives its character; an extended key gives 0,
// then on the next call its scan code.
std::uint8_t NextKey();

// Text files, read through the pack's source (machine/pack/pack_source.h).
// Lines end at byte 13 (one following 10 is skipped); byte 26 ends the file.
void OpenTextFile(const char* name);
void CloseTextFile();
// At the physical end of the file, or the next byte is 26.
bool AtEndOfFile();
// Reads the bytes before the next 13 or 26 into dest, cut to limit; the rest
// of the line, the 13 and one following 10 are skipped. Returns the length kept.
std::size_t ReadLine(std::uint8_t* dest, std::size_t limit);

// The place in the source a check was called from, which the run-time error
// report names. GCC 12 has std::source_location but no __builtin_COLUMN;
// clang 14 has the builtin but its library lacks std::source_location.
struct CallSite {
  const char* file;
  unsigned line;
  unsigned column;
};
#if __has_builtin(__builtin_COLUMN)
constexpr CallSite HereSite(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                            unsigned column = __builtin_COLUMN()) {
  return {file, line, column};
}
#else
constexpr CallSite HereSite(std::source_location where = std::source_location::current()) {
  return {where.file_name(), where.line(), where.column()};
}
#endif

// Ends the program with the run-time error report when the last write or file
// operation failed. The report names the place of the call.
void CheckIo(CallSite where = HereSite());

// One memory block; failing for lack of memory ends the program with code 203.
void* AllocateBlock(std::size_t size, CallSite where = HereSite());
void ReleaseBlock(void* block);

// Overlap-safe copy.
void MoveBytes(const void* source, void* destination, std::size_t count);

// Ends the process with the exit code (throws machine::ProgramEnded).
[[noreturn]] void EndProgram(int exitCode);

// --- For hosts and tests -------------------------------------------------
// Memory the block allocator may hand out in all; 0 means no limit.
void SetMemoryBudget(std::size_t bytes);
// The report CheckIo would write for a failure with this code at this place.
std::string RuntimeErrorReport(int code, CallSite where);
// Console state back to the start of a process: attribute 0, no file open,
// no pending result or key, no block held, no memory limit.
void ResetConsole();

}  // namespace screen
