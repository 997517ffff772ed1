// The recorder's sound: the music as the player mixes it for the sound
// device, pulled from its capture sink. oxlview --record, its tests and its
// benchmark all take it from here.
//
// Header only: the driver's library does not link the recorder; only what
// does (oxlview-record, the recorder's tests and benchmark) includes this.
#pragma once

#include "music/player_testing.h"
#include "platform/record/recorder.h"

namespace driver {

inline platform::RecordAudio PlayerAudio() {
  platform::RecordAudio audio;
  audio.useCaptureSink = music::player_testing::UseCaptureSink;
  audio.playing = [] {
    return music::player_testing::CurrentRoute() == music::player_testing::Route::kCapture;
  };
  audio.pull = music::player_testing::PullHostFrames;
  return audio;
}

}  // namespace driver
