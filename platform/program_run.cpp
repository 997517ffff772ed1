/*
 * Turns the way a program stops, by returning or by throwing, into a RunEnd value, then releases
 * the devices.
 */
#include "platform/program_run.h"

#include <exception>

#include "platform/host.h"

namespace platform {

RunEnd RunToEnd(const std::function<void()>& run, void (*releaseDevices)()) {
  RunEnd end;
  try {
    run();
  } catch (const ProgramEnded& ended) {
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
  // Reached after a normal return and after a caught exception alike; a throw from here leaves the
  // result in end unchanged.
  try {
    releaseDevices();
  } catch (...) {
    // The devices go away with the process anyway.
  }
  return end;
}

}  // namespace platform
