// Recording the show: the program plays on the headless machine's virtual
// clock, faster than real time, typing the keys of a key script, and every
// 70 Hz frame of the raster goes into a video file with the music as the
// player mixed it for the sound device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "hosts/program_run.h"
#include "machine/raster.h"

namespace hosts::record {

// Where the music comes from: the module player's offline pull.
struct RecordAudio {
  std::function<void(bool)> playOffline;  // before the run with true, after it with false
  std::function<bool()> playing;          // a module plays offline now
  // Up to the next `frames` frames, 48 kHz stereo, as a device gets them;
  // how many it rendered. The recorder fills the rest with silence.
  std::function<int(float*, int)> pull;
};

struct RecordSettings {
  std::string path;       // .mkv, .webm, .mp4 or .png, as the caller named it
  std::string codecName;  // empty: by the file's extension
  std::string keysPath;   // a key script's file, "-" standard input; empty: `script`
  std::string script;     // the key script's text without keysPath (the driver's default show)
  machine::DotsPerCell dots = machine::DotsPerCell::kNine;
  int threads = 0;       // cores to use; 0: as many as this process may run on
  bool progress = true;  // a progress line on stderr, when it is a terminal
  // Tests: told "close" before the unfinished file is flushed to the disk
  // and "rename", with the signals held off, before it is renamed into place.
  std::function<void(std::string_view)> onFileStep;
};

// The status of a recording that could not be written: the file's folder
// missing or not writable, a write or an encoder failed. Nothing is written
// then, and an earlier file of the name is kept. Settings that cannot be
// followed (the name, the codec, the key script) are kUsageExit, nothing
// written either.
inline constexpr int kRecordingFailedExit = 73;

// Counts of a recording, for tests and the benchmark.
struct RecordStats {
  std::uint64_t frames = 0;
  std::uint64_t audioFrames = 0;
  std::uint64_t showMicros = 0;
  int programExitCode = 0;
  bool ranOut = false;  // the key script was used up before the program ended
};

struct RecordResult {
  // The process exit status: the show's own (0; a run-time error's code, the
  // file written; 255 when the script's break ends it), kUsageExit, or
  // kRecordingFailedExit.
  int status = 0;
  RecordStats stats;  // all 0 when nothing was written
};

// Plays `program` and writes the recording. The file appears only when it is
// complete: it is written under a hidden unique name beside it and renamed
// into place. Messages go to stderr, one line each. A signal that would end
// the process (Ctrl+C, a hang-up, ...) removes the unfinished file and then
// ends it as the signal does (130 for Ctrl+C).
RecordResult RecordShow(void (*program)(), void (*releaseDevices)(), const RecordSettings& settings,
                        const RecordAudio& audio);

}  // namespace hosts::record
