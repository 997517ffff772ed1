// Shared pieces of the music tests: a scratch current directory, small
// fixture modules made with the pack's own module writer, and signal measures.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "music/module_player.h"
#include "music/player_testing.h"
#include "tests/support/reset.h"
#include "tools/modmaker/mod_writer.h"

namespace music_test {

// A looped 32-byte square wave at full default volume.
inline modmaker::Sample SquareSample() {
  modmaker::Sample s;
  s.name = "square";
  for (int i = 0; i < 32; ++i) s.data.push_back(i < 16 ? 100 : -100);
  s.loopStart = 0;
  s.loopLength = 32;
  return s;
}

// One pattern: a held note on the first `channels` channels from row 0; with `slideFromRow`
// >= 0 channel 2 slides its volume down (A0F) from that row on. Speed 2 (two
// ticks a row, 40 ms), so the song is 2.56 s long.
inline modmaker::Module HeldNotes(int slideFromRow = -1, int channels = 4) {
  modmaker::Module m;
  m.title = "fixture";
  m.samples = {SquareSample()};
  modmaker::Pattern p;
  for (int c = 0; c < channels; ++c) {
    p.rows[0][c] = {1, modmaker::NotePeriod(12 + 4 * c), 0, 0};
  }
  p.rows[0][0].effect = 0xF;  // speed 2
  p.rows[0][0].param = 2;
  if (slideFromRow >= 0) {
    for (int r = slideFromRow; r < 64; ++r) p.rows[r][1] = {0, 0, 0xA, 0x0F};
  }
  m.patterns = {p};
  m.order = {0};
  return m;
}

// An S3M module built to pass the four-channel MOD layout check: its header
// fields fall where a MOD has sample lengths, it carries a song length at
// 950 and "M.K." at 1,080, and it is padded to the length the check wants.
// libopenmpt loads it as the S3M it is.
inline std::vector<std::uint8_t> S3mPassingTheModCheck() {
  std::vector<std::uint8_t> f(1088 + 66, 0);
  const char title[] = "disguised";
  std::copy(title, title + sizeof title - 1, f.begin());
  f[0x1C] = 0x1A;
  f[0x1D] = 16;    // a module
  f[0x20] = 2;     // two orders
  f[0x24] = 1;     // one pattern
  f[0x28] = 0x20;  // made by tracker version 3.20
  f[0x29] = 0x13;
  f[0x2A] = 2;  // unsigned samples
  std::copy_n("SCRM", 4, f.begin() + 0x2C);
  f[0x30] = 64;    // global volume
  f[0x31] = 6;     // speed
  f[0x32] = 125;   // tempo
  f[0x33] = 0xB0;  // stereo, master volume 48
  for (int c = 0; c < 32; ++c)
    f[0x40 + c] = c < 4 ? static_cast<std::uint8_t>(c % 2 ? 8 + c : c) : 255;
  f[0x60] = 0;          // order 0: pattern 0
  f[0x61] = 255;        // end of song
  f[0x62] = 1088 / 16;  // pattern 0 at 1,088
  f[950] = 1;           // what the MOD check reads as a song length
  std::copy_n("M.K.", 4, f.begin() + 1080);
  f[1088] = 66;                      // packed pattern: its length, then 64 empty rows
  std::size_t wanted = 1084 + 1024;  // one MOD pattern, then the "sample lengths"
  for (int i = 0; i < 31; ++i) wanted += 2 * (std::size_t{f[42 + 30 * i]} << 8 | f[43 + 30 * i]);
  f.resize(std::max(f.size(), wanted));
  return f;
}

inline void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline double Peak(const std::vector<float>& v) {
  double peak = 0.0;
  for (float x : v) peak = std::max(peak, double{std::abs(x)});
  return peak;
}

inline double Rms(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  to = std::min(to, v.size());
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += double{v[i]} * v[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Waits until the file at `path` holds at least `bytes` bytes (what SDL's
// disk driver has written so far), for at most `seconds`.
inline bool WaitForFileBytes(const std::filesystem::path& path, std::uintmax_t bytes,
                             double seconds = 20.0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::error_code error;
  while (std::filesystem::file_size(path, error) < bytes || error) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Threads of this process, from /proc.
inline int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Runs each test in a fresh empty current directory with the offline pull on,
// and leaves the player stopped and at its defaults.
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("oxl-music-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    test_support::ResetEverything();
    music::PlayOffline(true);
    music::SetChannelVolumes(255, 255, 255, 255);
  }
  void TearDown() override {
    test_support::ResetEverything();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }

  // Copies one of the pack's modules into the current directory.
  static void CopyPackFile(const char* name) {
    std::filesystem::copy_file(std::filesystem::path(OXL_SOURCE_DIR) / "pack" / name, name,
                               std::filesystem::copy_options::overwrite_existing);
  }

  static std::uint16_t Play(const char* name, std::uint16_t device = music::kDeviceSoundBlaster,
                            std::uint16_t rate = 22000, std::uint8_t sbPro = 0) {
    std::uint16_t status = 99;
    music::PlayModule(status, device, rate, sbPro, 4, name);
    return status;
  }

  static std::vector<float> Render(int frames) {
    const int channels = music::player_testing::PlayingModel().channels;
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    music::player_testing::RenderModelFrames(out.data(), frames);
    return out;
  }

  std::filesystem::path home_;
  std::filesystem::path dir_;
};

}  // namespace music_test
