// The command line: one table of options, from which both getopt_long's table
// and the help text (and the man page, tools/manpage) are made. Adding an option is one entry
// in kOptionTable (options.cpp) and, where it carries a setting, one field here.
#pragma once

#include <string>
#include <vector>

#include "hosts/printable.h"
#include "hosts/program_run.h"

namespace driver {

// What the command line asks of this run. With no arguments everything stays
// as the program has always run: in the current folder, on the terminal.
struct Options {
  std::string packPath;        // a folder or an archive; empty: the current folder
  bool packIsArchive = false;  // packPath is a file, read as an archive
  enum class Display { kTerminal, kWindow, kFullscreen };
  Display display = Display::kTerminal;
  std::string recordFile;  // non-empty: record the show into this file instead
  std::string keysFile;    // the recording's key script (empty: the default show)
  std::string codec;       // the recording's codec (empty: by the file's extension)
  // The default show's choice at the device menu: an index into the menu's
  // items (music::kSoundDevices; -1: the first with sound) and a mixing rate
  // in Hz (0: the menu's own).
  int deviceItem = -1;
  int mixingRate = 0;
  bool printKeys = false;     // print the default show's key script and end
  std::string colours;        // --colours: direct, 256, 16 or palette (empty: as detected)
  bool noRep = false;         // --no-rep: never REP
  std::string graphics;       // --graphics: sixel, kitty or none (empty: as detected)
  bool terminalInfo = false;  // --terminal-info: print what was detected and why, then end
};

// The outcome of reading the command line: run with `options`, or end at once
// with `exitStatus` after printing `out` (stdout) and `error` (stderr).
struct CommandLine {
  bool run = false;
  int exitStatus = 0;
  std::string out;
  std::string error;
  Options options;
};

// The default show's device without --device: the PC Squeaker, the first
// item with sound (an index into music::kSoundDevices).
inline constexpr int kDefaultShowDevice = 1;

// Exit status of a command line that cannot be followed.
using hosts::kUsageExit;

// Reads argv (argv[0] is the program). Checks a pack given as DIR or ARCHIVE
// (a folder this process may read and enter, or a readable file) but opens
// neither.
CommandLine ReadCommandLine(int argc, char* const argv[]);

// The texts shown by --help and --version (the libraries' versions and the
// licences too).
std::string HelpText();
std::string VersionText();

// One option as the help lists it (for the man page and tests).
struct OptionHelp {
  std::string names;  // "-h, --help", "--record FILE"
  std::string text;
};
std::vector<OptionHelp> OptionHelps();

// The help's sections after its options, in order: "Keys", "Files (in DIR
// ...)" with its remark in parentheses, "Exit status". A row without names
// is a note of the section.
struct HelpSection {
  const char* title;
  std::vector<OptionHelp> rows;
};
std::vector<HelpSection> HelpSections();

// The help's opening sentence on what the program does, and its version
// (the man page, tools/manpage, is made of these, the options and sections).
const char* HelpSummary();
const char* ProgramVersion();

// Where `make install` put the sample pack (the folder the help names).
const char* InstalledPackFolder();

// hosts::Printable (hosts/printable.h), by its old name.
inline std::string Printable(const std::string& text) {
  return hosts::Printable(text);
}

}  // namespace driver
