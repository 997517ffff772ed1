// Which entry stands for a DOS name: any case, the exact spelling first, then
// byte order; in archives the top level, then one folder down, never deeper.
#include "machine/pack/pack_names.h"

#include <gtest/gtest.h>

namespace {

using machine::pack::ChooseMember;
using machine::pack::ChooseName;
using machine::pack::SameDosName;

TEST(PackNames, FoldOnlyAsciiLetters) {
  EXPECT_TRUE(SameDosName("oxl-0893.nfo", "OXL-0893.NFO"));
  EXPECT_TRUE(SameDosName("Qw-Trans.Mod", "QW-TRANS.MOD"));
  EXPECT_FALSE(SameDosName("OXL-0893.NF", "OXL-0893.NFO"));
  EXPECT_FALSE(SameDosName("OXL_0893.NFO", "OXL-0893.NFO"));
  // Bytes above 127 are not letters to fold ("\xe9" is not "\xc9").
  EXPECT_FALSE(SameDosName("\xe9", "\xc9"));
  // '@' and '`' sit next to the letters: folding must not reach them.
  EXPECT_FALSE(SameDosName("@", "`"));
}

TEST(PackNames, AFolderTakesTheExactNameElseTheFirstInByteOrder) {
  const struct {
    std::vector<std::string> names;
    int chosen;  // -1: none
  } cases[] = {
      {{"oxl-0893.nfo", "OXL-0893.NFO"}, 1},             // exact wins even after
      {{"oxl-0893.nfo", "Oxl-0893.nfo"}, 1},             // 'O' < 'o'
      {{"oXL-0893.NFO", "Oxl-0893.nfo", "x"}, 1},        // "Ox" < "oX"
      {{"OXL-0893.NFO.bak", "OXL-0893.NF", "NFO"}, -1},  // no partial names
      {{}, -1},
  };
  for (const auto& c : cases) {
    const auto chosen = ChooseName(c.names, "OXL-0893.NFO");
    EXPECT_EQ(chosen ? static_cast<int>(*chosen) : -1, c.chosen)
        << ::testing::PrintToString(c.names);
  }
}

TEST(PackNames, AnArchiveTakesTheTopThenOneFolderDownNeverDeeper) {
  const struct {
    std::vector<std::string> paths;
    int chosen;
  } cases[] = {
      {{"pack/OXL-0893.NFO", "oxl-0893.nfo"}, 1},                 // the top wins over a folder
      {{"b/oxl-0893.nfo", "a/OXL-0893.NFO"}, 1},                  // exact in a folder
      {{"b/oxl-0893.nfo", "a/oxl-0893.NFO"}, 1},                  // byte order of the path
      {{"./OXL-0893.NFO"}, 0},                                    // tar's "./" prefix
      {{"OXL-0893.NFO", "OXL-0893.NFO"}, 0},                      // a name twice: the first
      {{"a/oxl-0893.nfo", "a/oxl-0893.nfo"}, 0},                  // folded, twice: the first
      {{"a/b/OXL-0893.NFO", "sub1/sub2/sub3/oxl-0893.nfo"}, -1},  // deeper: never
      {{"pack/", "OXL-0893.NFO/"}, 1},  // a folder of the name: as in a folder, it is found
      {{"/OXL-0893.NFO"}, -1},          // an empty folder name
      {{"../OXL-0893.NFO"}, -1},        // outside the archive
  };
  for (const auto& c : cases) {
    const auto chosen = ChooseMember(c.paths, "OXL-0893.NFO");
    EXPECT_EQ(chosen ? static_cast<int>(*chosen) : -1, c.chosen)
        << ::testing::PrintToString(c.paths);
  }
}

}  // namespace
