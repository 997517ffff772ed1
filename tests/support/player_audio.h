// The recorder's sound for tests and benchmarks: the music as the player mixes
// it, pulled from its capture sink, as oxlview --record takes it.
#pragma once

#include "hosts/record/recorder.h"
#include "music/player_testing.h"

namespace test_support {

inline hosts::record::RecordAudio PlayerAudio() {
  hosts::record::RecordAudio audio;
  audio.useCaptureSink = music::player_testing::UseCaptureSink;
  audio.playing = [] {
    return music::player_testing::CurrentRoute() == music::player_testing::Route::kCapture;
  };
  audio.pull = music::player_testing::PullHostFrames;
  return audio;
}

}  // namespace test_support
