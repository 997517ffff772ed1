// A whole run on the headless machine compared, screen by screen, with the
// stored pictures in tests/driver/golden/: the device menu, the title show,
// the file menu and the viewer, as text (glyphs, then one letter per cell for
// its attribute). A change to any screen shows here as a diff of those files.
// To accept a deliberate change: OXL_UPDATE_GOLDEN=1 ./tests/test_driver
//   --gtest_filter='Golden.*' rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "platform/cp437.h"
#include "platform/headless_host.h"
#include "platform/keyboard.h"
#include "platform/text_memory.h"
#include "tests/support/reset.h"
#include "title/scroller.h"

namespace {

const std::filesystem::path kGoldenDir =
    std::filesystem::path(OXL_SOURCE_DIR) / "tests/driver/golden";

// The screen as text: 25 rows of glyphs, a line "--", 25 rows of attribute
// letters (the art sources' letters where they apply, else a hex pair).
std::string ScreenText() {
  std::string text;
  for (int row = 0; row < platform::kScreenRows; ++row) {
    for (int column = 0; column < platform::kScreenColumns; ++column) {
      text += platform::Cp437ToUtf8(platform::TextMemory[row * 160 + column * 2]);
    }
    text += '\n';
  }
  text += "--\n";
  for (int row = 0; row < platform::kScreenRows; ++row) {
    for (int column = 0; column < platform::kScreenColumns; ++column) {
      const std::uint8_t attribute = platform::TextMemory[row * 160 + column * 2 + 1];
      switch (attribute) {
        case 0x00:
          text += 'K';
          break;
        case 0x07:
          text += 'G';
          break;
        case 0x08:
          text += 'D';
          break;
        case 0x0F:
          text += 'W';
          break;
        case 0x70:
          text += 'k';
          break;
        case 0x77:
          text += 'g';
          break;
        case 0x78:
          text += 'd';
          break;
        case 0x7F:
          text += 'w';
          break;
        default: {
          static const char hex[] = "0123456789ABCDEF";
          text += '[';
          text += hex[attribute >> 4];
          text += hex[attribute & 15];
          text += ']';
        }
      }
    }
    text += '\n';
  }
  return text;
}

struct Step {
  std::function<bool(const platform::HeadlessHost&)> ready;
  std::string snapshot;  // empty: none
  platform::KeyStroke key;
};

bool WaitsForKey(const platform::HeadlessHost& host) {
  return host.waitingForKey();
}
std::function<bool(const platform::HeadlessHost&)> TitleFrames(std::uint32_t frames) {
  return [frames](const platform::HeadlessHost&) {
    return title::scroller.titleFrameCounter >= frames;
  };
}

constexpr platform::KeyStroke kDown{0, 80}, kUp{0, 72}, kRight{0, 77}, kPageDown{0, 81},
    kEnter{13, 0}, kEsc{27, 0}, kSpace{' ', 0};

}  // namespace

TEST(Golden, AWholeRunShowsTheStoredScreens) {
  const std::vector<Step> play = {
      {WaitsForKey, "device_menu", kDown},
      {WaitsForKey, "", kRight},
      {WaitsForKey, "device_menu_pc_speaker_11000", kUp},
      {WaitsForKey, "", kEnter},  // "No  Sound"
      {TitleFrames(150), "title_frame_150", kSpace},
      {WaitsForKey, "file_menu", kEnter},
      {WaitsForKey, "viewer_nfo_top", kPageDown},
      {WaitsForKey, "viewer_nfo_page_down", kEsc},
      {WaitsForKey, "", kUp},
      {WaitsForKey, "file_menu_exit", kEnter},
  };
  const bool update = std::getenv("OXL_UPDATE_GOLDEN") != nullptr;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");

  platform::HeadlessHost host;
  test_support::ResetEverything();
  std::size_t next = 0;
  std::vector<std::pair<std::string, std::string>> shots;
  host.onYield = [&](platform::HeadlessHost& h) {
    if (next == play.size() || h.KeysNotYetTyped() > 0 || !play[next].ready(h)) return;
    if (!play[next].snapshot.empty()) shots.emplace_back(play[next].snapshot, ScreenText());
    h.TypeKey(play[next].key);
    ++next;
  };
  int exitCode = -1;
  try {
    driver::RunProgram();
  } catch (const platform::ProgramEnded& end) {
    exitCode = end.exitCode;
  }
  std::filesystem::current_path(previous);
  test_support::ResetEverything();

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(next, play.size()) << "the run ended before the play did";
  for (const auto& [name, actual] : shots) {
    const std::filesystem::path file = kGoldenDir / (name + ".txt");
    if (update) {
      std::ofstream(file, std::ios::binary) << actual;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file << " is missing (OXL_UPDATE_GOLDEN=1 writes it)";
    std::stringstream expected;
    expected << in.rdbuf();
    if (expected.str() == actual) continue;
    // Name the first line that differs; the whole picture goes beside the build.
    std::istringstream a(actual), e(expected.str());
    std::string lineA, lineE;
    int line = 1;
    while (std::getline(a, lineA) && std::getline(e, lineE) && lineA == lineE) ++line;
    const std::filesystem::path out = std::filesystem::path(OXL_BINARY_DIR) / "golden-actual";
    std::filesystem::create_directories(out);
    std::ofstream(out / (name + ".txt"), std::ios::binary) << actual;
    ADD_FAILURE() << name << " differs from " << file << " at line " << line
                  << ":\n  stored: " << lineE << "\n  shown:  " << lineA << "\n(whole screen in "
                  << out << ")";
  }
}
