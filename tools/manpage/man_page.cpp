#include "tools/manpage/man_page.h"

#include <cctype>
#include <vector>

#include "driver/options.h"

namespace manpage {
namespace {

using driver::HelpSection;
using driver::OptionHelp;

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

// Running text for the man page, escaped as Roff() does and broken at
// spaces into input lines of at most 79 bytes (roff joins them again).
std::string RoffText(const std::string& text) {
  std::string out, line;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = Roff(text.substr(start, end - start));
    if (!line.empty() && line.size() + 1 + word.size() > 79) {
      out += line + "\n";
      line.clear();
    }
    // Roff() guards a line's first word; one further on needs no guard.
    line += line.empty() ? word : " " + (word.rfind("\\&", 0) == 0 ? word.substr(2) : word);
    start = end + 1;
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

// A help section's title as a man page names the section: upper case,
// without the help's remark in parentheses ("Files (in DIR ...)" is FILES).
std::string ManName(const std::string& title) {
  std::string name = title.substr(0, title.find(" ("));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The remark as the section's opening sentence ("In DIR ..."), or "".
std::string ManLead(const std::string& title) {
  const std::size_t open = title.find(" (");
  if (open == std::string::npos || title.back() != ')') return "";
  std::string lead = title.substr(open + 2, title.size() - open - 3);
  if (!lead.empty()) lead[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(lead[0])));
  return lead + ".";
}

// Rows as tagged paragraphs, the names in bold ("B") or italics ("I").
void AppendManRows(std::string& page, const std::vector<OptionHelp>& rows, const char* font) {
  for (const OptionHelp& row : rows) {
    page += std::string(".TP\n.") + font + " " + Roff(row.names) + "\n" + RoffText(row.text);
  }
}

// One section: its opening sentence, its named rows, then `more`, then the
// rows without a name as paragraphs of their own.
void AppendManSection(std::string& page, const HelpSection& section,
                      const std::vector<OptionHelp>& more, const char* font) {
  page += ".SH " + Roff(ManName(section.title)) + "\n";
  if (const std::string lead = ManLead(section.title); !lead.empty()) page += RoffText(lead);
  std::vector<OptionHelp> named, notes;
  for (const OptionHelp& row : section.rows) (row.names.empty() ? notes : named).push_back(row);
  AppendManRows(page, named, font);
  AppendManRows(page, more, font);
  for (const OptionHelp& note : notes) page += ".PP\n" + RoffText(note.text);
}

// What the program reads from its environment: the terminal host's choices
// (hosts/terminal/host_policy.h) and SDL's drivers.
std::vector<OptionHelp> EnvironmentRows() {
  return {
      {"TERM",
       "The terminal's type. Unset, empty or dumb, the run is refused (exit status 1). Its "
       "terminfo entry says how many colours the terminal shows (256, or 24-bit by RGB or Tc) "
       "and whether it repeats a character (rep). linux and linux-* are the Linux console: its "
       "own 16 colours are set to the VGA's, and it has no alternate screen."},
      {"COLORTERM",
       "truecolor or 24bit: the VGA's colours go out as 24-bit colour, exactly, unless the "
       "terminal takes a palette of its own (below); otherwise the nearest of 256 or 16 "
       "colours."},
      {"TMUX, VTE_VERSION, XTERM_VERSION, KITTY_WINDOW_ID, TERM_PROGRAM",
       "Set by tmux, VTE terminals, xterm, kitty and WezTerm (TERM_PROGRAM=WezTerm). These "
       "terminals, and foot, xterm-kitty and wezterm named by TERM, take palette changes: their "
       "16 colours are set to the VGA's for the run and reset after it. A TERM of screen* or "
       "tmux* without TMUX (GNU screen) does not count."},
      {"LC_ALL, LC_CTYPE, LANG",
       "The first of them that is set and not empty says whether the terminal takes UTF-8 (a "
       "name with UTF-8 or utf8 in it, in any case). When it does not say so, the program asks "
       "the terminal itself: it writes one two-byte character and reads where the cursor went. A "
       "terminal that takes no UTF-8 gets the pictures in line-drawing and plain ASCII "
       "characters, and one line after the run says so."},
      {"SDL_AUDIODRIVER",
       "SDL's audio driver for the music (pipewire, pulseaudio, alsa, dummy, ...); unset, SDL "
       "chooses. When no driver gives an output the music plays silently, and one line after "
       "the run says so."},
      {"SDL_VIDEODRIVER",
       "With --window or --fullscreen, SDL's video driver (wayland or x11); unset, SDL chooses "
       "from WAYLAND_DISPLAY and DISPLAY. SDL's dummy and offscreen drivers show nothing: they "
       "are used only when named here, else a run without a display ends with exit status 1."},
  };
}

std::vector<OptionHelp> SamplePackRows() {
  return {{driver::InstalledPackFolder(),
           "the sample pack installed with the program: its three text files and two modules, "
           "all made for this program"}};
}

std::string ExamplesSection() {
  std::string text = ".SH EXAMPLES\n";
  const std::vector<OptionHelp> rows = {
      {"oxlview ~/packs/oxl-0893", "The pack in that folder, on the terminal."},
      {std::string("oxlview ") + driver::InstalledPackFolder(), "The sample pack."},
      {"oxlview --window ~/packs/oxl-0893",
       "The same pack in a window of its own, dot for dot as the VGA showed it."},
      {"oxlview --record show.webm",
       "The show played by itself into a video for sharing: the first device with sound, the "
       "title for 30 seconds, each text file paged through."},
      {"oxlview --record tour.mkv --keys tour.keys",
       "The show as the key script tour.keys plays it, into a lossless video. This script "
       "takes the first device with sound, starts the video at the title, leaves the title on "
       "for ten seconds and pages through the first text file:"},
  };
  AppendManRows(text, rows, "B");
  // The script set off under the last example's text (the first .RS keeps
  // to that text's indent, the second goes in from it).
  text += ".RS\n.RS 4\n.sp\n.nf\n";
  for (const char* line : {"key Down Enter", "begin", "wait 10s", "key Space", "wait 1s",
                           "key Enter", "wait 2s", "key PageDown*3", "wait 2s", "break"}) {
    text += Roff(line) + "\n";
  }
  text += ".fi\n.RE\n.RE\n";
  return text;
}

}  // namespace

std::string ManPage(const std::string& date) {
  std::string page =
      ".TH OXLVIEW 1 " + date + " \"oxlview " + driver::ProgramVersion() + "\" \"User Commands\"\n";
  page += ".SH NAME\noxlview \\- the loader and viewer of an OXL art pack\n";
  page += ".SH SYNOPSIS\n.B oxlview\n[\\fIOPTION\\fR]... [\\fIDIR\\fR | \\fIARCHIVE\\fR]\n";
  page += ".SH DESCRIPTION\n" + RoffText(driver::HelpSummary());
  page += ".SH OPTIONS\n";
  AppendManRows(page, driver::OptionHelps(), "B");
  // The help's sections where man pages keep theirs: KEYS (and any other
  // of the help's own) after OPTIONS, EXIT STATUS and FILES in their places,
  // the FILES of the pack and of the installed sample pack in one.
  const std::vector<HelpSection> help = driver::HelpSections();
  for (const HelpSection& section : help) {
    const std::string name = ManName(section.title);
    if (name == "EXIT STATUS" || name == "FILES") continue;
    AppendManSection(page, section, {}, "B");
  }
  for (const HelpSection& section : help) {
    if (ManName(section.title) == "EXIT STATUS") AppendManSection(page, section, {}, "B");
  }
  AppendManSection(page, {"Environment", EnvironmentRows()}, {}, "B");
  bool files = false;
  for (const HelpSection& section : help) {
    if (ManName(section.title) != "FILES") continue;
    AppendManSection(page, section, SamplePackRows(), "I");
    files = true;
  }
  if (!files) AppendManSection(page, {"Files", {}}, SamplePackRows(), "I");
  page += ExamplesSection();
  page += ".SH SEE ALSO\n.BR ffmpeg (1),\n.BR openmpt123 (1),\n.BR tmux (1)\n";
  return page;
}

}  // namespace manpage
