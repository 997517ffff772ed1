#include "driver/recorder_launch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "driver/options.h"

namespace driver {

std::vector<std::string> RecorderCandidates() {
#ifdef OXL_RECORDER_PATH
  std::vector<std::filesystem::path> places;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    places.push_back(self.parent_path() / "oxlview-record");
    // An install moved as a whole (or staged under DESTDIR) finds it too.
    places.push_back(self.parent_path() / OXL_RECORDER_FROM_BIN / "oxlview-record");
  }
  places.emplace_back(OXL_RECORDER_PATH);
  // Installed where it was built for, the last two are one place.
  std::vector<std::string> found;
  for (const std::filesystem::path& place : places) {
    std::string path = place.lexically_normal().string();
    if (std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
  }
  return found;
#else
  return {};
#endif
}

std::string RecorderPackage() {
#ifdef OXL_RECORDER_PACKAGE
  return OXL_RECORDER_PACKAGE;
#else
  return "";
#endif
}

std::string LaunchRecorder(char* const argv[], const std::vector<std::string>& candidates,
                           const std::string& package) {
  if (candidates.empty()) {
    return "oxlview: --record: this oxlview was built without the recorder (OXL_RECORD=OFF)";
  }
  // Each place looked in with why it did not do, one reason for all when
  // they share it (the usual: none is there).
  std::vector<std::pair<std::string, int>> looked;
  for (const std::string& path : candidates) {
    if (::access(path.c_str(), X_OK) == 0) {
      ::execv(path.c_str(), argv);
      // It is there but would not start: that, not the others, is the news.
      const int error = errno;
      return "oxlview: --record: the recorder would not start (" + Printable(path) + ": " +
             std::strerror(error) + ")";
    }
    looked.emplace_back(path, errno);
  }
  const bool oneReason = std::all_of(looked.begin(), looked.end(), [&](const auto& place) {
    return place.second == looked.front().second;
  });
  std::string where;
  for (const auto& [path, error] : looked) {
    if (!where.empty()) where += oneReason ? ", " : "; ";
    where += Printable(path);
    if (!oneReason) where += std::string(": ") + std::strerror(error);
  }
  if (oneReason) where += std::string(": ") + std::strerror(looked.front().second);
  std::string line = "oxlview: --record: the recorder is not installed (" + where + ")";
  if (!package.empty()) line += "; it comes in the package " + Printable(package);
  return line;
}

}  // namespace driver
