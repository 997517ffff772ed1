// Outside bytes made safe for the user's terminal: a file name, a word of a
// key script or a library's message written into one of our lines.
#pragma once

#include <string>
#include <string_view>

namespace hosts {

// `text` with every byte that is not printable ASCII or UTF-8 text written
// as \xNN (C0 and C1 controls, DEL, stray bytes, and the backslash itself,
// so an escape in the output is always ours), so a name from outside cannot
// drive the user's terminal.
std::string Printable(std::string_view text);

}  // namespace hosts
