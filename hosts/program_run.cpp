/*
 * Runs the program, turns a return or whatever it throws into a RunEnd, and only then releases the
 * devices.
 */
#include "hosts/program_run.h"

#include <exception>

#include "machine/host.h"

namespace hosts {

RunEnd RunToEnd(const std::function<void()>& run, void (*releaseDevices)()) {
  RunEnd end;
  try {
    run();
  } catch (const machine::ProgramEnded& ended) {
    end.exitCode = ended.exitCode;
    end.report = ended.report;
    end.detail = ended.detail;
  } catch (const std::exception& error) {
    end.exitCode = kInternalErrorExit;
    end.failure = error.what();
  } catch (...) {
    end.exitCode = kInternalErrorExit;
    end.failure = "unexpected internal error";
  }
  // A throw from here is swallowed, so the outcome already held in end still reaches the caller.
  try {
    releaseDevices();
  } catch (...) {
    // The devices go away with the process anyway.
  }
  return end;
}

}  // namespace hosts
