#include "driver/options.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace driver {

#ifndef OXL_VERSION
#define OXL_VERSION "unknown"
#endif
#ifndef OXL_PACK_FOLDER
#define OXL_PACK_FOLDER "/usr/local/share/oxlview/pack"
#endif

namespace {

// What an option does once getopt_long has found it. `value` is the option's
// argument (nullptr for an option without one). An action that ends the run
// at once sets `line.run` to false and says what to print.
using Action = void (*)(CommandLine& line, const char* value);

struct OptionEntry {
  const char* longName;
  char shortName;         // 0: long form only
  const char* valueName;  // nullptr: takes no value
  const char* help;
  Action action;
};

void ShowHelp(CommandLine& line, const char*) {
  line.run = false;
  line.exitStatus = 0;
  line.out = HelpText();
}

void ShowVersion(CommandLine& line, const char*) {
  line.run = false;
  line.exitStatus = 0;
  line.out = VersionText();
}

void ShowInWindow(CommandLine& line, const char*) {
  line.options.display = Options::Display::kWindow;
}

void ShowFullScreen(CommandLine& line, const char*) {
  line.options.display = Options::Display::kFullscreen;
}

void RecordTo(CommandLine& line, const char* value) {
  line.options.recordFile = value;
}

void KeysFrom(CommandLine& line, const char* value) {
  line.options.keysFile = value;
}

void UseCodec(CommandLine& line, const char* value) {
  line.options.codec = value;
}

void UseColours(CommandLine& line, const char* value) {
  const std::string name = value;
  if (name != "direct" && name != "256" && name != "16" && name != "palette") {
    line.run = false;
    line.exitStatus = kUsageExit;
    line.error = "oxlview: --colours takes direct, 256, 16 or palette, not '" + Printable(name) +
                 "' (see oxlview --help)";
    return;
  }
  line.options.colours = name;
}

void NoRep(CommandLine& line, const char*) {
  line.options.noRep = true;
}

void TerminalInfo(CommandLine& line, const char*) {
  line.options.terminalInfo = true;
}

// Options that only make sense together, or not together.
std::string Conflict(const Options& options) {
  if (options.recordFile.empty()) {
    if (!options.keysFile.empty()) return "--keys goes with --record";
    if (!options.codec.empty()) return "--codec goes with --record";
    if (options.display != Options::Display::kTerminal &&
        (!options.colours.empty() || options.noRep || options.terminalInfo))
      return "--colours, --no-rep and --terminal-info are for the terminal: not with --window";
    return "";
  }
  if (options.display != Options::Display::kTerminal)
    return "--record plays the show by itself: not with --window or --fullscreen";
  if (!options.colours.empty() || options.noRep || options.terminalInfo)
    return "--colours, --no-rep and --terminal-info are for the terminal: not with --record";
  return "";
}

// Every option the program knows, in the order --help lists them.
constexpr OptionEntry kOptionTable[] = {
    {"help", 'h', nullptr, "show this help and end", &ShowHelp},
    {"version", 'V', nullptr, "show the version and end", &ShowVersion},
    {"window", 0, nullptr,
     "show the screen in a window of its own, dot for dot as the VGA drew it (720x400 at 4:3), "
     "instead of the terminal; Alt+Enter or F11 switch to full screen, closing the window is "
     "Ctrl+C",
     &ShowInWindow},
    {"fullscreen", 0, nullptr, "the same, starting full screen", &ShowFullScreen},
    {"record", 0, "FILE",
     "play the show by itself, faster than real time, and write it to FILE as a video of every "
     "70 Hz frame with the music: FILE.mkv lossless (FFV1 and PCM), FILE.webm for sharing (VP9 "
     "and Opus), FILE.png an animated PNG without sound; by default the first device with sound, "
     "the title for 30 seconds, each text "
     "file paged through, Exit",
     &RecordTo},
    {"keys", 0, "FILE",
     "with --record: the keys to play, a script of lines 'key NAME...', 'wait 30s', 'break' "
     "(names: Enter Esc Space Up Down Left Right PageUp PageDown Home End Tab F1-F12, or a "
     "character; NAME*N repeats)",
     &KeysFrom},
    {"codec", 0, "NAME", "with --record: ffv1, vp9 or h264 (h264 and Opus in .mkv)", &UseCodec},
    {"colours", 0, "MODE",
     "draw the terminal's colours as MODE, whatever it seems to take: direct (24-bit), 256, 16, "
     "or palette (its 16 colours set to the VGA's with OSC 4); see docs/terminals.md",
     &UseColours},
    {"no-rep", 0, nullptr,
     "never repeat a character with REP (CSI n b), whatever the terminal takes", &NoRep},
    {"terminal-info", 0, nullptr,
     "ask the terminal who it is, print what it answered, the technique that follows and why, "
     "and end (the screen is not taken over)",
     &TerminalInfo},
};

struct HelpSection {
  const char* title;
  std::vector<OptionHelp> rows;
};

std::vector<HelpSection> Sections() {
  return {
      {"Keys",
       {
           {"device menu",
            "Up/Down choose a device, Left/Right change the mixing rate, "
            "Enter starts with that choice"},
           {"title", "any key goes on to the file menu"},
           {"file menu", "Up/Down choose a file, Enter shows it; Esc moves the bar to Exit"},
           {"viewer", "Up/Down scroll a line, Page Up/Page Down a page, Esc goes back to the menu"},
           {"anywhere",
            "Ctrl+C ends the run at once (\"^C\", status 255); "
            "Ctrl+Z suspends with the terminal restored"},
       }},
      {"Files (in DIR or ARCHIVE, else the current folder; names in any case)",
       {
           {"QW-TRANS.MOD", "the pack's music"},
           {"OXL1.DAT", "the smaller music played when memory runs short"},
           {"OXL-0893.NFO", "Information File"},
           {"OXL-0893.TX2", "Distribution Site List"},
           {"OXL-0893.TX1", "OXL Member Listing"},
           {"", "the viewer shows the first 100 lines of a file and 80 columns of each line"},
           {"",
            "an ARCHIVE (a ZIP as packs are shipped, a tar, 7z, ...) is read in memory, "
            "nothing extracted; its files at the top or inside one top-level folder"},
           {"",
            "with no DIR and none of these files in the current folder, the installed "
            "sample pack is shown, and a line after the run says so"},
       }},
      {"Exit status",
       {
           {"0", "the run ended normally"},
           {"1", "the terminal cannot show the screen (not a terminal, TERM unset or dumb)"},
           {"2",
            "a text file is missing (run-time error 2), the command line cannot be "
            "followed, or the pack cannot be opened"},
           {"3, 5, 100, 103", "other run-time errors of the text files"},
           {"203", "out of memory (run-time error 203)"},
           {"70", "an internal error"},
           {"255", "ended with Ctrl+C"},
       }},
  };
}

constexpr const char* kUsage = "Usage: oxlview [OPTION]... [DIR | ARCHIVE]";
constexpr const char* kSummary =
    "Opens the OXL art pack in DIR or ARCHIVE (the current folder when none is given) on an "
    "80x25 colour text screen: a sound device menu, the music, the animated title, "
    "then a menu of the pack's text files and a viewer.";

std::string OptionNames(const OptionEntry& entry) {
  std::string names;
  if (entry.shortName != 0) names = std::string("-") + entry.shortName + ", ";
  names += std::string("--") + entry.longName;
  if (entry.valueName != nullptr) names += std::string(" ") + entry.valueName;
  return names;
}

constexpr std::size_t kHelpWidth = 79;

// `text` broken at spaces into lines of at most kHelpWidth, every line after
// the first indented by `indent` (the first continues where the caller stands).
std::string Wrap(const std::string& text, std::size_t indent) {
  std::string out;
  std::size_t column = indent;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (column > indent && column + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    start = end + 1;
  }
  return out;
}

void AppendRows(std::string& text, const std::vector<OptionHelp>& rows) {
  std::size_t width = 0;
  for (const OptionHelp& row : rows) width = std::max(width, row.names.size());
  const std::size_t indent = 2 + width + 2;
  for (const OptionHelp& row : rows) {
    text += "  " + row.names + std::string(width - row.names.size() + 2, ' ') +
            Wrap(row.text, indent) + "\n";
  }
}

std::string Unknown(const char* argument) {
  return std::string("oxlview: unknown option '") + Printable(argument) + "' (see oxlview --help)";
}

// A pack folder must be one this process can list and enter; anything else
// must be a file it can read (whether it is an archive, opening it tells).
std::string PackProblem(const std::string& path, bool& isArchive) {
  struct stat info = {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  isArchive = !S_ISDIR(info.st_mode);
  if (isArchive && !S_ISREG(info.st_mode)) return "not a folder or an archive";
  if (::access(path.c_str(), isArchive ? R_OK : R_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

// The man page's text: roff's escape character and a leading dot or quote
// must not be taken as requests.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

}  // namespace

std::vector<OptionHelp> OptionHelps() {
  std::vector<OptionHelp> rows;
  for (const OptionEntry& entry : kOptionTable) rows.push_back({OptionNames(entry), entry.help});
  return rows;
}

const char* InstalledPackFolder() {
  return OXL_PACK_FOLDER;
}

std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = byteAt(i);
    // A whole UTF-8 sequence of a code point from U+00A0 up is a letter of
    // some name; C0 and C1 controls, DEL and stray bytes are what a terminal
    // might act on, so each of their bytes is written out instead.
    std::size_t length = 0;
    if (lead >= 0x20 && lead < 0x7f) {
      length = 1;
    } else if (lead >= 0xc2 && lead <= 0xf4) {
      const std::size_t want = lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
      bool whole = i + want <= text.size();
      for (std::size_t k = 1; whole && k < want; ++k) whole = (byteAt(i + k) & 0xc0) == 0x80;
      if (whole && !(lead == 0xc2 && byteAt(i + 1) < 0xa0)) length = want;
    }
    if (length > 0 && lead != '\\') {
      out.append(text, i, length);
      i += length;
      continue;
    }
    out += "\\x";
    out += kHex[lead >> 4];
    out += kHex[lead & 15];
    ++i;
  }
  return out;
}

std::string VersionText() {
  return std::string("oxlview ") + OXL_VERSION + "\n";
}

std::string HelpText() {
  std::string text = std::string(kUsage) + "\n" + Wrap(kSummary, 0) + "\n\nOptions\n";
  AppendRows(text, OptionHelps());
  for (const HelpSection& section : Sections()) {
    text += std::string("\n") + section.title + "\n";
    AppendRows(text, section.rows);
  }
  // Run from the build tree, nothing has been installed yet.
  const bool installed = ::access(InstalledPackFolder(), R_OK | X_OK) == 0;
  const std::string pack =
      installed ? std::string("The sample pack was installed in ") + InstalledPackFolder() +
                      " (try: oxlview " + InstalledPackFolder() + ")."
                : std::string(
                      "The sample pack is pack/ in the source tree; make install puts it "
                      "in ") +
                      InstalledPackFolder() + ".";
  text += "\n" + Wrap(pack, 0) + "\n";
  return text;
}

std::string ManPage() {
  std::string page = ".TH OXLVIEW 1 \"\" \"oxlview " OXL_VERSION "\" \"User Commands\"\n";
  page += ".SH NAME\noxlview \\- the loader and viewer of an OXL art pack\n";
  page += ".SH SYNOPSIS\n.B oxlview\n[\\fIOPTION\\fR]... [\\fIDIR\\fR]\n";
  page += ".SH DESCRIPTION\n" + Roff(kSummary) + "\n";
  page += ".SH OPTIONS\n";
  for (const OptionHelp& row : OptionHelps()) {
    page += ".TP\n.B " + Roff(row.names) + "\n" + Roff(row.text) + "\n";
  }
  for (const HelpSection& section : Sections()) {
    std::string title = section.title;
    for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    page += ".SH " + Roff(title) + "\n";
    for (const OptionHelp& row : section.rows) {
      if (row.names.empty()) {
        page += ".PP\n" + Roff(row.text) + "\n";
      } else {
        page += ".TP\n.B " + Roff(row.names) + "\n" + Roff(row.text) + "\n";
      }
    }
  }
  page += ".SH FILES\n.TP\n.I " + Roff(InstalledPackFolder()) + "\nthe sample pack\n";
  return page;
}

CommandLine ReadCommandLine(int argc, char* const argv[]) {
  CommandLine line;
  line.run = true;

  std::string shortOptions = ":";  // ':' first: a missing value is reported, not printed
  std::vector<option> longOptions;
  for (const OptionEntry& entry : kOptionTable) {
    const int hasArg = entry.valueName != nullptr ? required_argument : no_argument;
    longOptions.push_back({entry.longName, hasArg, nullptr, entry.shortName});
    if (entry.shortName != 0) {
      shortOptions += entry.shortName;
      if (hasArg == required_argument) shortOptions += ':';
    }
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;  // every message is ours, on one line
  optind = 0;  // GNU getopt: start afresh (tests read several command lines)
  int longIndex = -1;
  for (;;) {
    longIndex = -1;
    const int found = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &longIndex);
    if (found == -1) break;
    const char* argument = argv[optind - 1];
    if (found == '?' || found == ':') {
      line.run = false;
      line.exitStatus = kUsageExit;
      if (found == ':') {
        line.error = std::string("oxlview: option '") + argument + "' needs a value";
      } else if (optopt != 0 && std::strncmp(argument, "--", 2) != 0) {
        line.error = Unknown((std::string("-") + static_cast<char>(optopt)).c_str());
      } else {
        line.error = Unknown(argument);
      }
      return line;
    }
    const OptionEntry* entry = nullptr;
    if (longIndex >= 0) {
      entry = &kOptionTable[longIndex];
    } else {
      for (const OptionEntry& candidate : kOptionTable) {
        if (candidate.shortName == found) entry = &candidate;
      }
    }
    if (entry == nullptr) continue;
    entry->action(line, optarg);
    if (!line.run) return line;
  }

  const int operands = argc - optind;
  if (operands > 1) {
    line.run = false;
    line.exitStatus = kUsageExit;
    line.error = "oxlview: one pack at most (see oxlview --help)";
    return line;
  }
  if (operands == 1) {
    const std::string pack = argv[optind];
    bool isArchive = false;
    const std::string problem = PackProblem(pack, isArchive);
    if (!problem.empty()) {
      line.run = false;
      line.exitStatus = kUsageExit;
      line.error = "oxlview: " + Printable(pack) + ": " + problem;
      return line;
    }
    line.options.packPath = pack;
    line.options.packIsArchive = isArchive;
  }
  if (const std::string conflict = Conflict(line.options); !conflict.empty()) {
    line.run = false;
    line.exitStatus = kUsageExit;
    line.error = "oxlview: " + conflict + " (see oxlview --help)";
  }
  return line;
}

}  // namespace driver
