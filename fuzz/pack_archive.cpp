// A pack's archive as anyone may hand it over: the member list, the five
// names looked up, each member read to its end. Nothing may crash, leak or
// hang, and no member gives more than the cap.
#include "machine/pack/pack_archive.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A small cap keeps each run short; the bound it checks is the same.
constexpr std::size_t kCap = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("oxl-fuzz-archive", MFD_CLOEXEC);
  Check(fd >= 0);
  Check(::ftruncate(fd, 0) == 0);
  Check(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  std::string problem;
  auto source = machine::pack::OpenArchive("/proc/self/fd/" + std::to_string(fd), problem, kCap);
  if (!source) return 0;
  std::uint8_t buffer[64 * 1024];
  for (const char* name : machine::pack::kPackNames) {
    machine::pack::Opened opened = source->Open(name);
    Check(opened.member || !opened.reason.empty());
    if (!opened.member) continue;
    std::size_t total = 0;
    for (;;) {
      const long n = opened.member->Read(buffer, sizeof buffer);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
      Check(total <= kCap);
    }
  }
  return 0;
}
