// The recorder's sound for tests and benchmarks: the music as the player mixes
// it, through its offline pull, as oxlview --record takes it.
#pragma once

#include "hosts/record/recorder.h"
#include "music/module_player.h"

namespace test_support {

inline hosts::record::RecordAudio PlayerAudio() {
  hosts::record::RecordAudio audio;
  audio.playOffline = music::PlayOffline;
  audio.playing = music::PlayingOffline;
  audio.pull = music::PullOffline;
  return audio;
}

}  // namespace test_support
