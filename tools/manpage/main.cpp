// Writes the man page oxlview.1 from the command line's own option table and
// help sections, so it says what --help says.
#include <cstdio>
#include <fstream>

#include "tools/manpage/man_page.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: manpage OUTPUT.1 YYYY-MM-DD\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << manpage::ManPage(argv[2]);
  out.close();
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
