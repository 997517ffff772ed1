// The module path on any bytes: the four-channel MOD layout check, the
// effect-A patcher, then the player's start (libopenmpt's load and its own
// check of what it loaded) and a little rendering of whatever plays.
//  - The patcher changes only pattern cells of what the check accepts, and
//    nothing of anything else.
//  - A start reports 0, 1 or 4 and nothing else; only a start that passed
//    the layout check may play.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/audio/offline_pull.h"
#include "music/mod_layout.h"
#include "music/module_player.h"
#include "music/player_testing.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Everything happens in a private directory: the player reads plain names.
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir =
      std::string(tmp ? tmp : "/tmp") + "/oxl-fuzz-module-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  Check(::chdir(dir.c_str()) == 0);
  music::UseOfflinePull(hosts::audio::OpenOfflinePull);
  music::PlayOffline(true);  // no sound device, ever
  music::InitPlayer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::optional<music::ModLayout> layout = music::ReadModLayout(bytes);
  std::vector<std::uint8_t> patched = bytes;
  const int changed = music::ClearVolumeSlides(patched);
  if (!layout) {
    Check(changed == 0 && patched == bytes);
  } else {
    Check(layout->requiredBytes <= size);
    const std::size_t patternEnd = layout->patternOffset + layout->patternCount * 1024;
    for (std::size_t i = 0; i < size; ++i) {
      if (i < layout->patternOffset || i >= patternEnd) Check(patched[i] == bytes[i]);
    }
  }

  std::FILE* file = std::fopen("FUZZ.MOD", "wb");
  Check(file != nullptr);
  Check(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);
  for (const std::uint8_t sbPro : {0, 1}) {
    std::uint16_t status = 99;
    music::SetChannelVolumes(255, 255, 255, 255);
    music::PlayModule(status, music::kDeviceSoundBlaster, 22050, sbPro, music::kPlayModeLoop,
                      "FUZZ.MOD");
    Check(status == music::kPlayStarted || status == music::kPlayNotAModule ||
          status == music::kPlayOutOfMemory);
    Check((status == music::kPlayStarted) ==
          (music::player_testing::CurrentRoute() != music::player_testing::Route::kNone));
    if (status == music::kPlayStarted) {
      Check(layout.has_value());
      float frames[2 * 512];
      music::player_testing::RenderModelFrames(frames, 512);
    }
    music::StopPlayer();
  }
  ::unlink("FUZZ.MOD");
  return 0;
}
