/*
 * Lists the places where the recorder may stand, then replaces this process with the first one
 * that may be executed. The list's order decides which copy wins, and the caller gets control back
 * only with an error line to print.
 */
#include "driver/recorder_launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "driver/options.h"

namespace driver {

std::vector<std::string> RecorderCandidates() {
#ifdef OXL_RECORDER_PATH
  std::vector<std::string> found;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, only the built-in path is listed.
  if (!ec) {
    found.push_back((self.parent_path() / "oxlview-record").string());
    // An install moved as a whole (or staged under DESTDIR) finds it too.
    found.push_back((self.parent_path() / OXL_RECORDER_FROM_BIN / "oxlview-record").string());
  }
  found.emplace_back(OXL_RECORDER_PATH);
  return found;
#else
  return {};
#endif
}

std::string LaunchRecorder(char* const argv[], const std::vector<std::string>& candidates) {
  if (candidates.empty()) {
    return "oxlview: --record: this oxlview was built without the recorder (OXL_RECORD=OFF)";
  }
  std::string tried;
  int error = ENOENT;
  for (const std::string& path : candidates) {
    if (::access(path.c_str(), X_OK) != 0) {
      error = errno;
      continue;
    }
    ::execv(path.c_str(), argv);
    error = errno;  // it exists but would not start
    tried = path;
    break;
  }
  // No candidate passed the access check: `error` is the last one's errno, so the last path is
  // named with it.
  if (tried.empty()) tried = candidates.back();
  return "oxlview: --record: the recorder is not installed (" + Printable(tried) + ": " +
         std::strerror(error) + ")";
}

}  // namespace driver
