// The recorder is a program of its own, oxlview-record: FFmpeg's libraries
// are loaded only by a run that records, never by a terminal or window run.
// `oxlview --record` starts it in its own place with the same arguments.
#pragma once

#include <string>
#include <vector>

namespace driver {

// Where to look for the recorder, in order: beside this executable (a build
// tree), where the install puts it relative to this executable, then where
// `make install` put it. Empty when this build has none.
std::vector<std::string> RecorderCandidates();

// Runs the first candidate that exists in this process's place (execv) with
// `argv`; returns only when none could be started, with the line that says
// why ("oxlview: ..."), for stderr and exit status 2.
std::string LaunchRecorder(char* const argv[], const std::vector<std::string>& candidates);

}  // namespace driver
