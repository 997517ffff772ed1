// The module player: statuses, what a start plays, channel volumes, the loop,
// the Sound Blaster Pro mode, and what StopPlayer gives back.
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "music/mod_layout.h"
#include "music/module_player.h"
#include "music/player_testing.h"
#include "tests/support/music_fixture.h"

namespace {

using music::player_testing::Route;
using music_test::PlayerTest;
using music_test::Rms;

TEST_F(PlayerTest, StartPlaysSoundAtTheChosenRate) {
  CopyPackFile("QW-TRANS.MOD");
  ASSERT_EQ(Play("QW-TRANS.MOD", music::kDeviceLptDac, 17000), music::kPlayStarted);
  EXPECT_EQ(music::player_testing::CurrentRoute(), Route::kOffline);
  EXPECT_EQ(music::player_testing::PlayingModel().rateHz, 17000);
  EXPECT_EQ(music::player_testing::PlayingModel().channels, 1);
  // Four seconds in, past the hats-only opening bars.
  std::vector<float> model = Render(4 * 17000);
  EXPECT_GT(Rms(model, 17000), 0.02);
  std::vector<float> host(48000 * 2);
  music::PullOffline(host.data(), 48000);
  EXPECT_GT(Rms(host), 0.02);
}

TEST_F(PlayerTest, FailedStartsReportTheirStatusAndPlayNothing) {
  CopyPackFile("QW-TRANS.MOD");
  std::vector<std::uint8_t> full = music_test::ReadFile("QW-TRANS.MOD");
  music_test::WriteFile(
      "HALF.MOD", {full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2)});
  music_test::WriteFile("SHORT.MOD", {full.begin(), full.begin() + 1100});
  music_test::WriteFile("README.TXT", std::vector<std::uint8_t>(3000, 'x'));
  std::filesystem::create_directory("SUBDIR");
  const std::string longName(53, 'A');
  struct Case {
    std::string name;
    std::uint16_t status;
  } cases[] = {
      {"MISSING.MOD", music::kPlayNotAModule},
      {"README.TXT", music::kPlayNotAModule},
      {"HALF.MOD", music::kPlayNotAModule},
      {"SHORT.MOD", music::kPlayNotAModule},
      {"SUBDIR", music::kPlayNotAModule},
      {longName, music::kPlayNotAModule},
      {"SUBDIR/../QW-TRANS.MOD", music::kPlayNotAModule},
      {"", music::kPlayNotAModule},
  };
  music::InitPlayer();
  for (const Case& c : cases) {
    EXPECT_EQ(Play(c.name.c_str()), c.status) << c.name;
    EXPECT_EQ(music::player_testing::CurrentRoute(), Route::kNone) << c.name;
  }
  // The line after the run names each failed start and why.
  const std::string why = music::MusicNotPlayedReason();
  for (const char* part :
       {"MISSING.MOD: No such file or directory", "README.TXT: not a four-channel MOD module",
        "SUBDIR: Is a directory", "HALF.MOD: not a four-channel MOD module"}) {
    EXPECT_NE(why.find(part), std::string::npos) << part << " in: " << why;
  }
  // 52 characters is still a name.
  const std::string longest = std::string(52 - 4, 'B') + ".MOD";
  std::filesystem::copy_file("QW-TRANS.MOD", longest);
  EXPECT_EQ(Play(longest.c_str()), music::kPlayStarted);
  EXPECT_EQ(music::MusicNotPlayedReason(), "");  // one start played: nothing to say
}

// A start must never wait for anything: a FIFO in a module's place would
// block a plain open until a writer came. Devices are not modules either.
TEST_F(PlayerTest, OnlyARegularFileIsReadAndTheOpenNeverWaits) {
  ASSERT_EQ(::mkfifo("FIFO.MOD", 0600), 0);
  std::filesystem::create_symlink("/dev/zero", "ZERO.MOD");
  std::filesystem::create_symlink("/dev/urandom", "RANDOM.MOD");
  CopyPackFile("QW-TRANS.MOD");
  std::filesystem::create_symlink("QW-TRANS.MOD", "LINK.MOD");  // a link to a module is one
  std::atomic<bool> done{false};
  bool rescued = false;
  // Should the open block, a writer comes after two seconds and the test fails.
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      rescued = true;
      const int fd = ::open("FIFO.MOD", O_WRONLY);
      if (fd >= 0) ::close(fd);
    }
  });
  for (const char* name : {"FIFO.MOD", "ZERO.MOD", "RANDOM.MOD"}) {
    EXPECT_EQ(Play(name), music::kPlayNotAModule) << name;
    EXPECT_EQ(music::player_testing::CurrentRoute(), Route::kNone) << name;
  }
  done = true;
  watchdog.join();
  EXPECT_FALSE(rescued) << "opening the FIFO waited for a writer";
  EXPECT_EQ(Play("LINK.MOD"), music::kPlayStarted);
}

// libopenmpt picks the format itself; what passed the layout check must also
// be what it loaded.
TEST_F(PlayerTest, AnotherFormatThatPassesTheLayoutCheckDoesNotPlay) {
  const std::vector<std::uint8_t> s3m = music_test::S3mPassingTheModCheck();
  ASSERT_TRUE(music::ReadModLayout(s3m).has_value());
  music_test::WriteFile("DISGUISE.MOD", s3m);
  EXPECT_EQ(Play("DISGUISE.MOD"), music::kPlayNotAModule);
  EXPECT_EQ(music::player_testing::CurrentRoute(), Route::kNone);
  EXPECT_EQ(Play("DISGUISE.MOD", music::kDeviceSoundBlaster, 22000, 1), music::kPlayNotAModule);
}

TEST_F(PlayerTest, SecondStartReportsAlreadyPlayingAndTheFirstPlaysOn) {
  CopyPackFile("QW-TRANS.MOD");
  CopyPackFile("OXL1.DAT");
  ASSERT_EQ(Play("QW-TRANS.MOD"), music::kPlayStarted);
  Render(1000);
  const double song = music::player_testing::SongSeconds();
  EXPECT_EQ(Play("OXL1.DAT"), music::kPlayAlreadyPlaying);
  EXPECT_EQ(Play("MISSING.MOD"), music::kPlayAlreadyPlaying);
  EXPECT_EQ(music::player_testing::SongSeconds(), song);
  EXPECT_EQ(music::player_testing::FramesRendered(), 1000u);
  Render(1000);
  EXPECT_EQ(music::player_testing::FramesRendered(), 2000u);
}

TEST_F(PlayerTest, FileOverTheMemoryBudgetReportsOutOfMemory) {
  CopyPackFile("QW-TRANS.MOD");
  CopyPackFile("OXL1.DAT");
  music::player_testing::SetMemoryBudget(16 * 1024);
  EXPECT_EQ(Play("QW-TRANS.MOD"), music::kPlayOutOfMemory);
  EXPECT_EQ(music::player_testing::CurrentRoute(), Route::kNone);
  EXPECT_EQ(Play("OXL1.DAT"), music::kPlayStarted);  // the small module fits
  music::StopPlayer();
  // The budget is what may be held: a module of exactly its size plays.
  const std::size_t size = std::filesystem::file_size("QW-TRANS.MOD");
  music::InitPlayer();
  music::player_testing::SetMemoryBudget(size - 1);
  EXPECT_EQ(Play("QW-TRANS.MOD"), music::kPlayOutOfMemory);
  EXPECT_EQ(music::MusicNotPlayedReason(), "QW-TRANS.MOD: larger than the player's " +
                                               std::to_string(size - 1) + " bytes of memory");
  music::player_testing::SetMemoryBudget(size);
  EXPECT_EQ(Play("QW-TRANS.MOD"), music::kPlayStarted);
  music::StopPlayer();
  music::player_testing::SetMemoryBudget(0);
  EXPECT_EQ(Play("QW-TRANS.MOD"), music::kPlayStarted);
}

TEST_F(PlayerTest, VolumesScaleTheSignalInProportion) {
  music_test::WriteFile("HELD.MOD", modmaker::WriteMod(music_test::HeldNotes()));
  // A device with no quantising shows the proportion undisturbed; the 8-bit DAC
  // keeps it within its steps.
  for (std::uint16_t device : {std::uint16_t{99}, music::kDeviceLptDac}) {
    ASSERT_EQ(Play("HELD.MOD", device, 20000), music::kPlayStarted);
    Render(2000);  // past the note's start
    const double full = Rms(Render(4000));
    ASSERT_GT(full, 0.1);
    for (int level : {128, 64, 16, 0}) {
      music::SetChannelVolumes(level, level, level, level);
      const double rms = Rms(Render(4000));
      EXPECT_NEAR(rms / full, level / 255.0, device == 99 ? 0.002 : 0.02)
          << "device " << device << " level " << level;
    }
    // One channel alone: its share only.
    music::SetChannelVolumes(255, 0, 0, 0);
    const double one = Rms(Render(4000));
    EXPECT_GT(one, 0.05 * full);
    EXPECT_LT(one, 0.8 * full);
    music::StopPlayer();
    music::SetChannelVolumes(255, 255, 255, 255);
  }
}

TEST_F(PlayerTest, VolumeChangeIsHeardWithinOneBuffer) {
  music_test::WriteFile("HELD.MOD", modmaker::WriteMod(music_test::HeldNotes()));
  ASSERT_EQ(Play("HELD.MOD", 99, 48000), music::kPlayStarted);
  std::vector<float> host(2048 * 2);
  music::PullOffline(host.data(), 2048);
  music::SetChannelVolumes(0, 0, 0, 0);
  music::PullOffline(host.data(), 1024);
  // What was rendered before the change (less than one render block) is gone
  // well before the end of the next buffer.
  EXPECT_LT(Rms(host, 2 * 256, 2 * 1024), 1e-6);
}

TEST_F(PlayerTest, LoopPlaysOnPastTheSongsEnd) {
  music_test::WriteFile("HELD.MOD", modmaker::WriteMod(music_test::HeldNotes()));
  ASSERT_EQ(Play("HELD.MOD", music::kDeviceLptDac, 10000), music::kPlayStarted);
  EXPECT_NEAR(music::player_testing::SongSeconds(), 2.56, 0.01);
  std::vector<float> out = Render(6 * 10000);
  for (int second = 0; second < 6; ++second) {
    EXPECT_GT(Rms(out, second * 10000 + 500, (second + 1) * 10000), 0.1) << "second " << second;
  }
}

TEST_F(PlayerTest, SbProDropsOnlyTheVolumeSlide) {
  // Channel 2 slides down from row 16 (0.64 s) on.
  music_test::WriteFile("SLIDE.MOD", modmaker::WriteMod(music_test::HeldNotes(16)));
  music_test::WriteFile("PLAIN.MOD", modmaker::WriteMod(music_test::HeldNotes()));
  auto take = [](const char* name, std::uint8_t sbPro) {
    EXPECT_EQ(Play(name, music::kDeviceSoundBlaster, 20000, sbPro), music::kPlayStarted);
    std::vector<float> out = Render(2 * 20000);
    music::StopPlayer();
    return out;
  };
  const std::vector<float> slide = take("SLIDE.MOD", 0);
  const std::vector<float> plain = take("PLAIN.MOD", 0);
  // Up to row 16 the two are the same; after it the slide is heard.
  const std::size_t row16 = 20000 * 16 / 25;
  EXPECT_EQ(std::vector<float>(slide.begin(), slide.begin() + row16),
            std::vector<float>(plain.begin(), plain.begin() + row16));
  EXPECT_LT(Rms(slide, 20000 * 3 / 2), 0.9 * Rms(plain, 20000 * 3 / 2));
  // In Sound Blaster Pro mode the slide is gone and nothing else changes.
  EXPECT_EQ(take("SLIDE.MOD", 1), take("PLAIN.MOD", 1));
  // The module on disk is left as it was.
  EXPECT_GT(music::ClearVolumeSlides(
                *std::make_unique<std::vector<std::uint8_t>>(music_test::ReadFile("SLIDE.MOD"))),
            0);
}

TEST_F(PlayerTest, StopGivesEverythingBackAndIsANoOpWhenNothingPlays) {
  CopyPackFile("OXL1.DAT");
  music::StopPlayer();
  music::StopPlayer();
  // A first thread makes the runtime start any helper thread of its own
  // (ThreadSanitizer does), so the count below is only the player's.
  std::thread([] {}).join();
  const int threads = music_test::ThreadCount();
  struct Case {
    const char* driver;
    Route route;
  } cases[] = {{"dummy", Route::kDevice}, {"no-such-driver", Route::kSilentSink}};
  music::PlayOffline(false);
  for (const Case& c : cases) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    music::InitPlayer();
    EXPECT_FALSE(music::PlayedWithoutOutput());
    ASSERT_EQ(Play("OXL1.DAT", music::kDeviceSoundBlaster, 11000), music::kPlayStarted) << c.driver;
    EXPECT_EQ(music::player_testing::CurrentRoute(), c.route) << c.driver;
    // Only the silent sink is reported after the run.
    EXPECT_EQ(music::PlayedWithoutOutput(), c.route == Route::kSilentSink) << c.driver;
    // It plays on its own, at about real time, while the levels change under it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int level = 255; music::player_testing::FramesRendered() < 11000 / 5 &&
                          std::chrono::steady_clock::now() < until;
         level = level > 1 ? level - 1 : 255) {
      music::SetChannelVolumes(level, level, level, level);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(music::player_testing::FramesRendered(), 11000u / 5) << c.driver;
    music::SetChannelVolumes(10, 10, 10, 10);
    music::StopPlayer();
    EXPECT_EQ(music::player_testing::CurrentRoute(), Route::kNone);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << c.driver;
    EXPECT_EQ(music_test::ThreadCount(), threads) << c.driver;
    music::StopPlayer();
    music::SetChannelVolumes(255, 255, 255, 255);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST_F(PlayerTest, DiskDriverReceivesTheMusic) {
  CopyPackFile("OXL1.DAT");
  const std::string file = (dir_ / "out.raw").string();
  music::PlayOffline(false);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ASSERT_EQ(Play("OXL1.DAT", music::kDeviceLptDac, 22000), music::kPlayStarted);
  EXPECT_EQ(music::player_testing::CurrentRoute(), Route::kDevice);
  // 48 kHz stereo float: at least a quarter second reaches the "device".
  ASSERT_TRUE(music_test::WaitForFileBytes(file, 48000u * 8 / 4));
  music::StopPlayer();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("SDL_DISKAUDIOFILE");
  const std::vector<std::uint8_t> bytes = music_test::ReadFile(file);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  EXPECT_GT(Rms(samples), 0.02);
}

// The closing fade as the program plays it (255 down to 1, 2 ms a step) on a
// device, recorded by SDL's disk driver: the ramp is heard to its end and the
// file ends in silence, without a step larger than the music's own.
TEST_F(PlayerTest, FadeOutEndsInSilenceOnTheDevice) {
  // Held notes: the sound never pauses by itself, so any silence is the end's.
  music_test::WriteFile("HELD.MOD", modmaker::WriteMod(music_test::HeldNotes()));
  const std::string file = (dir_ / "fade.raw").string();
  music::PlayOffline(false);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  ASSERT_EQ(Play("HELD.MOD", music::kDeviceSoundBlaster, 22050), music::kPlayStarted);
  ASSERT_EQ(music::player_testing::CurrentRoute(), Route::kDevice);
  // A second and a half at full volume before the fade.
  ASSERT_TRUE(music_test::WaitForFileBytes(file, 1500u * 48 * 2 * sizeof(float)));
  for (int level = 255; level >= 1; --level) {
    music::SetChannelVolumes(level, level, level, level);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const auto stopStart = std::chrono::steady_clock::now();
  music::StopPlayer();
  const auto stopTook = std::chrono::steady_clock::now() - stopStart;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("SDL_DISKAUDIOFILE");

  const std::vector<std::uint8_t> bytes = music_test::ReadFile(file);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  constexpr std::size_t kMs = 48 * 2;  // 48 kHz stereo
  ASSERT_GT(samples.size(), 1500 * kMs);
  // The music's own largest step between two samples of a channel, at full volume.
  auto largestStep = [&samples](std::size_t from, std::size_t to) {
    double step = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 2); i < to; ++i) {
      step = std::max(step, double{std::abs(samples[i] - samples[i - 2])});
    }
    return step;
  };
  const double musicStep = largestStep(200 * kMs, 1400 * kMs);
  ASSERT_GT(musicStep, 0.01);
  const std::size_t end = samples.size();
  auto peak = [&samples](std::size_t from, std::size_t to) {
    double p = 0.0;
    for (std::size_t i = from; i < to; ++i) p = std::max(p, double{std::abs(samples[i])});
    return p;
  };
  // The last 20 ms are silent.
  EXPECT_EQ(peak(end - 20 * kMs, end), 0.0);
  // The ramp's last 100 ms and the play-out after it step no more than the music does.
  EXPECT_LE(largestStep(end - 200 * kMs, end), musicStep);
  // Playing out adds a few device buffers at most to the 510 ms of the ramp.
  EXPECT_LT((std::chrono::duration<double, std::milli>(stopTook).count()), 150.0);
}

}  // namespace
