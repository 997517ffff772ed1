/*
 * Turns the command line into a CommandLine: either options to run with, or a text or error to
 * print and an exit status. One table describes the options, and both getopt_long's input and the
 * help text are built from it, so a new option needs a row there and an action. ReadCommandLine
 * runs the action of each option as it is found, then checks the pack operand, then the
 * combination of options. Clearing `run` is the signal to stop, and the caller must look at it
 * before using the options. The rest lays out the help and version texts.
 */
#include "driver/options.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

// The libraries --version names: the native build's (driver/CMakeLists.txt);
// the web page's build has neither SDL nor FFmpeg, nor a --version to show.
#ifdef OXL_LIBRARY_VERSIONS
#include <SDL_version.h>
#include <libopenmpt/libopenmpt.h>
#include <soxr.h>
#ifdef OXL_FFMPEG_VERSIONS  // a build with the recorder, oxlview-record
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswscale/version.h>
#if __has_include(<libavutil/ffversion.h>)
#include <libavutil/ffversion.h>
#endif
#endif
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "hosts/printable.h"
#include "hosts/terminal/colour_modes.h"
#include "hosts/terminal/graphics/graphics_modes.h"
#include "music/device_table.h"

namespace driver {

#ifndef OXL_VERSION
// Fallbacks for a build that does not pass these three in; each must be a string literal, as the
// functions below return it or join it to other text.
#define OXL_VERSION "unknown"
#endif
#ifndef OXL_PACK_FOLDER
#define OXL_PACK_FOLDER "/usr/local/share/oxlview/pack"
#endif
#ifndef OXL_DOC_FOLDER
#define OXL_DOC_FOLDER "/usr/local/share/doc/oxlview"
#endif

namespace {

// What an option does once getopt_long has found it. `value` is the option's
// argument (nullptr for an option without one). An action that ends the run
// at once sets `line.run` to false and says what to print.
using Action = void (*)(CommandLine& line, const char* value);

// One row of the option table. longName and shortName go to getopt_long, valueName decides whether
// an argument is required and also names it in the help, and moreHelp is a function because its
// text is put together from other tables when the help is asked for.
struct OptionEntry {
  const char* longName;
  char shortName;         // 0: long form only
  const char* valueName;  // nullptr: takes no value
  const char* help;
  Action action;
  std::string (*moreHelp)() = nullptr;  // appended to `help`: what a table of the program says
};

// Ends the parsing at once: what follows --help is not read, and neither the pack nor the
// combination of options is checked. The text carries its own line ends, since main prints it as
// it is.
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

// Shares one field with --fullscreen, so the later of the two on the command line wins.
void ShowInWindow(CommandLine& line, const char*) {
  line.options.display = Options::Display::kWindow;
}

void ShowFullScreen(CommandLine& line, const char*) {
  line.options.display = Options::Display::kFullscreen;
}

// Records a usage error. The parsing loop looks at `run` after each action, so the first refusal
// is the one reported. `why` has no line end, because main adds it when printing.
void Refuse(CommandLine& line, const std::string& why) {
  line.run = false;
  line.exitStatus = kUsageExit;
  line.error = "oxlview: " + why + " (see oxlview --help)";
}

// An empty name is refused here because an empty recordFile means no recording: Conflict would
// then treat the run as one without --record.
void RecordTo(CommandLine& line, const char* value) {
  if (*value == '\0') return Refuse(line, "--record needs a file name");
  line.options.recordFile = value;
}

// The names joined in table order, for the help and for the refusal in UseDevice, so both follow
// the table when it changes.
std::string DeviceNames() {
  std::string names;
  for (const music::SoundDevice& device : music::kSoundDevices) {
    if (!names.empty()) names += ", ";
    names += device.name;
  }
  return names;
}

// Starts with a space because OptionHelps appends it directly to the row's help.
// kDefaultShowDevice must be a valid index into the device table.
std::string DeviceHelp() {
  return " (" + DeviceNames() + ": the device menu's items from the top; by default " +
         std::string(music::kSoundDevices[kDefaultShowDevice].name) + ")";
}

// Built from the same three constants that UseRate checks against, so the message and the check
// cannot drift apart.
std::string RateRange() {
  return std::to_string(music::kMinMixingRate) + " to " + std::to_string(music::kMaxMixingRate) +
         " Hz in steps of " + std::to_string(music::kMixingRateStep);
}

// The terminals' notes as installed beside the README, where --help and the
// man page can point to them (by name and folder: a package compresses them).
std::string ColoursHelp() {
  return std::string("; see terminals.md in ") + OXL_DOC_FOLDER;
}

std::string RateHelp() {
  return " (" + RateRange() + ", as the menu offers; by default " +
         std::to_string(music::kStartMixingRate) + ")";
}

// Finds the device by its whole name, letter case ignored, and stores its index in the table. An
// abbreviation is not accepted.
void UseDevice(CommandLine& line, const char* value) {
  const std::string_view wanted = value;
  for (std::size_t i = 0; i < std::size(music::kSoundDevices); ++i) {
    const std::string_view name = music::kSoundDevices[i].name;
    // With both ends given, std::equal also compares the lengths, so a mere beginning of a name
    // does not match. The casts matter: std::tolower is undefined for a negative char, which a
    // byte from 0x80 up can be.
    if (std::equal(name.begin(), name.end(), wanted.begin(), wanted.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      line.options.deviceItem = static_cast<int>(i);
      return;
    }
  }
  Refuse(line, "unknown device '" + hosts::Printable(value) + "' (" + DeviceNames() + ")");
}

// Accepts a plain decimal number within the range and on a step. A rate of 0 in the options stands
// for no choice made, which is how Conflict reads it.
void UseRate(CommandLine& line, const char* value) {
  const std::string_view text = value;
  int rate = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
  // from_chars reports an empty, non-numeric or overflowing text through ec, and stops at the
  // first character it cannot use: for \"22050x\" end points at the x, so the comparison with the
  // text's end refuses it. It takes no leading space or plus sign either. The step is counted from
  // 0, not from the lowest rate.
  if (ec != std::errc() || end != text.data() + text.size() || rate < music::kMinMixingRate ||
      rate > music::kMaxMixingRate || rate % music::kMixingRateStep != 0) {
    return Refuse(line, "--rate takes " + RateRange() + ", not '" + hosts::Printable(value) + "'");
  }
  line.options.mixingRate = rate;
}

// Sets a flag and lets the parsing go on, unlike --help, so that a --device or --rate given after
// it still counts.
void PrintKeys(CommandLine& line, const char*) {
  line.options.printKeys = true;
}

// An empty value would mean no choice made: the default show, the codec the
// name implies. Refused as --record "" is.
void KeysFrom(CommandLine& line, const char* value) {
  if (*value == '\0') return Refuse(line, "--keys needs a file name (- for standard input)");
  line.options.keysFile = value;
}

// Refuses just the empty name at this point; unlike --colours and --graphics, another name is
// stored without being looked up.
void UseCodec(CommandLine& line, const char* value) {
  if (*value == '\0') return Refuse(line, "--codec needs a name (ffv1, vp9, h264 or apng)");
  line.options.codec = value;
}

// A value its option's table knows (`known`): kept in `into`, or the run
// refused with "--OPTION takes NAMES, not 'VALUE'".
template <typename Known>
void Named(CommandLine& line, const char* value, Known known, const std::string& names,
           const char* option, std::string& into) {
  // On a refusal `into` keeps what it had. On success the name itself is stored, not the mode it
  // stands for, so whoever reads the option has to look it up again.
  const std::string name = value;
  if (!known(name)) {
    line.run = false;
    line.exitStatus = kUsageExit;
    line.error = std::string("oxlview: --") + option + " takes " + names + ", not '" +
                 Printable(name) + "' (see oxlview --help)";
    return;
  }
  into = name;
}

// The lookup serves as a yes-or-no test here: has_value tells whether the table knows the name,
// and the mode found is dropped.
void UseColours(CommandLine& line, const char* value) {
  Named(
      line, value,
      [](std::string_view name) { return hosts::terminal::ColourModeNamed(name).has_value(); },
      hosts::terminal::ColourModeNames(), "colours", line.options.colours);
}

void UseGraphics(CommandLine& line, const char* value) {
  namespace graphics = hosts::terminal::graphics;
  Named(
      line, value,
      [](std::string_view name) { return graphics::GraphicsModeNamed(name).has_value(); },
      graphics::GraphicsModeNames(), "graphics", line.options.graphics);
}

void NoRep(CommandLine& line, const char*) {
  line.options.noRep = true;
}

void TerminalInfo(CommandLine& line, const char*) {
  line.options.terminalInfo = true;
}

// Options that only make sense together, or not together.
std::string Conflict(const Options& options) {
  // Item 0 is a real device, the first in the table, so the unset value has to be negative; for
  // the rate it is 0.
  const bool choice = options.deviceItem >= 0 || options.mixingRate != 0;
  // Tested first because --print-keys accepts --device and --rate without --record, which the next
  // block would refuse.
  if (options.printKeys) {
    if (!options.recordFile.empty() || !options.keysFile.empty())
      return "--print-keys prints the default show and ends: not with --record or --keys";
    if (options.display != Options::Display::kTerminal)
      return "--print-keys: not with --window or --fullscreen";
    return "";
  }
  // Without a recording, the options that shape one are refused instead of being silently ignored.
  // The terminal's own options are then checked against a window or full screen.
  if (options.recordFile.empty()) {
    if (!options.keysFile.empty()) return "--keys goes with --record";
    if (!options.codec.empty()) return "--codec goes with --record";
    if (choice) return "--device and --rate go with --record or --print-keys";
    if (options.display != Options::Display::kTerminal &&
        (!options.colours.empty() || options.noRep || options.terminalInfo ||
         !options.graphics.empty()))
      return "--colours, --no-rep, --graphics and --terminal-info are for the terminal: not with "
             "--window";
    return "";
  }
  // From here on there is a recording. It takes neither a window nor the terminal's options, as it
  // shows nothing on either.
  if (options.display != Options::Display::kTerminal)
    return "--record plays the show by itself: not with --window or --fullscreen";
  // A key script makes its own choice at the device menu, so a second choice on the command line
  // would contradict it. With --record alone, --device and --rate alter the default show.
  if (choice && !options.keysFile.empty())
    return "--device and --rate choose for the default show: not with --keys (the script "
           "chooses at the device menu)";
  if (!options.colours.empty() || options.noRep || options.terminalInfo ||
      !options.graphics.empty())
    return "--colours, --no-rep, --graphics and --terminal-info are for the terminal: not with "
           "--record";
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
     "70 Hz frame with the music, shown at 4:3: FILE.mkv lossless (FFV1 and PCM, 720x400), "
     "FILE.webm (VP9 and Opus, 720x400), FILE.mp4 for sharing sites (H.264 and AAC, 1440x1080), "
     "FILE.png (or .apng) an animated PNG without sound (720x540); by default the PC Squeaker, "
     "the title for 30 seconds, each text file paged through, Exit (see --print-keys)",
     &RecordTo},
    {"keys", 0, "FILE",
     "with --record: the keys to play (FILE - is standard input), a script of one step a line: "
     "'key NAME...' (typed when the program next reads the keyboard, 0.2s of show apart), "
     "'wait TIME' (30s, 500ms, 1.5s of show; the next step comes then), 'begin' (the video "
     "starts here), 'break' (Ctrl+Break), 'shot NAME' (a picture for the art tools, passed over "
     "here); '#' starts a comment (but as the last word of a key step, which types it); the "
     "recording ends where the script runs out. NAME: Enter Esc "
     "Space Tab Backspace Up Down Left Right PageUp PageDown Home End Insert Delete F1-F12 or one "
     "character; NAME*N types it N times",
     &KeysFrom},
    {"codec", 0, "NAME",
     "with --record: ffv1 (the .mkv default), vp9 (the .webm default), h264 (the .mp4 default; "
     "in .mkv the raster's dots with Opus) or apng (.png)",
     &UseCodec},
    {"device", 0, "NAME",
     "with --record or --print-keys: the sound device the default show chooses", &UseDevice,
     &DeviceHelp},
    {"rate", 0, "HZ", "with --record or --print-keys: the mixing rate the default show chooses",
     &UseRate, &RateHelp},
    {"print-keys", 0, nullptr,
     "print the default show's key script (with --device and --rate as given) and end: a start "
     "for a script of your own",
     &PrintKeys},
    {"colours", 0, "MODE",
     "draw the terminal's colours as MODE, whatever it seems to take: direct (24-bit), 256, 16, "
     "or palette (its 16 colours set to the VGA's with OSC 4)",
     &UseColours, &ColoursHelp},
    {"graphics", 0, "MODE",
     "show the screen as the VGA's own picture (720x400 at 4:3, as --window does) in the "
     "terminal's pixels, whatever it seems to draw, also inside tmux or GNU screen: sixel, or "
     "kitty (its graphics protocol); none keeps text cells. By default pictures where the "
     "terminal says it draws them and no multiplexer stands between",
     &UseGraphics, &ColoursHelp},  // the same pointer to terminals.md
    {"no-rep", 0, nullptr,
     "never repeat a character with REP (CSI n b), whatever the terminal takes", &NoRep},
    {"terminal-info", 0, nullptr,
     "ask the terminal who it is, print what it answered, the technique that follows and why, "
     "and end (the screen is not taken over)",
     &TerminalInfo},
};

}  // namespace

// The help's parts other than the options, as titled rows of a name and a text. A row with an
// empty name is a note on the section: AppendRows pads the empty name like the others, so the note
// lines up with the texts above it. The texts hold no line breaks, since Wrap does the breaking.
std::vector<HelpSection> HelpSections() {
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
           {"1",
            "the terminal cannot show the screen (not a terminal, TERM unset or dumb), "
            "there is no display for the window, or the recording failed"},
           {"2",
            "a text file is missing (run-time error 2), the command line (or the "
            "recording's file, codec or key script) cannot be followed, the pack cannot be "
            "opened, or --record finds no recorder"},
           {"3, 5, 100, 103", "other run-time errors of the text files"},
           {"203", "out of memory (run-time error 203)"},
           {"70", "an internal error"},
           {"255", "ended with Ctrl+C"},
           {"128+N", "ended by signal N (HUP, INT, QUIT or TERM)"},
           {"73",
            "with --record: the recording could not be written (its folder missing or not "
            "writable, a write or an encoder failed): nothing written, an earlier file of "
            "the name kept"},
           {"",
            "with --record the others are the show's own, the file written: 0 (also when "
            "the key script runs out), a run-time error's code (the line after it names the "
            "text file), 255 when the key script's break ended the show; any signal that "
            "would end the program (130: Ctrl+C) removes the unfinished file"},
       }},
  };
}

namespace {

constexpr const char* kUsage = "Usage: oxlview [OPTION]... [DIR | ARCHIVE]";
// Used by HelpText and handed out by HelpSummary, so it is kept unwrapped and each user breaks it
// to its own width.
constexpr const char* kSummary =
    "Opens the OXL art pack in DIR or ARCHIVE (the current folder when none is given) on an "
    "80x25 colour text screen: a sound device menu, the music, the animated title, "
    "then a menu of the pack's text files and a viewer.";

// Gives \"-h, --help\" for an option with a letter and \"--record FILE\" for one with a value and
// no letter. AppendRows measures the result to place the help column.
std::string OptionNames(const OptionEntry& entry) {
  std::string names;
  if (entry.shortName != 0) names = std::string("-") + entry.shortName + ", ";
  names += std::string("--") + entry.longName;
  if (entry.valueName != nullptr) names += std::string(" ") + entry.valueName;
  return names;
}

// One less than the usual 80 columns, so that a full line does not touch the right edge of such a
// terminal.
constexpr std::size_t kHelpWidth = 79;

// `text` broken at spaces into lines of at most kHelpWidth, every line after
// the first indented by `indent` (the first continues where the caller stands).
std::string Wrap(const std::string& text, std::size_t indent) {
  std::string out;
  // Begins at the indent, not at 0: the caller has already written up to that column on the first
  // line.
  std::size_t column = indent;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // A column beyond the indent means the line already holds a word, and the 1 is the space
    // before the next. At column 75 a word of 3 ends at 79 and stays, while one of 4 would reach
    // 80 and moves down. A word too long for any line is not split: it gets a line to itself and
    // sticks out.
    if (column > indent && column + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    // Skips the space. After the last word this is one past the text's size, which ends the loop.
    start = end + 1;
  }
  return out;
}

// Lays out rows in two columns, the names on the left and the wrapped texts on the right. The
// column is worked out anew for each call, so every section has its own.
void AppendRows(std::string& text, const std::vector<OptionHelp>& rows) {
  std::size_t width = 0;
  // The widest name has to be known before the first row is written. If it is \"-h, --help\", 10
  // characters, the texts start at column 14: two spaces, the name, two spaces. A name of 4 is
  // then followed by 8 spaces and its text starts at 14 too.
  for (const OptionHelp& row : rows) width = std::max(width, row.names.size());
  const std::size_t indent = 2 + width + 2;
  for (const OptionHelp& row : rows) {
    text += "  " + row.names + std::string(width - row.names.size() + 2, ' ') +
            Wrap(row.text, indent) + "\n";
  }
}

// The argument passes through Printable before it goes into the message, as it may hold whatever
// bytes the user typed.
std::string Unknown(const char* argument) {
  return std::string("oxlview: unknown option '") + hosts::Printable(argument) +
         "' (see oxlview --help)";
}

// A pack folder must be one this process can list and enter; anything else
// must be a file it can read (whether it is an archive, opening it tells).
std::string PackProblem(const std::string& path, bool& isArchive) {
  // stat follows symbolic links, so a link to a folder counts as a folder. isArchive is written
  // only once stat has succeeded; on a failure it keeps the caller's value.
  struct stat info = {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  isArchive = !S_ISDIR(info.st_mode);
  // Neither a folder nor a regular file: a pipe, a socket or a device is turned away before
  // anything tries to read it.
  if (isArchive && !S_ISREG(info.st_mode)) return "not a folder or an archive";
  // For a folder, R_OK is the right to list it and X_OK the right to reach the files in it; both
  // are needed. The reason is taken from errno at once, before another call can change it.
  if (::access(path.c_str(), isArchive ? R_OK : R_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

// Which libraries this binary runs with, as openmpt123 --version tells its
// own: libopenmpt's and SDL's from the libraries loaded now, SDL's headers
// too, and FFmpeg's from the headers the recorder was compiled with, so that
// asking loads nothing more.
std::vector<std::string> LibraryLines() {
#ifdef OXL_LIBRARY_VERSIONS
  // The library allocates both strings, and they must go back through openmpt_free_string, not
  // free. What is needed of them is therefore copied into std::strings first. A null shows as
  // \"?\".
  const char* openmpt = openmpt_get_string("library_version");
  const char* core = openmpt_get_string("core_version");
  // The core's version is followed by where its source came from.
  const std::string coreVersion =
      core ? std::string(core).substr(0, std::string(core).find(' ')) : "?";
  const std::string openmptLine =
      std::string("libopenmpt ") + (openmpt ? openmpt : "?") + " (OpenMPT " + coreVersion + ")";
  openmpt_free_string(openmpt);
  openmpt_free_string(core);
  // The two can differ: SDL_GetVersion asks the library in use, while the SDL_VERSION macro fills
  // in the numbers of the headers at compile time. A shared SDL may have been replaced since the
  // build.
  SDL_version linked{};
  SDL_GetVersion(&linked);
  SDL_version compiled{};
  SDL_VERSION(&compiled);
  const auto sdl = [](const SDL_version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  };
  // "libsoxr-0.1.3" names the version after the dash.
  std::string soxr = soxr_version();
  // In \"libsoxr-0.1.3\" the dash is at index 7, so 8 characters go and \"0.1.3\" is left. A text
  // without a dash stays whole.
  if (const std::size_t dash = soxr.rfind('-'); dash != std::string::npos) soxr.erase(0, dash + 1);
#ifdef OXL_FFMPEG_VERSIONS
  const auto ff = [](const char* name, int major, int minor, int micro) {
    return std::string(name) + " " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(micro);
  };
#ifdef FFMPEG_VERSION
  // FFMPEG_VERSION is a string literal, joined to the one before it by the compiler. It comes from
  // ffversion.h, which is included only where it exists, hence the plain name in the other branch.
  const std::string ffmpeg = "FFmpeg " FFMPEG_VERSION;
#else
  const std::string ffmpeg = "FFmpeg";
#endif
  const std::string ffmpegLine =
      ffmpeg + " (the recorder, as compiled): " +
      ff("libavformat", LIBAVFORMAT_VERSION_MAJOR, LIBAVFORMAT_VERSION_MINOR,
         LIBAVFORMAT_VERSION_MICRO) +
      ", " +
      ff("libavcodec", LIBAVCODEC_VERSION_MAJOR, LIBAVCODEC_VERSION_MINOR,
         LIBAVCODEC_VERSION_MICRO) +
      ", " +
      ff("libavutil", LIBAVUTIL_VERSION_MAJOR, LIBAVUTIL_VERSION_MINOR, LIBAVUTIL_VERSION_MICRO) +
      ", " +
      ff("libswscale", LIBSWSCALE_VERSION_MAJOR, LIBSWSCALE_VERSION_MINOR,
         LIBSWSCALE_VERSION_MICRO);
#else
  const std::string ffmpegLine = "the recorder (FFmpeg): not built in";
#endif
  return {openmptLine, "SDL " + sdl(linked) + " (compiled with " + sdl(compiled) + ")",
          "libsoxr " + soxr, ffmpegLine};
#else
  // With an empty list VersionText simply prints no library lines.
  return {};
#endif
}

}  // namespace

// The option table as rows of names and complete help, in table order. moreHelp is called here, so
// the ranges and names of the other tables are worked out on each call.
std::vector<OptionHelp> OptionHelps() {
  std::vector<OptionHelp> rows;
  for (const OptionEntry& entry : kOptionTable) {
    rows.push_back(
        {OptionNames(entry), entry.help + (entry.moreHelp ? entry.moreHelp() : std::string())});
  }
  return rows;
}

// Fixed when the program is compiled. The folder need not exist: HelpText tests for it before
// calling the pack installed.
const char* InstalledPackFolder() {
  return OXL_PACK_FOLDER;
}

const char* ProgramVersion() {
  return OXL_VERSION;
}

const char* HelpSummary() {
  return kSummary;
}

// The program's version, the licences and the libraries, each wrapped to the help's width and
// ending in a line break.
std::string VersionText() {
  std::string text = std::string("oxlview ") + OXL_VERSION + "\n";
  text += "Copyright (c) 2026 the oxlview authors. Licence: MIT.\n";
  text += Wrap(
              "The built-in 8x16 VGA font is compiled in from Debian's console-data "
              "(default8x16.psf.gz) and is under the GPL 2.0.",
              0) +
          "\n";
  // A library line starts after one space and its continuation lines after three, so they hang
  // under it. Wrap counts the first line from column 3 although it stands at 1, so that line
  // breaks up to two columns early.
  for (const std::string& line : LibraryLines()) text += " " + Wrap(line, 3) + "\n";
  return text;
}

// Puts the help together in the order it is read: usage, summary, options, the titled sections,
// and last where the sample pack is. The result differs between machines, as the last paragraph
// depends on the folder being there.
std::string HelpText() {
  std::string text = std::string(kUsage) + "\n" + Wrap(kSummary, 0) + "\n\nOptions\n";
  AppendRows(text, OptionHelps());
  for (const HelpSection& section : HelpSections()) {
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
  // Wrapped after the folder's name has been put in, because its length varies with the build.
  text += "\n" + Wrap(pack, 0) + "\n";
  return text;
}

// Parses in three stages, each of which can end the run: the options, the pack operand, then the
// options taken together. argv must be the usual null-terminated list with the program's name
// first. getopt_long keeps its position in global variables, so two threads must not call this at
// once.
CommandLine ReadCommandLine(int argc, char* const argv[]) {
  CommandLine line;
  // Assumed to be a run until something clears it; no later step sets it again.
  line.run = true;

  std::string shortOptions = ":";  // ':' first: a missing value is reported, not printed
  std::vector<option> longOptions;
  // Turns the table into getopt_long's two inputs, with the rows in the same order, so that an
  // index into longOptions is also one into kOptionTable. For the present table shortOptions
  // becomes \":hV\".
  for (const OptionEntry& entry : kOptionTable) {
    const int hasArg = entry.valueName != nullptr ? required_argument : no_argument;
    // The null flag makes getopt_long return the last member when it finds the option: the letter,
    // or 0 for one with a long form only. Many options share that 0, so it cannot tell them apart
    // and longIndex has to.
    longOptions.push_back({entry.longName, hasArg, nullptr, entry.shortName});
    if (entry.shortName != 0) {
      shortOptions += entry.shortName;
      if (hasArg == required_argument) shortOptions += ':';
    }
  }
  // getopt_long finds the end of the array by this all-zero entry; without it, the search would
  // run past the vector.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;  // every message is ours, on one line
  optind = 0;  // GNU getopt: start afresh (tests read several command lines)
  int longIndex = -1;
  for (;;) {
    // Reset on each round because getopt_long writes it for long options only. Otherwise, in
    // \"--window -h\", the -h would find the index of --window still there and run that action
    // again.
    longIndex = -1;
    // GNU getopt moves the operands behind the options as it goes, so \"oxlview DIR --window\"
    // works like \"oxlview --window DIR\". A long option may be shortened as long as it stays
    // unambiguous, and longIndex then still gives the full entry.
    const int found = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &longIndex);
    if (found == -1) break;
    const char* argument = argv[optind - 1];
    if (found == '?' || found == ':') {
      line.run = false;
      line.exitStatus = kUsageExit;
      // The leading ':' in shortOptions is what makes a missing value come back as ':' and not as
      // '?'. With \"oxlview --record\" the argument just read is --record itself, so that is the
      // name in the message.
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
    // A long option is found by its index, a short one by its letter. The rows with letter 0
    // cannot match in the search, since a short option is never returned as 0.
    if (longIndex >= 0) {
      entry = &kOptionTable[longIndex];
    } else {
      for (const OptionEntry& candidate : kOptionTable) {
        if (candidate.shortName == found) entry = &candidate;
      }
    }
    if (entry == nullptr) continue;
    // optarg is set whenever the row requires a value, so those actions may read it without a null
    // test. It can still be empty, as in \"--record=\", which they have to handle. For the other
    // options it is null and the action ignores it.
    entry->action(line, optarg);
    if (!line.run) return line;
  }

  // optind now stands at the first operand. \"oxlview --window a b\" has argc 4 and optind 2,
  // which leaves two operands and is refused.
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
    // Checked before the show starts, so that a mistyped path ends in one line on stderr while the
    // terminal is still untouched. What the archive contains is not looked at here.
    const std::string problem = PackProblem(pack, isArchive);
    if (!problem.empty()) {
      line.run = false;
      line.exitStatus = kUsageExit;
      line.error = "oxlview: " + hosts::Printable(pack) + ": " + problem;
      return line;
    }
    // Stored only once the path has passed. Without an operand both fields keep their defaults.
    line.options.packPath = pack;
    line.options.packIsArchive = isArchive;
  }
  // Last, when all options are known, so their order does not matter: \"--codec vp9 --record
  // a.webm\" is as good as the other way round. A problem with the pack is reported before a
  // conflict.
  if (const std::string conflict = Conflict(line.options); !conflict.empty()) {
    line.run = false;
    line.exitStatus = kUsageExit;
    line.error = "oxlview: " + conflict + " (see oxlview --help)";
  }
  return line;
}

}  // namespace driver
