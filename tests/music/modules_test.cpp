// The pack's modules and the MOD layout checks: the committed files are what
// the tool makes, they load and last as long as they should, and the layout
// reader and the effect A filter never go past the bytes a file holds.
#include <cstdlib>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "music/mod_layout.h"
#include "tests/support/music_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> PackFile(const char* name) {
  return music_test::ReadFile(fs::path(OXL_SOURCE_DIR) / "pack" / name);
}

TEST(PackModules, ToolRemakesTheCommittedBytes) {
  const fs::path tool = fs::path(OXL_BINARY_DIR) / "tools" / "modmaker" / "modmaker";
  ASSERT_TRUE(fs::exists(tool)) << "build the modmaker target first";
  const fs::path dir = fs::temp_directory_path() / ("oxl-modmaker-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string command =
      tool.string() + " " + (dir / "a.mod").string() + " " + (dir / "b.dat").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(music_test::ReadFile(dir / "a.mod"), PackFile("QW-TRANS.MOD"));
  EXPECT_EQ(music_test::ReadFile(dir / "b.dat"), PackFile("OXL1.DAT"));
  fs::remove_all(dir);
}

TEST(PackModules, LoadAsFourChannelModsOfTheExpectedLength) {
  struct Case {
    const char* name;
    double seconds;
    int patterns;
    std::size_t maxBytes;
  } cases[] = {{"QW-TRANS.MOD", 20 * 7.68, 12, 1 << 20}, {"OXL1.DAT", 4 * 7.68, 3, 9216}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = PackFile(c.name);
    EXPECT_LE(bytes.size(), c.maxBytes) << c.name;
    const std::optional<music::ModLayout> layout = music::ReadModLayout(bytes);
    ASSERT_TRUE(layout) << c.name;
    EXPECT_EQ(layout->patternCount, c.patterns) << c.name;
    EXPECT_EQ(layout->requiredBytes, bytes.size()) << c.name;
    std::ostringstream log;
    openmpt::module module(bytes, log);
    EXPECT_EQ(module.get_metadata("type"), "mod") << c.name;
    EXPECT_EQ(module.get_num_channels(), 4) << c.name;
    EXPECT_EQ(module.get_num_samples(), 31) << c.name;
    EXPECT_NEAR(module.get_duration_seconds(), c.seconds, 0.01) << c.name;
    // Effect A is used, so the Sound Blaster Pro mode is heard to differ.
    EXPECT_GT(music::ClearVolumeSlides(bytes), 20) << c.name;
    EXPECT_EQ(music::ClearVolumeSlides(bytes), 0) << c.name;
  }
}

TEST(ModLayoutTest, RejectsWhatIsNotACompleteFourChannelMod) {
  const std::vector<std::uint8_t> good = modmaker::WriteMod(music_test::HeldNotes(8));
  ASSERT_TRUE(music::ReadModLayout(good));
  EXPECT_EQ(music::ReadModLayout(good)->requiredBytes, good.size());
  struct Case {
    const char* what;
    std::size_t at;      // byte changed, or the length cut to
    int value;           // -1: cut the file at `at`
    bool reads = false;  // the edges that are still a module
  } cases[] = {
      {"six-channel tag", 1080, '6'},
      {"song length 0", 950, 0},
      {"song length 128, the whole order table", 950, 128, true},
      {"song length 129", 950, 129},
      {"order names pattern 200", 952 + 5, 200},
      {"order names a missing pattern", 952 + 5, 3},
      {"the last order entry names a missing pattern", 952 + 127, 3},
      {"sample longer than the file", 20 + 22, 0x40},
      {"the last sample longer than the file", 20 + 30 * 30 + 22, 0x40},
      {"cut in the header", 1000, -1},
      {"cut in the patterns", 1084 + 512, -1},
      {"cut in the samples", good.size() - 1, -1},
      {"empty", 0, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bad = good;
    if (c.value < 0) {
      bad.resize(c.at);
    } else {
      bad[c.at] = static_cast<std::uint8_t>(c.value);
    }
    if (c.reads) {
      ASSERT_TRUE(music::ReadModLayout(bad)) << c.what;
      EXPECT_EQ(music::ReadModLayout(bad)->songLength, c.value) << c.what;
      continue;
    }
    EXPECT_FALSE(music::ReadModLayout(bad)) << c.what;
    const std::vector<std::uint8_t> before = bad;
    EXPECT_EQ(music::ClearVolumeSlides(bad), 0) << c.what;
    EXPECT_EQ(bad, before) << c.what;  // left as it is
  }
}

TEST(ModLayoutTest, ClearVolumeSlidesTouchesOnlyEffectACells) {
  modmaker::Module m = music_test::HeldNotes(60);   // A0F on channel 2, rows 60-63
  m.patterns[0].rows[10][3] = {1, 428, 0xC, 0x20};  // other effects stay
  m.patterns[0].rows[11][2] = {1, 428, 0x4, 0xA0};  // an A in a parameter is no effect A
  const std::vector<std::uint8_t> original = modmaker::WriteMod(m);
  std::vector<std::uint8_t> cleared = original;
  EXPECT_EQ(music::ClearVolumeSlides(cleared), 4);
  for (std::size_t i = 0; i < original.size(); ++i) {
    const std::size_t cell = (i - 1084) / 4;
    const bool slideCell =
        i >= 1084 && i < 1084 + 1024 && cell / 4 >= 60 && cell % 4 == 1 && (i - 1084) % 4 >= 2;
    if (slideCell && (i - 1084) % 4 == 2) {
      EXPECT_EQ(cleared[i], original[i] & 0xF0) << i;
    } else if (slideCell) {
      EXPECT_EQ(cleared[i], 0) << i;
    } else {
      EXPECT_EQ(cleared[i], original[i]) << i;
    }
  }
}

// The pattern data ends with the last pattern's row 63, channel 4: its cell
// is cleared as any other, and the samples right after it are not touched.
TEST(ModLayoutTest, ClearVolumeSlidesReachesTheLastPatternsLastCell) {
  modmaker::Module m = music_test::HeldNotes();
  modmaker::Pattern last;
  last.rows[0][1] = {0, 0, 0xA, 0x01};
  last.rows[63][3] = {0, 0, 0xA, 0x0F};
  m.patterns.push_back(last);
  m.order = {0, 1};
  const std::vector<std::uint8_t> original = modmaker::WriteMod(m);
  const std::size_t lastCell = 1084 + 2 * 1024 - 4;
  ASSERT_EQ(original[lastCell + 2], 0x0A);
  std::vector<std::uint8_t> cleared = original;
  EXPECT_EQ(music::ClearVolumeSlides(cleared), 2);
  EXPECT_EQ(cleared[lastCell + 2], 0);
  EXPECT_EQ(cleared[lastCell + 3], 0);
  cleared[lastCell + 2] = original[lastCell + 2];
  cleared[lastCell + 3] = original[lastCell + 3];
  cleared[1084 + 1024 + 4 + 2] = original[1084 + 1024 + 4 + 2];
  cleared[1084 + 1024 + 4 + 3] = original[1084 + 1024 + 4 + 3];
  EXPECT_EQ(cleared, original) << "nothing but the two cells";
}

// The order table may name patterns up to 127: 128 patterns, the most a
// four-channel MOD holds; 128 is none.
TEST(ModLayoutTest, TheHighestPatternNumberIs127) {
  for (const int highest : {127, 128}) {
    SCOPED_TRACE(highest);
    std::vector<std::uint8_t> bytes = modmaker::WriteMod(music_test::HeldNotes());
    // Room for every pattern up to the highest, so that only the number counts.
    bytes.insert(bytes.begin() + 1084 + 1024, std::size_t(highest) * 1024, 0);
    bytes[952 + 1] = static_cast<std::uint8_t>(highest);
    const std::optional<music::ModLayout> layout = music::ReadModLayout(bytes);
    if (highest == 127) {
      ASSERT_TRUE(layout);
      EXPECT_EQ(layout->patternCount, 128);
      EXPECT_EQ(layout->requiredBytes, bytes.size());
    } else {
      EXPECT_FALSE(layout);
    }
  }
}

}  // namespace
