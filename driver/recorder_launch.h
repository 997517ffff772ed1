// The recorder is a program of its own, oxlview-record: FFmpeg's libraries
// are loaded only by a run that records, never by a terminal or window run.
// `oxlview --record` starts it in its own place with the same arguments.
#pragma once

#include <string>
#include <vector>

namespace driver {

// Where to look for the recorder, in order, each place once: beside this
// executable (a build tree), where the install puts it relative to this
// executable, then where `make install` put it. Empty when this build has none.
std::vector<std::string> RecorderCandidates();

// The package that brings the recorder where a distribution ships it apart
// from the program (OXL_RECORDER_PACKAGE at configure time), else empty.
std::string RecorderPackage();

// Runs the first candidate that exists in this process's place (execv) with
// `argv`; returns only when none could be started, with the line that says
// why and where it looked ("oxlview: ...", naming `package` to install when
// there is one), for stderr and exit status 2.
std::string LaunchRecorder(char* const argv[], const std::vector<std::string>& candidates,
                           const std::string& package = "");

}  // namespace driver
