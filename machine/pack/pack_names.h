// Which of a pack's entries stands for a DOS name. DOS names have no case:
// "oxl-0893.nfo" is "OXL-0893.NFO". The exact spelling wins; otherwise the
// first entry in byte order that matches under ASCII case folding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine::pack {

// ASCII case folding only: bytes above 127 are compared as they are.
bool SameDosName(std::string_view a, std::string_view b);

// The index in `names` (plain file names, no folders) of the entry for `wanted`.
std::optional<std::size_t> ChooseName(const std::vector<std::string>& names,
                                      std::string_view wanted);

// For an archive's member paths ("a/b/NAME", folders ending in '/' or not):
// the index of the member for `wanted`. Members at the top come first, then
// members inside one top-level folder ("OXL-0893/OXL-0893.NFO", as packs are
// zipped); anything nested deeper, or outside the archive ("../NAME"), is
// never taken. A folder's own member ("NAME/") is the entry NAME.
std::optional<std::size_t> ChooseMember(const std::vector<std::string>& paths,
                                        std::string_view wanted);

// The top-level folder of a member's path, with its '/' ("OXL-0893/"); empty
// for a member at the top.
std::string MemberFolder(std::string_view path);

}  // namespace machine::pack
