// Run-time errors and the program's end.
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/host.h"
#include "screen/console.h"
#include "screen/console_internal.h"

namespace screen {

namespace console_internal {

[[noreturn]] void RuntimeError(int code, CallSite where) {
  std::string report = RuntimeErrorReport(code, where);
  PutBytes(report.data(), report.size());
  PutBytes("\r\n", 2);
  std::string detail = code == kOutOfMemory ? "out of memory" : FileFailureDetail(code);
  throw machine::ProgramEnded{code, report, detail};
}

}  // namespace console_internal

void CheckIo(CallSite where) {
  const int code = console_internal::TakeIoResult();
  if (code == 0) return;
  console_internal::RuntimeError(code, where);
}

void EndProgram(int exitCode) {
  throw machine::ProgramEnded{exitCode, ""};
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
  console_internal::ResetFiles();
  console_internal::ResetMemory();
  console_internal::ResetText();
  console_internal::ResetKeys();
}

}  // namespace screen
