// The console's text-file reading and the viewer's loading and window on any
// file: at most 100 lines of at most 80 bytes are loaded, every window the
// scroll keys reach is drawn, and no byte of text memory beyond the visible
// screen is ever written (the window's own controls may scroll the screen,
// as the old console did, but never leave it).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/viewer.h"
#include "hosts/headless_host.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/text_memory.h"
#include "screen/console.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string FilePath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/oxl-fuzz-text-" + std::to_string(::getpid());
  }();
  return path;
}

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr);
  Check(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hosts::HeadlessHost host;
  screen::ResetConsole();
  browser::ResetViewerState();
  const std::string path = FilePath();
  WriteWholeFile(path, data, size);
  std::memset(machine::TextMemory + machine::kVisibleScreenBytes, 0xA5,
              machine::kTextMemoryBytes - machine::kVisibleScreenBytes);
  try {
    browser::AllocateLineStore();
    browser::LoadTextFile(path);
    Check(browser::viewer.lineCount <= browser::kLineSlots);
    for (int line = 1; line <= browser::kLineSlots; ++line) {
      const std::uint8_t* slot = browser::viewer.LineStore + (line - 1) * browser::kLineSlotBytes;
      Check(slot[0] <= 80);
      if (line > browser::viewer.lineCount) Check(slot[0] == 0);
    }
    // Every key from every top line stays in range; the window is drawn at
    // the top lines Page Down visits, and one line further down each time.
    const std::uint16_t last = browser::LastTopLine(browser::viewer.lineCount);
    for (std::uint16_t top = 1; top <= last; ++top) {
      for (const std::uint8_t key :
           {machine::kScanUp, machine::kScanDown, machine::kScanPageUp, machine::kScanPageDown}) {
        const std::uint16_t next = browser::ScrollTopLine(top, browser::viewer.lineCount, key);
        Check(next >= 1 && next <= last);
      }
    }
    for (std::uint16_t top = 1;;
         top = browser::ScrollTopLine(top, browser::viewer.lineCount, machine::kScanPageDown)) {
      for (const std::uint16_t shown :
           {top, browser::ScrollTopLine(top, browser::viewer.lineCount, machine::kScanDown)}) {
        browser::viewer.topLine = shown;
        screen::textOutput.currentAttribute = 0x0F;
        browser::DrawTextWindow();
      }
      if (top == last) break;
    }
    browser::ReleaseLineStore();
  } catch (const machine::ProgramEnded&) {
    // A file that cannot be read ends the run with the report: allowed.
  }
  for (std::size_t i = machine::kVisibleScreenBytes; i < machine::kTextMemoryBytes; ++i) {
    Check(machine::TextMemory[i] == 0xA5);
  }
  screen::ResetConsole();
  ::unlink(path.c_str());
  return 0;
}
