// The man page: the command line's own options and help sections in man's
// format (roff, man macros), with the sections a man page has beyond the
// help (ENVIRONMENT, EXAMPLES, SEE ALSO).
#pragma once

#include <string>

namespace manpage {

// `date` (YYYY-MM-DD) is the page's date: the build's, or SOURCE_DATE_EPOCH's.
std::string ManPage(const std::string& date);

}  // namespace manpage
