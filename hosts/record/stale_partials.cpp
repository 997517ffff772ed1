/*
 * Builds and recognises the hidden names of unfinished recordings, and sweeps a folder for those
 * whose lock is free, unlinking each while still holding its lock.
 */
#include "hosts/record/stale_partials.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace hosts::record {

namespace {

constexpr std::string_view kPartialEnd = ".partial";

}  // namespace

std::string PartialName(std::string_view base, std::string_view suffix) {
  std::string name = ".";
  name.append(base).append(".").append(suffix).append(kPartialEnd);
  return name;
}

bool IsPartialFor(std::string_view name, std::string_view base) {
  // For the base "a.mkv" this is 1 + 5 + 1 + 8 + 8 = 23. Comparing the size first keeps the
  // indexing below in range, even for an empty name.
  const std::size_t length = 1 + base.size() + 1 + kPartialSuffixLength + kPartialEnd.size();
  if (name.size() != length || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[1 + base.size()] != '.' || !name.ends_with(kPartialEnd))
    return false;
  const std::string_view suffix = name.substr(2 + base.size(), kPartialSuffixLength);
  return suffix.find_first_not_of(kPartialLetters) == std::string_view::npos;
}

int RemoveStalePartials(const std::string& folder, std::string_view base) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  DIR* listing = ::fdopendir(dir);
  // Only a successful fdopendir takes over the descriptor, so on failure it is closed here.
  if (!listing) {
    ::close(dir);
    return 0;
  }
  // Names are gathered before anything is unlinked, so the folder does not change under readdir.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing))
    if (IsPartialFor(entry->d_name, base)) names.emplace_back(entry->d_name);
  int removed = 0;
  for (const std::string& name : names) {
    // Opened relative to the listed folder, so a renamed path cannot lead elsewhere; O_NOFOLLOW
    // refuses links, and O_NONBLOCK keeps a FIFO from hanging the open.
    const int fd =
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held = {}, now = {};
    // Locked: a live recorder's. Then the name must still be this file.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino && ::unlinkat(dir, name.c_str(), 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(listing);  // closes `dir` too
  return removed;
}

}  // namespace hosts::record
