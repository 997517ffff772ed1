// The terminal host's decisions.
#include "hosts/terminal/host_policy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "hosts/terminal/tmux_client.h"
#include "machine/host.h"
#include "machine/raster.h"

namespace hosts::terminal {

// The first check that fails gives the message. An empty TERM counts as unset, and the null test
// has to come before the strcmp with "dumb".
std::optional<std::string> Refusal(const TerminalFacts& facts) {
  if (!facts.inputIsTerminal) return "oxlview: standard input is not a terminal";
  if (!facts.outputIsTerminal) return "oxlview: standard output is not a terminal";
  if (facts.term == nullptr || facts.term[0] == '\0') {
    return "oxlview: TERM is not set; run it in a terminal that shows colour text";
  }
  if (std::strcmp(facts.term, "dumb") == 0) {
    return "oxlview: this terminal (TERM=dumb) cannot show the screen";
  }
  return std::nullopt;
}

bool LargeEnough(int columns, int rows) {
  if (columns <= 0 || rows <= 0) return true;  // unknown
  return columns >= kNeededColumns && rows >= kNeededRows;
}

namespace {

// A variable that is set but empty counts as unset, here and in the locale check.
bool Set(const char* value) {
  return value != nullptr && value[0] != '\0';
}
bool Is(const char* value, const char* text) {
  return value != nullptr && std::strcmp(value, text) == 0;
}
bool StartsWith(const char* value, const char* prefix) {
  return value != nullptr && std::strncmp(value, prefix, std::strlen(prefix)) == 0;
}

// Either COLORTERM spelling is enough by itself. Terminfo's fields count only when an entry was
// found; a "colors" of 16777216 (1 << 24) or more says direct colour as well as its flags do.
bool SaysDirectColour(const TerminalEnvironment& env, const TerminfoFacts& info) {
  return Is(env.colorterm, "truecolor") || Is(env.colorterm, "24bit") ||
         (info.found && (info.directColour || info.colors >= (1 << 24)));
}

// A std::string must not be built from a null pointer, so an unset variable becomes an empty text.
std::string Text(const char* value) {
  return value != nullptr ? value : "";
}

// The multiplexers' DA2 numbers are their initials ('S', 'T'); rxvt-unicode's
// 'U'; xterm says VT420 (41) and VTE VT525 (65) by default; mlterm alone
// among these says VT320 (24). Kitty, Konsole and Alacritty say VT220 or
// VT100 like many others, so their numbers name nobody.
TerminalIdentity FromSecondary(const TerminalAnswers& answers) {
  TerminalIdentity who;
  who.how = "DA2 " + std::to_string(answers.type);
  const std::string version = std::to_string(answers.version);
  switch (answers.type) {
    case 41:
      who.kind = TerminalKind::kXterm;
      who.label = "XTerm(" + version + ")";
      break;
    case 65:
      who.kind = TerminalKind::kVte;
      who.label = "VTE " + version;
      break;
    // No version is taken from DA2 here: major and minor stay 0, so ChooseCapabilities treats this
    // tmux as too old for REP.
    case 84:
      who.kind = TerminalKind::kTmux;
      who.label = "tmux";
      break;
    case 83:
      who.kind = TerminalKind::kScreen;
      who.label = "GNU screen " + version;
      break;
    case 85:
      who.kind = TerminalKind::kRxvt;
      who.label = "rxvt-unicode";
      break;
    case 24:
      who.kind = TerminalKind::kMlterm;
      who.label = "mlterm";
      break;
    // A number that names nobody leaves the kind unknown. Clearing `how` drops the evidence with
    // it, and IdentifyTerminal goes on to the environment.
    default:
      who.how.clear();
      break;
  }
  return who;
}

// The first match wins, so the order matters. TMUX goes before TERM, since inside tmux TERM may
// well start with "screen" and would name the wrong multiplexer. The version variables go last, as
// programs started from that terminal inherit them, even another terminal with a TERM of its own.
// Where nothing matches, the kind stays unknown and the label empty.
TerminalIdentity FromEnvironment(const TerminalEnvironment& env) {
  TerminalIdentity who;
  const auto named = [&](TerminalKind kind, const char* label, std::string how) {
    who.kind = kind;
    who.label = label;
    who.how = std::move(how);
  };
  const std::string term = "TERM=" + Text(env.term);
  if (Set(env.tmux)) {
    named(TerminalKind::kTmux, "tmux", "TMUX is set");
  } else if (Is(env.term, "linux") || StartsWith(env.term, "linux-")) {
    named(TerminalKind::kLinuxConsole, "the Linux console", term);
  } else if (StartsWith(env.term, "screen")) {
    named(TerminalKind::kScreen, "GNU screen", term);
  } else if (StartsWith(env.term, "st-") || Is(env.term, "st") || StartsWith(env.term, "stterm")) {
    named(TerminalKind::kSt, "st", term);
  } else if (Is(env.term, "alacritty")) {
    named(TerminalKind::kAlacritty, "Alacritty", term);
  } else if (Is(env.term, "xterm-kitty") || Set(env.kittyWindowId)) {
    // Either sign is enough; where both are there, the window id is given as the reason.
    named(TerminalKind::kKitty, "kitty", Set(env.kittyWindowId) ? "KITTY_WINDOW_ID" : term);
  } else if (StartsWith(env.term, "rxvt")) {
    named(TerminalKind::kRxvt, "rxvt", term);
  } else if (StartsWith(env.term, "foot")) {
    named(TerminalKind::kFoot, "foot", term);
  } else if (Is(env.termProgram, "WezTerm") || Is(env.term, "wezterm")) {
    named(TerminalKind::kWezTerm, "WezTerm", Is(env.term, "wezterm") ? term : "TERM_PROGRAM");
  } else if (Set(env.vteVersion)) {
    named(TerminalKind::kVte, "VTE", "VTE_VERSION=" + Text(env.vteVersion));
  } else if (Set(env.xtermVersion)) {
    named(TerminalKind::kXterm, "xterm", "XTERM_VERSION=" + Text(env.xtermVersion));
  }
  return who;
}

}  // namespace

std::string_view StartQuestions() {
  // Cursor position, XTVERSION, DA2, the palette, the text area's and a
  // cell's pixels (XTWINOPS 14t, 16t), then DA1: a terminal answers in order,
  // and every one answers DA1, so its answer ends the round. A terminal
  // ignores the CSI questions it does not know (the sixel registers' question
  // waits for a second round: st takes CSI ? 1 ; 1 ; 0 S for a scroll).
  static const std::string kQuestions = std::string("\x1b[6n\x1b[>q\x1b[>c") +
                                        std::string(PaletteQuestions()) + "\x1b[14t\x1b[16t\x1b[c";
  // The string is static, so the view handed out stays valid after the return.
  return kQuestions;
}

// Three sources, the surest first: the XTVERSION name, then the DA2 number, then the environment.
// Each is used only when the one before it named no known kind.
TerminalIdentity IdentifyTerminal(const TerminalAnswers& answers, const TerminalEnvironment& env) {
  struct Name {
    const char* prefix;
    TerminalKind kind;
  };
  static constexpr Name kNames[] = {
      {"XTerm(", TerminalKind::kXterm},
      {"tmux ", TerminalKind::kTmux},
      {"kitty(", TerminalKind::kKitty},
      {"Konsole", TerminalKind::kKonsole},
      {"VTE(", TerminalKind::kVte},
      {"foot(", TerminalKind::kFoot},
      {"WezTerm", TerminalKind::kWezTerm},
      {"mlterm", TerminalKind::kMlterm},
      {"alacritty", TerminalKind::kAlacritty},
      {"st(", TerminalKind::kSt},
  };
  for (const Name& name : kNames) {
    // rfind from position 0 matches at the start of the answer only, so a name further in does not
    // count, and an empty answer matches no row.
    if (answers.name.rfind(name.prefix, 0) != 0) continue;
    TerminalIdentity who{name.kind, answers.name, "XTVERSION"};
    if (name.kind == TerminalKind::kTmux) {
      // "tmux 3.3a", "tmux next-3.4"
      const std::size_t digit = answers.name.find_first_of("0123456789");
      // "tmux 3.3a" gives 3 and 3, since strtol stops at the 'a'; "tmux next-3.4" gives 3 and 4,
      // since the search skips to the first digit. An answer without digits leaves 0 and 0, which
      // counts as an unknown version.
      if (digit != std::string::npos) {
        const char* p = answers.name.c_str() + digit;
        char* end = nullptr;
        who.major = static_cast<int>(std::strtol(p, &end, 10));
        if (*end == '.') who.minor = static_cast<int>(std::strtol(end + 1, nullptr, 10));
      }
    }
    return who;
  }
  if (answers.secondary) {
    TerminalIdentity who = FromSecondary(answers);
    if (who.kind != TerminalKind::kUnknown) return who;
  }
  // A terminal that says nothing of its name: the environment's words, but
  // never a multiplexer's over an answer that came (a TERM of screen set in
  // another terminal, say), and never the console where DA2 was answered.
  TerminalIdentity who = FromEnvironment(env);
  if (answers.secondary && (who.kind == TerminalKind::kLinuxConsole ||
                            who.kind == TerminalKind::kScreen || who.kind == TerminalKind::kTmux)) {
    // Back to unknown, so that an XTVERSION name that matched no row can still serve as the label
    // below.
    who = TerminalIdentity{};
  }
  // The terminal gave a name that is not in the table: it is shown to the user, but the kind stays
  // unknown, so the choices come from the unknown kind's row.
  if (who.kind == TerminalKind::kUnknown && !answers.name.empty()) {
    who.label = answers.name;
    who.how = "XTVERSION";
  }
  return who;
}

namespace {

// The row's reason with the terminal's name for its "%s".
std::string Reason(const char* text, const std::string& name) {
  std::string out = text != nullptr ? text : "";
  // Only the first "%s" is replaced; a text without one comes back as it is, and a null text as an
  // empty string.
  if (const std::size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, name);
  return out;
}

// An entry that was found decides alone, even when its number goes against TERM's name. Only
// without an entry does a "256" anywhere in TERM count.
bool TerminfoSaysMany(const TerminalEnvironment& env, const TerminfoFacts& info) {
  return info.found ? info.colors >= 256
                    : env.term != nullptr && std::strstr(env.term, "256") != nullptr;
}

}  // namespace

// Three steps in a fixed order: the kind's row gives the defaults, the environment and terminfo
// settle what the row leaves open, and the user's word goes over the result. Forcing comes last
// because its reason quotes what would have been chosen.
TerminalCapabilities ChooseCapabilities(const TerminalIdentity& who, const TerminalEnvironment& env,
                                        const TerminfoFacts& info, const ForcedTechnique& forced) {
  const KindRow& row = RowOf(who.kind);
  const std::string name = who.label.empty() ? "the terminal" : who.label;
  TerminalCapabilities caps;
  caps.features.oneEntryPerOsc4 = row.oneEntryPerOsc4;
  caps.features.backColourErase = row.eraseInBackground;
  caps.features.scrollUpDown = row.scrollUpDown;
  // Where the row says to ask, this starts out true, and askAlternateScreen marks it as still to
  // be confirmed by the probe.
  caps.alternateScreen = row.alternate != AlternateRule::kNo;
  caps.askAlternateScreen = row.alternate == AlternateRule::kAsk;
  caps.colourWhy = Reason(row.colourWhy, name);
  const bool direct = SaysDirectColour(env, info);
  const bool many = TerminfoSaysMany(env, info);
  switch (row.colours) {
    case ColourRule::kPalette:
      caps.mode = ColourMode::kPalette16;
      // The row's own reason is replaced here; the rules below that use += continue it, so those
      // rows' texts must read on into a colon.
      caps.colourWhy = name +
                       " repaints text already on screen when OSC 4 changes a palette entry: its "
                       "own 16 colours, set to the VGA's (the user's put back after)";
      break;
    case ColourRule::kConsolePalette:
      caps.mode = ColourMode::kPalette16;
      caps.features.consolePalette = true;
      break;
    case ColourRule::kDirect:
      caps.mode = ColourMode::kTrueColour;
      break;
    // Either tmux's list of its client's features or the environment is enough for 24-bit. When
    // both say so, the reason names tmux, the closer witness.
    case ColourRule::kDirectWhereSaid: {
      const bool client = env.tmuxFeatures != nullptr && FeaturesSayRgb(env.tmuxFeatures);
      caps.mode = direct || client ? ColourMode::kTrueColour : ColourMode::kIndexed256;
      caps.colourWhy += client   ? ": 24-bit, as tmux says its client takes (RGB)"
                        : direct ? ": 24-bit, as COLORTERM or terminfo says its client takes"
                                 : ": 256 colours (nothing says its client takes 24-bit)";
      break;
    }
    // `direct` is not consulted under this rule: the answer is 256 or 16 colours even where
    // COLORTERM says truecolor.
    case ColourRule::kTerminfo:
      caps.mode = many ? ColourMode::kIndexed256 : ColourMode::kIndexed16;
      caps.colourWhy += many ? ": 256 colours" : ": 16 colours";
      break;
    case ColourRule::kEnvironment:
      caps.mode = direct ? ColourMode::kTrueColour
                  : many ? ColourMode::kIndexed256
                         : ColourMode::kIndexed16;
      caps.colourWhy = direct ? "24-bit, as COLORTERM or TERM's terminfo says"
                       : many ? "256 colours, as TERM's terminfo says"
                              : "16 colours: nothing says the terminal has more";
      break;
  }

  caps.repeatWhy = Reason(row.repeatWhy, name);
  switch (row.rep) {
    case RepRule::kYes:
      caps.features.repeatCharacter = true;
      break;
    case RepRule::kNo:
      break;
    case RepRule::kAsciiFrom33:
      // It repeats ASCII only: after a UTF-8 glyph it leaves the cells as they were.
      caps.features.repeatCharacter = who.major > 3 || (who.major == 3 && who.minor >= 3);
      caps.features.repeatBeyondAscii = false;
      // Versions 3.3 and 4.0 pass and 3.2 does not. A tmux known only by DA2 or the TMUX variable
      // has version 0.0 and gets the second reason.
      caps.repeatWhy =
          caps.features.repeatCharacter
              ? name + " takes REP of ASCII glyphs only (tmux-256color's terminfo has no rep)"
              : "a tmux older than 3.3, or one that does not say its version";
      break;
    case RepRule::kTerminfo:
      // A TERM without a terminfo entry counts as having no rep, so plain glyphs are sent.
      caps.features.repeatCharacter = info.found && info.rep;
      caps.repeatWhy =
          caps.features.repeatCharacter ? "TERM's terminfo has rep" : "TERM's terminfo has no rep";
      break;
  }

  // The reason is put together before caps.mode is overwritten, as it quotes the mode and the
  // reason that were chosen. The console's palette flag is then worked out again: forcing 256
  // colours on the Linux console turns it off, and forcing the 16-colour palette on another
  // terminal does not turn it on.
  if (forced.mode) {
    caps.colourWhy = std::string("--colours ") + ColourModeName(*forced.mode) +
                     " (we would have chosen " + ColourModeName(caps.mode) + ": " + caps.colourWhy +
                     ")";
    caps.mode = *forced.mode;
    // The console's palette sequences stand for OSC 4 there.
    caps.features.consolePalette =
        caps.mode == ColourMode::kPalette16 && row.colours == ColourRule::kConsolePalette;
  }
  // Only a REP that was on is turned off; where it was off already, the reason found for that
  // stays.
  if (forced.noRepeat && caps.features.repeatCharacter) {
    caps.features.repeatCharacter = false;
    caps.repeatWhy = "--no-rep (" + caps.repeatWhy + ")";
  }
  return caps;
}

// One line per finding, the raw answers first and then what was made of them, so a wrong choice
// can be traced to the answer or the reason behind it.
std::string DescribeChoice(const TerminalAnswers& answers, const TerminalIdentity& who,
                           const TerminalCapabilities& caps, const ForcedTechnique& forced) {
  std::string out;
  out += "XTVERSION: " + (answers.name.empty() ? std::string("no answer") : answers.name) + "\n";
  out += "DA2: " +
         (answers.secondary ? std::to_string(answers.type) + ";" + std::to_string(answers.version)
                            : std::string("no answer")) +
         "\n";
  out += "palette: " + std::to_string(answers.palette.Answered()) + " of 16 entries answered\n";
  out += std::string("DA1: ") + (answers.ended ? "answered" : "no answer") + "\n";
  out += "terminal: " + (who.label.empty() ? std::string("unknown") : who.label);
  if (!who.how.empty()) out += " (from " + who.how + ")";
  out += "\n";
  out += std::string("colours: ") + ColourModeName(caps.mode) + ": " + caps.colourWhy + "\n";
  out += std::string("REP: ") + (caps.features.repeatCharacter ? "yes" : "no") + ": " +
         caps.repeatWhy + "\n";
  out += std::string("scrolls: ") + (caps.features.scrollUpDown ? "SU/SD" : "DL/IL") + "\n";
  out += std::string("erases in the current background: ") +
         (caps.features.backColourErase ? "yes" : "no") + "\n";
  out += std::string("alternate screen: ") + (caps.alternateScreen ? "yes" : "no");
  // ChooseCapabilities leaves alternateWhy empty, so the reason shows only when it was filled in
  // after that.
  if (!caps.alternateWhy.empty()) out += ": " + caps.alternateWhy;
  out += "\n";
  if (!forced.mode && !forced.noRepeat) out += "forced: nothing\n";
  return out;
}

bool LocaleSaysUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  // The first variable that is set decides alone, as in the C library: with LC_ALL=C and
  // LANG=en_US.UTF-8 the answer is no.
  const char* locale = Set(lcAll) ? lcAll : Set(lcCtype) ? lcCtype : lang;
  if (!Set(locale)) return false;
  std::string lower(locale);
  // The cast to unsigned char is needed: tolower is undefined for a negative char other than EOF.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::string_view Utf8Probe() {
  // U+00E9 is C3 A9: one column in UTF-8, two Latin-1 characters otherwise.
  return "\x1b[H\xC3\xA9\x1b[6n";
}

bool ProbeSaysUtf8(int reportedColumn) {
  // A terminal that took the two bytes as two characters reports column 3.
  return reportedColumn == 2;
}

// With the user's cursor on row 5, the probe moves to row 1 between entering and leaving. A real
// alternate screen brings the cursor back to row 5; without one the two switches do nothing and
// the report says row 1. The rows always differ, so the column is not needed to choose the place.
std::string AlternateScreenProbe(int row, int column) {
  // Somewhere the user's cursor is not: row 1, or row 2 when it is on row 1.
  const int away = row == 1 ? 2 : 1;
  (void)column;
  return "\x1b[?1049h\x1b[" + std::to_string(away) + "H\x1b[?1049l\x1b[6n";
}

bool ProbeSaysAlternateScreen(int row, int column, int reportedRow, int reportedColumn) {
  // Both must match, and they are compared with the position reported before the probe was sent.
  return reportedRow == row && reportedColumn == column;
}

std::string LostScreenNote(const TerminalCapabilities& caps) {
  // Only a terminal whose alternate screen was in question gets the note; one whose row says it
  // has none, such as the Linux console, does not.
  if (!caps.askAlternateScreen || caps.alternateScreen) return "";
  return "GNU screen kept no copy of your screen (its altscreen is off), so it was cleared; "
         "\"altscreen on\" in ~/.screenrc keeps it";
}

// Cells are numbered from 0 row by row: row 3, column 5 is 2 * 80 + 4 = 164. A cursor on row 40 of
// a taller terminal is clamped to row 25, so the result stays within 0 to 1999.
int StartCursorCell(std::optional<int> row, std::optional<int> column) {
  const int r = std::clamp(row.value_or(1), 1, kNeededRows);
  const int c = std::clamp(column.value_or(1), 1, kNeededColumns);
  return (r - 1) * kNeededColumns + (c - 1);
}

std::string SizeNotice(int columns, int rows) {
  const std::string text = "oxlview needs an 80x25 terminal: this one is " +
                           std::to_string(columns) + "x" + std::to_string(rows);
  // Attributes are reset before the clear, since many terminals erase in the current background
  // colour.
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  // With an unknown size there is no middle to aim at, so the screen is only cleared.
  if (columns <= 0 || rows <= 0) return out;
  // On 60x20 the text has 50 characters and starts at row 10, column 6. On 30 columns it is cut to
  // 30 and starts at column 1; without the cut the column would fall below 1.
  const int shown = std::min<int>(static_cast<int>(text.size()), columns);
  const int row = (rows + 1) / 2;
  const int column = (columns - shown) / 2 + 1;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  out.append(text, 0, static_cast<std::size_t>(shown));
  return out;
}

std::string TakeOverSequence(bool alternateScreen) {
  // Alternate screen, no autowrap (a glyph in the last column must not
  // scroll), cursor hidden until the first frame places it.
  return std::string(alternateScreen ? "\x1b[?1049h" : "") + "\x1b[?7l\x1b[?25l";
}

// The order matters: the attributes and the renderer's own restore go out while its screen still
// shows, then autowrap and the cursor come back, and leaving the alternate screen, or clearing, is
// last, so nothing is sent over the user's restored text.
std::string GiveBackSequence(std::string_view rendererRestore, bool alternateScreen) {
  std::string out = "\x1b[0m";
  out += rendererRestore;
  // Without an alternate screen (the Linux console) the user gets a clean one.
  out += alternateScreen ? "\x1b[?7h\x1b[?25h\x1b[?1049l" : "\x1b[?7h\x1b[?25h\x1b[H\x1b[2J";
  return out;
}

bool BlinkVisible(std::uint64_t nowMicros) {
  return machine::BlinkPhaseOn(machine::FrameAt(nowMicros));
}

namespace {

// The first microsecond of the next frame that is a multiple of `phaseFrames`.
std::uint64_t NextPhaseChange(std::uint64_t nowMicros, std::uint64_t phaseFrames) {
  // The result is always a later frame than the current one. With 16 frames to a phase, frame 37
  // gives 48, and frame 48 itself gives 64, so a caller that waits until this time and asks again
  // moves on.
  return machine::FrameStart((machine::FrameAt(nowMicros) / phaseFrames + 1) * phaseFrames);
}

}  // namespace

std::uint64_t NextBlinkChange(std::uint64_t nowMicros) {
  return NextPhaseChange(nowMicros, machine::kBlinkPhaseFrames);
}

std::uint64_t NextCursorChange(std::uint64_t nowMicros) {
  return NextPhaseChange(nowMicros, machine::kCursorPhaseFrames);
}

void FramePacer::Presented(std::uint64_t nowMicros) {
  // nextAllowed_ starts at 0, so the first frame may go at once. This must be called for each
  // frame sent, or MayPresent goes on saying yes and nothing holds the rate down.
  nextAllowed_ = machine::NextFrameBoundary(nowMicros);
}

}  // namespace hosts::terminal
