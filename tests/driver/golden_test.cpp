// A whole run on the headless machine compared, screen by screen, with the
// stored pictures in tests/driver/golden/: the device menu, the title show,
// the file menu and the viewer, as text (glyphs, then one letter per cell for
// its attribute). A change to any screen shows here as a diff of those files.
// To accept a deliberate change: OXL_UPDATE_GOLDEN=1 ./tests/test_driver
//   --gtest_filter='Golden.*' rewrites them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "machine/cp437.h"
#include "machine/crtc.h"
#include "machine/keyboard.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"
#include "music/player_testing.h"
#include "tests/support/reset.h"
#include "title/scroller.h"

namespace {

const std::filesystem::path kGoldenDir =
    std::filesystem::path(OXL_SOURCE_DIR) / "tests/driver/golden";

// The screen as text: 25 rows of glyphs, a line "--", 25 rows of attribute
// letters (the art sources' letters where they apply, else a hex pair).
std::string ScreenText() {
  std::string text;
  for (int row = 0; row < machine::kScreenRows; ++row) {
    for (int column = 0; column < machine::kScreenColumns; ++column) {
      text += machine::Cp437ToUtf8(machine::TextMemory[row * 160 + column * 2]);
    }
    text += '\n';
  }
  text += "--\n";
  for (int row = 0; row < machine::kScreenRows; ++row) {
    for (int column = 0; column < machine::kScreenColumns; ++column) {
      const std::uint8_t attribute = machine::TextMemory[row * 160 + column * 2 + 1];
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
  std::function<bool(const hosts::HeadlessHost&)> ready;
  std::string snapshot;  // empty: none
  machine::KeyStroke key;
  bool ctrlBreak = false;  // Ctrl+Break in place of the key
};

bool WaitsForKey(const hosts::HeadlessHost& host) {
  return host.waitingForKey();
}
std::function<bool(const hosts::HeadlessHost&)> TitleFrames(std::uint32_t frames) {
  return
      [frames](const hosts::HeadlessHost&) { return title::scroller.titleFrameCounter >= frames; };
}

constexpr machine::KeyStroke kDown{0, 80}, kUp{0, 72}, kRight{0, 77}, kPageDown{0, 81},
    kEnter{13, 0}, kEsc{27, 0}, kSpace{' ', 0};

// The golden run: every screen, with "No  Sound" chosen after a look at
// another device's rates.
const std::vector<Step> kGoldenPlay = {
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

// A run with music: the Sound Blaster Pro plays the pack's module into the
// player's offline pull, a text file is paged, and the music fades at the end.
const std::vector<Step> kMusicPlay = {
    {WaitsForKey, "", kDown},
    {WaitsForKey, "", kDown},
    {WaitsForKey, "", kDown},
    {WaitsForKey, "", kDown},
    {WaitsForKey, "", kEnter},  // Sound Blaster Pro
    {TitleFrames(100), "title_frame_100", kSpace},
    {WaitsForKey, "", kDown},
    {WaitsForKey, "", kEnter},  // the second text file
    {WaitsForKey, "viewer", kPageDown},
    {WaitsForKey, "", kEsc},
    {WaitsForKey, "", kEsc},
    {WaitsForKey, "", kEnter},
};

// A run broken off by Ctrl+Break in the viewer while the music plays: the
// text file's store still held, the module still playing.
const std::vector<Step> kBrokenPlay = {
    {WaitsForKey, "", kDown},      {WaitsForKey, "", kDown},    {WaitsForKey, "", kDown},
    {WaitsForKey, "", kDown},      {WaitsForKey, "", kEnter},  // Sound Blaster Pro
    {TitleFrames(30), "", kSpace}, {WaitsForKey, "", kEnter},  // the NFO
    {WaitsForKey, "", kPageDown},  {WaitsForKey, "", {}, true},
};

std::uint64_t Fnv(const void* data, std::size_t size) {
  std::uint64_t hash = 14695981039346656037u;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
  return hash;
}

// What the machine and the player show at one yield point.
struct YieldRecord {
  std::uint64_t micros = 0;
  std::uint64_t textMemory = 0;  // a hash of all 32 KiB, the saved rows included
  std::uint64_t dac = 0;         // a hash of the 256 entries
  int cursorCell = 0;
  bool cursorHidden = false;
  bool waitingForKey = false;
  std::uint32_t titleFrame = 0;
  // The music as it is heard: where it goes, at what rate and levels.
  music::player_testing::Route route = music::player_testing::Route::kNone;
  int modelRate = 0;
  std::uint32_t levels = 0;  // only while a module plays
  bool operator==(const YieldRecord&) const = default;
};

std::string Describe(const YieldRecord& r) {
  std::ostringstream out;
  out << "at " << r.micros << " us: text memory " << std::hex << r.textMemory << ", DAC " << r.dac
      << std::dec << ", cursor " << r.cursorCell << (r.cursorHidden ? " hidden" : "")
      << (r.waitingForKey ? ", waiting for a key" : "") << ", title frame " << r.titleFrame
      << ", route " << static_cast<int>(r.route) << " at " << r.modelRate << " Hz, levels "
      << std::hex << r.levels;
  return out.str();
}

// Everything a headless run records: its screens, every yield, the music
// heard, the host's counts and how it ended.
struct RunRecord {
  std::vector<std::pair<std::string, std::string>> shots;
  std::vector<YieldRecord> yields;
  std::vector<std::uint64_t> music;  // a hash of 2,048 frames every 25 title frames
  std::size_t stepsPlayed = 0;
  std::uint64_t hostYields = 0, waitedMicros = 0, interruptChecks = 0, endMicros = 0;
  machine::ProgramEnded end{-1, "RunProgram returned"};
};

// One whole run of `play` on a new headless machine, after the one reset
// every test uses, in the pack's folder; the music through the offline pull.
RunRecord PlayRun(const std::vector<Step>& play) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  RunRecord record;
  {
    hosts::HeadlessHost host;
    test_support::ResetEverything();
    music::PlayOffline(true);
    std::uint32_t lastFrame = 0;
    host.onYield = [&](hosts::HeadlessHost& h) {
      namespace pt = music::player_testing;
      YieldRecord y;
      y.micros = h.NowMicros();
      y.textMemory = Fnv(machine::TextMemory, machine::kTextMemoryBytes);
      std::uint8_t dac[256 * 3];
      for (int i = 0; i < 256; ++i) {
        const machine::DacRgb rgb = machine::DacEntry(i);
        dac[3 * i] = rgb.red, dac[3 * i + 1] = rgb.green, dac[3 * i + 2] = rgb.blue;
      }
      y.dac = Fnv(dac, sizeof dac);
      y.cursorCell = machine::CrtcCursorCell();
      y.cursorHidden = machine::CrtcCursorHidden();
      y.waitingForKey = h.waitingForKey();
      y.titleFrame = title::scroller.titleFrameCounter;
      y.route = pt::CurrentRoute();
      if (y.route != pt::Route::kNone) {
        y.modelRate = pt::PlayingModel().rateHz;
        y.levels = pt::ChannelLevels();
      }
      record.yields.push_back(y);
      if (y.titleFrame != lastFrame && y.titleFrame % 25 == 0 && y.route == pt::Route::kOffline) {
        std::vector<float> frames(2048 * music::kOfflineChannels);
        music::PullOffline(frames.data(), 2048);
        record.music.push_back(Fnv(frames.data(), frames.size() * sizeof(float)));
      }
      lastFrame = y.titleFrame;
      std::size_t& next = record.stepsPlayed;
      if (next == play.size() || h.KeysNotYetTyped() > 0 || !play[next].ready(h)) return;
      if (!play[next].snapshot.empty())
        record.shots.emplace_back(play[next].snapshot, ScreenText());
      if (play[next].ctrlBreak) {
        h.TypeBreak();
      } else {
        h.TypeKey(play[next].key);
      }
      ++next;
    };
    try {
      driver::RunProgram();
    } catch (const machine::ProgramEnded& end) {
      record.end = end;
    }
    record.hostYields = host.yields();
    record.waitedMicros = host.waitedMicros();
    record.interruptChecks = host.interruptChecks();
    record.endMicros = host.NowMicros();
  }
  std::filesystem::current_path(previous);
  test_support::ResetEverything();
  return record;
}

// The run's screens against tests/driver/golden/ (or written there).
void ExpectGoldenScreens(const RunRecord& run) {
  const bool update = std::getenv("OXL_UPDATE_GOLDEN") != nullptr;
  for (const auto& [name, actual] : run.shots) {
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

}  // namespace

TEST(Golden, AWholeRunShowsTheStoredScreens) {
  const RunRecord run = PlayRun(kGoldenPlay);
  EXPECT_EQ(run.end.exitCode, 0);
  EXPECT_EQ(run.stepsPlayed, kGoldenPlay.size()) << "the run ended before the play did";
  ExpectGoldenScreens(run);
}

// Nothing of one run outlives the reset: the same run again in the same
// process is the same run, yield for yield (screen, palette, cursor, clock,
// music), with the same screens, counts and end; so is a run after one that
// Ctrl+Break ended half way. A module's state that its reset leaves behind
// shows here.
TEST(Golden, TheSameRunAgainInTheSameProcessIsTheSameRun) {
  const struct {
    const char* name;
    const std::vector<Step>& play;
    const std::vector<Step>* between;  // a run of its own between the two
  } cases[] = {
      {"golden", kGoldenPlay, nullptr},
      {"music", kMusicPlay, nullptr},
      {"golden after a run broken off in the viewer", kGoldenPlay, &kBrokenPlay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunRecord first = PlayRun(c.play);
    if (c.between != nullptr) {
      const RunRecord broken = PlayRun(*c.between);
      ASSERT_EQ(broken.stepsPlayed, c.between->size());
      ASSERT_EQ(broken.end.exitCode, 255);
      ASSERT_EQ(broken.yields.back().route, music::player_testing::Route::kOffline)
          << "the music still played when the run ended";
    }
    const RunRecord again = PlayRun(c.play);
    ASSERT_EQ(first.stepsPlayed, c.play.size()) << "the run ended before the play did";
    EXPECT_EQ(first.end.exitCode, 0);
    if (&c.play == &kGoldenPlay) ExpectGoldenScreens(again);
    if (&c.play == &kMusicPlay) {
      EXPECT_GE(first.music.size(), 3u) << "the music was heard";
      EXPECT_TRUE(std::any_of(first.yields.begin(), first.yields.end(), [](const YieldRecord& y) {
        return y.route == music::player_testing::Route::kOffline && y.levels == 0x01010101u;
      })) << "the music faded to level 1";
    }
    EXPECT_EQ(again.stepsPlayed, first.stepsPlayed);
    EXPECT_EQ(again.end.exitCode, first.end.exitCode);
    EXPECT_EQ(again.end.report, first.end.report);
    EXPECT_EQ(again.end.detail, first.end.detail);
    EXPECT_EQ(again.hostYields, first.hostYields);
    EXPECT_EQ(again.waitedMicros, first.waitedMicros);
    EXPECT_EQ(again.interruptChecks, first.interruptChecks);
    EXPECT_EQ(again.endMicros, first.endMicros);
    EXPECT_EQ(again.music, first.music);
    ASSERT_EQ(again.shots.size(), first.shots.size());
    for (std::size_t i = 0; i < first.shots.size(); ++i) {
      EXPECT_EQ(again.shots[i].second, first.shots[i].second) << first.shots[i].first;
    }
    const std::size_t yields = std::min(first.yields.size(), again.yields.size());
    for (std::size_t i = 0; i < yields; ++i) {
      if (again.yields[i] == first.yields[i]) continue;
      ADD_FAILURE() << "yield " << i << " differs\n  first: " << Describe(first.yields[i])
                    << "\n  again: " << Describe(again.yields[i]);
      break;
    }
    EXPECT_EQ(again.yields.size(), first.yields.size());
  }
}
