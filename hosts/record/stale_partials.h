// The hidden files a recording is written under, ".NAME.XXXXXXXX.partial"
// beside NAME, and those that a recorder left behind when SIGKILL ended it.
//
// A recorder holds an advisory lock (flock) on its partial from just after
// making it until the partial is renamed into place or removed; the kernel
// drops it when the process ends, however it ends. A partial whose lock can
// be taken is one that no live recorder writes: it is stale. Process ids are
// never looked at: they are reused.
#pragma once

#include <string>
#include <string_view>

namespace hosts::record {

// The eight characters that make a partial's name unique.
inline constexpr char kPartialLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr int kPartialSuffixLength = 8;

// ".BASE.SUFFIX.partial".
std::string PartialName(std::string_view base, std::string_view suffix);

// Whether `name` is a partial for BASE: the dot, BASE, a dot, eight of the
// letters above, ".partial".
bool IsPartialFor(std::string_view name, std::string_view base);

// Removes the stale partials for `base` in `folder`: regular files only
// (links are left alone), each checked to be the file it was locked as.
// Returns how many went.
int RemoveStalePartials(const std::string& folder, std::string_view base);

}  // namespace hosts::record
