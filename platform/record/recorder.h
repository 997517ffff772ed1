// Recording the show: the program plays on the headless machine's virtual
// clock, faster than real time, typing the keys of a key script, and every
// 70 Hz frame of the raster goes into a video file with the music as the
// player mixed it for the sound device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/raster.h"

namespace platform {

// Where the music comes from: the module player's capture sink.
struct RecordAudio {
  std::function<void(bool)> useCaptureSink;  // before the run with true, after it with false
  std::function<bool()> playing;             // a module plays into the capture sink now
  std::function<void(float*, int)> pull;  // the next frames, 48 kHz stereo, as a device gets them
};

struct RecordSettings {
  std::string path;       // .mkv or .webm
  std::string codecName;  // empty: by the file's extension
  std::string keysPath;   // empty: DefaultShowScript()
  DotsPerCell dots = DotsPerCell::kNine;
  bool progress = true;  // a progress bar on stderr, when it is a terminal
};

// What is wrong with these settings before anything runs (empty: nothing):
// the file's name, the codec, the key script.
std::string RecordingProblem(const RecordSettings& settings);

// Plays `program` and writes the recording. The file appears only when it is
// complete: a failure (or Ctrl+C) leaves none behind. Messages go to stderr
// as one line. Returns the process exit status: 0, 1 for a failed recording,
// 2 for bad settings.
int RecordShow(void (*program)(), void (*releaseDevices)(), const RecordSettings& settings,
               const RecordAudio& audio);

// Counts from the last RecordShow, for tests and the benchmark.
struct RecordStats {
  std::uint64_t frames = 0;
  std::uint64_t audioFrames = 0;
  std::uint64_t showMicros = 0;
  int programExitCode = 0;
};
RecordStats LastRecordStats();

}  // namespace platform
