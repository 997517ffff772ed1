// The help as the user reads it, taken apart again: for the tests of the help
// and of the man page made from the same table.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// The help's sections as it prints them: each title line, then its rows'
// names ("  NAME  text", the text's further lines indented deeper).
inline std::vector<std::pair<std::string, std::vector<std::string>>> PrintedHelpSections(
    const std::string& help) {
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  std::istringstream lines(help);
  bool started = false;  // the usage and summary come first
  for (std::string line; std::getline(lines, line);) {
    started = started || line == "Options";
    if (!started || line.empty()) continue;
    if (line[0] != ' ') {
      sections.push_back({line, {}});
    } else if (line.size() > 2 && line[2] != ' ' && !sections.empty()) {
      sections.back().second.push_back(line.substr(2, line.find("  ", 2) - 2));
    }
  }
  // The closing note on the sample pack is lines without rows.
  std::erase_if(sections, [](const auto& section) { return section.second.empty(); });
  return sections;
}

}  // namespace test_support
