// The recorder's sound: the music as the player mixes it, through its offline
// pull. oxlview --record, its tests and its benchmark all take it from here.
//
// Header only: the driver's library does not link the recorder; only what
// does (oxlview-record, the recorder's tests and benchmark) includes this.
#pragma once

#include "hosts/record/recorder.h"
#include "music/module_player.h"

namespace driver {

inline hosts::record::RecordAudio PlayerAudio() {
  hosts::record::RecordAudio audio;
  audio.playOffline = music::PlayOffline;
  audio.playing = music::PlayingOffline;
  audio.pull = music::PullOffline;
  return audio;
}

}  // namespace driver
