// What each kind of terminal does with what we send, as one row of data a
// kind: the colour technique, REP, erases, scrolling, the alternate screen
// and the palette, each with the reason we hold it. The terminal host's
// choice (host_policy.cpp, ChooseCapabilities) only reads the row of the
// terminal that answered; what the rig of real terminals (tests/terminals/)
// saw is what the rows say.
//
// A new column is a field here and its reading in ChooseCapabilities; a new
// kind is a row (and its name in IdentifyTerminal).
#pragma once

namespace hosts::terminal {

// Who draws what we send: the terminal itself, or a multiplexer in between.
enum class TerminalKind {
  kUnknown,
  kLinuxConsole,
  kXterm,
  kVte,  // GNOME Terminal, xfce4-terminal, Tilix, ...
  kKitty,
  kKonsole,
  kAlacritty,
  kRxvt,
  kSt,
  kMlterm,
  kFoot,
  kWezTerm,
  kTmux,
  kScreen,
};

// How the colours go out.
enum class ColourRule {
  kPalette,          // its 16 colours set to the VGA's (OSC 4), the user's put back
  kConsolePalette,   // the Linux console's own palette sequences (ESC ] P, reset ESC ] R)
  kDirect,           // 24-bit SGR
  kDirectWhereSaid,  // 24-bit where COLORTERM or terminfo says the terminal behind takes it, else
                     // 256
  kTerminfo,         // 256 or 16 from terminfo (or TERM's name), never 24-bit
  kEnvironment,      // 24-bit where COLORTERM or terminfo says, else 256 or 16 from terminfo
};

// Whether REP (CSI n b) repeats a glyph.
enum class RepRule {
  kYes,
  kNo,
  kAsciiFrom33,  // tmux: from 3.3, and only after an ASCII glyph
  kTerminfo,     // where terminfo has "rep"
};

// Whether the user's screen is kept while ours shows (the alternate screen).
enum class AlternateRule {
  kYes,
  kNo,
  kAsk,  // GNU screen: only with its "altscreen on"; found out at the start
};

struct KindRow {
  TerminalKind kind;
  ColourRule colours;
  RepRule rep;
  bool oneEntryPerOsc4;    // st reads only the first entry of an OSC 4 list
  bool eraseInBackground;  // ED, EL and the rest fill in the current background
  bool scrollUpDown;       // SU/SD; else DL/IL inside the scroll region
  AlternateRule alternate;
  const char* colourWhy;  // the reason for the colours; "%s" stands for the terminal's name
  const char* repeatWhy;  // the same for REP
};

// The row of this kind (kUnknown's for a kind with none).
const KindRow& RowOf(TerminalKind kind);

}  // namespace hosts::terminal
