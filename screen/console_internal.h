// What the console's parts (console_text.cpp, console_keys.cpp,
// console_files.cpp, console_memory.cpp, console_end.cpp) share with one
// another; not for the program's own code, which uses screen/console.h.
#pragma once

#include <cstddef>
#include <string>

#include "screen/console.h"

namespace screen {

namespace console_internal {

// Run-time error codes, as the old run-time library numbered them.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kDiskReadError = 100;
constexpr int kFileNotOpen = 103;
constexpr int kOutOfMemory = 203;

// Text output (console_text.cpp): bytes at the cursor, controls obeyed, with
// no break check.
void PutBytes(const char* text, std::size_t length);
void ResetText();

// Keys and pauses (console_keys.cpp).
// Ctrl+Break is noticed at the next key read or write, as the old run-time did.
void CheckBreak();
// Something was drawn or waited for since the last key poll.
void ForgetFailedPoll();
void ResetKeys();

// Text files (console_files.cpp).
// The result of the last file operation, cleared by taking it.
int TakeIoResult();
// What failed with the file, in plain words, for the line after the report.
std::string FileFailureDetail(int code);
void ResetFiles();

// The memory block (console_memory.cpp).
void ResetMemory();

// Run-time errors (console_end.cpp): the report written, the program ended.
[[noreturn]] void RuntimeError(int code, CallSite where);

}  // namespace console_internal

}  // namespace screen
