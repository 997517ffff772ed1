#include "machine/pack/pack_names.h"

#include <algorithm>

namespace machine::pack {

namespace {

char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

struct Candidate {
  std::string_view name;   // what must match the wanted name
  std::string_view order;  // what byte order compares
  std::size_t index;
};

// The exact spelling first, else the least in byte order that matches folded.
std::optional<std::size_t> Best(const std::vector<Candidate>& candidates, std::string_view wanted) {
  const Candidate* exact = nullptr;
  const Candidate* folded = nullptr;
  for (const Candidate& c : candidates) {
    if (c.name == wanted) {
      if (!exact || c.order < exact->order) exact = &c;
    } else if (SameDosName(c.name, wanted)) {
      if (!folded || c.order < folded->order) folded = &c;
    }
  }
  if (exact) return exact->index;
  if (folded) return folded->index;
  return std::nullopt;
}

}  // namespace

bool SameDosName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

std::optional<std::size_t> ChooseName(const std::vector<std::string>& names,
                                      std::string_view wanted) {
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < names.size(); ++i) candidates.push_back({names[i], names[i], i});
  return Best(candidates, wanted);
}

std::optional<std::size_t> ChooseMember(const std::vector<std::string>& paths,
                                        std::string_view wanted) {
  // At the top the name is the path; inside a top-level folder it is what
  // follows the folder, and the whole path decides the byte order, so the
  // folders' names take part when two of them hold the file.
  std::vector<Candidate> top, inFolder;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string_view path = paths[i];
    while (path.starts_with("./")) path.remove_prefix(2);
    // A folder's member ("OXL-0893.NFO/") stands where its name does, as a
    // folder in a folder would: opening it says it is a folder.
    if (path.ends_with('/')) path.remove_suffix(1);
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
      top.push_back({path, path, i});
    } else if (slash > 0 && path.find('/', slash + 1) == std::string_view::npos &&
               path.substr(0, slash) != "..") {
      inFolder.push_back({path.substr(slash + 1), path, i});
    }
  }
  if (auto chosen = Best(top, wanted)) return chosen;
  return Best(inFolder, wanted);
}

std::string MemberFolder(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.find('/');
  return slash == std::string_view::npos ? "" : std::string(path.substr(0, slash + 1));
}

}  // namespace machine::pack
