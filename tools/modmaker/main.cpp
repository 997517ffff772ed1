// modmaker: writes the pack's music modules.
//   modmaker <main module path> <small module path>
// The output depends on nothing but this source, so a rebuild gives the same bytes.
#include <cstdio>
#include <fstream>
#include <vector>

#include "tools/modmaker/mod_writer.h"
#include "tools/modmaker/songs.h"

namespace {

bool Save(const char* path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: modmaker <QW-TRANS.MOD path> <OXL1.DAT path>\n");
    return 2;
  }
  if (!Save(argv[1], modmaker::WriteMod(modmaker::MainSong())) ||
      !Save(argv[2], modmaker::WriteMod(modmaker::SmallSong()))) {
    std::fprintf(stderr, "modmaker: cannot write the modules\n");
    return 1;
  }
  return 0;
}
