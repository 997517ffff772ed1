// A pack inside an archive (a ZIP as packs are shipped, a tar, anything else
// libarchive reads), read in memory: nothing is extracted to disk, and a
// member is inflated only as far as the program reads it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "machine/pack/pack_source.h"

namespace machine::pack {

// No member gives more than this many bytes: the viewer reads 100 lines, the
// player a module of at most its memory budget, so only a member built to
// inflate without end (a line of zeros gigabytes long) ever reaches it.
inline constexpr std::size_t kMemberReadCap = 16u << 20;

// The archive at `path`, opened now and read through its descriptor from
// then on. Null with `problem` set when libarchive cannot read it.
std::unique_ptr<Source> OpenArchive(const std::string& path, std::string& problem,
                                    std::size_t memberReadCap = kMemberReadCap);

}  // namespace machine::pack
