// The terminal host's decisions, as pure functions of what it has found out:
// whether it may run at all, which colours to use, where the cursor starts,
// when the terminal is too small for the screen and what to show then, and
// when the next frame may go out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/terminal/renderer.h"

namespace hosts::terminal {

inline constexpr int kNeededColumns = 80;
inline constexpr int kNeededRows = 25;

// What the host learns about its surroundings before taking anything over.
// The size is not among them: a terminal can be made larger, so one too
// small is waited for (LargeEnough), never refused.
struct TerminalFacts {
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  const char* term = nullptr;  // TERM, or null when unset
};

// The one line (no newline) to refuse with, or nothing when the run may go on.
std::optional<std::string> Refusal(const TerminalFacts& facts);
// Whether the 80x25 screen can show on a terminal of this size. A size the
// terminal does not tell (0 either way) counts as large enough: the screen
// is drawn as on an 80x25 one. Otherwise, at the start and during the run,
// the host shows the size notice until the terminal is large enough.
bool LargeEnough(int columns, int rows);

// The environment variables that say which terminal this is (null: unset).
struct TerminalEnvironment {
  const char* term = nullptr;
  const char* colorterm = nullptr;
  const char* termProgram = nullptr;    // TERM_PROGRAM (WezTerm, tmux, ...)
  const char* tmux = nullptr;           // TMUX: inside tmux
  const char* vteVersion = nullptr;     // VTE_VERSION: a VTE terminal
  const char* xtermVersion = nullptr;   // XTERM_VERSION: xterm itself
  const char* kittyWindowId = nullptr;  // KITTY_WINDOW_ID: kitty
};

// What the terminfo entry of TERM says (found false: there is none).
struct TerminfoFacts {
  bool found = false;
  int colors = -1;            // "colors"
  bool directColour = false;  // "RGB" or "Tc"
  bool rep = false;           // "rep"
};

// What the terminal said of itself in the start's one round of questions:
// the cursor position, XTVERSION (CSI > q), DA2 (CSI > c), and DA1 (CSI c),
// which every terminal answers and so ends the round.
struct TerminalAnswers {
  bool ended = false;         // DA1's answer came
  std::string name = {};      // XTVERSION's answer ("XTerm(379)", "tmux 3.3a"); empty: none
  bool secondary = false;     // DA2's answer came
  int type = 0, version = 0;  // DA2's first two numbers
  // What it says of pixels (terminal/graphics/): DA1 lists 4 (sixel); its
  // sixel colour registers (XTSMGRAPHICS); its text area's and a cell's
  // pixels (XTWINOPS 14t, 16t). 0: not said. The kitty graphics query is
  // asked in a round of its own (graphics/graphics_choice.h).
  bool sixel = false;
  int colourRegisters = 0;
  int areaWidth = 0, areaHeight = 0;
  int cellWidth = 0, cellHeight = 0;
  bool kitty = false;
};

// The questions, in the order the answers come back; DA1 last.
std::string_view StartQuestions();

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

struct TerminalIdentity {
  TerminalKind kind = TerminalKind::kUnknown;
  std::string label = {};    // "XTerm(379)", "VTE 7006", "tmux 3.3a"
  std::string how = {};      // what said so: "XTVERSION", "DA2 65", "TERM=st-256color", ...
  int major = 0, minor = 0;  // tmux's version, from its XTVERSION answer
};

// The terminal's own answers first; environment words (which inside tmux and
// over SSH may describe another terminal) only where it gave none.
TerminalIdentity IdentifyTerminal(const TerminalAnswers& answers, const TerminalEnvironment& env);

// What the user asked for on the command line, over what we would choose.
struct ForcedTechnique {
  std::optional<ColourMode> mode;
  bool noRepeat = false;
};

// "direct", "256", "16", "palette": the names of --colours.
std::optional<ColourMode> ColourModeNamed(std::string_view name);
const char* ColourModeName(ColourMode mode);

// What the host uses of the terminal, and why (one line per choice).
struct TerminalCapabilities {
  ColourMode mode = ColourMode::kIndexed16;
  RendererFeatures features;
  bool alternateScreen = true;  // the Linux console has none
  std::string colourWhy = {}, repeatWhy = {};
};

// The Linux console: its own palette for exact colours, no SU/SD, no REP, no
// alternate screen. The terminal's 16 colours redefined to the DAC's (OSC 4)
// only where the terminal itself repaints text already on screen when an
// entry changes, and is the one the user looks at: never inside tmux or
// screen, never xterm (which leaves such text as it was) or Konsole (which
// ignores OSC 4). Otherwise 24-bit where the terminal is known to take it or
// COLORTERM or terminfo says so, else 256 or 16 from terminfo; inside tmux
// 24-bit only where its client has RGB. REP where the terminal is known to
// take it (tmux from 3.3), else where terminfo has "rep".
TerminalCapabilities ChooseCapabilities(const TerminalIdentity& who, const TerminalEnvironment& env,
                                        const TerminfoFacts& info, const ForcedTechnique& forced);
// What was detected and why: the text --terminal-info prints.
std::string DescribeChoice(const TerminalAnswers& answers, const TerminalIdentity& who,
                           const TerminalCapabilities& caps, const ForcedTechnique& forced);

// Reads TERM's terminfo entry through ncurses' low-level calls (setupterm,
// which writes nothing to the terminal).
TerminfoFacts ReadTerminfo(const char* term);

// Whether the locale (LC_ALL, else LC_CTYPE, else LANG) names UTF-8.
bool LocaleSaysUtf8(const char* lcAll, const char* lcCtype, const char* lang);
// The probe that shows whether the terminal decodes UTF-8: a two-byte glyph
// written at column 1 (both bytes printable Latin-1, never C1), then the
// cursor position asked. UTF-8 when the cursor stands at column 2.
std::string_view Utf8Probe();
bool ProbeSaysUtf8(int reportedColumn);

// The emulated cursor cell at the start: the terminal's cursor (1-based, as
// reported) clamped to the 80x25 screen; column 1, row 1 when it did not say.
int StartCursorCell(std::optional<int> row, std::optional<int> column);

// The bytes that replace the screen by a centred notice on a terminal smaller
// than 80x25 (it may be so small that the notice is cut).
std::string SizeNotice(int columns, int rows);

// The bytes that take the terminal over once it is in raw mode, and those
// that give it back (the renderer's own restore sequence included).
std::string TakeOverSequence(bool alternateScreen = true);
std::string GiveBackSequence(std::string_view rendererRestore, bool alternateScreen = true);

// Whether blinking characters show at this time: the VGA's clock, the same
// 70 Hz frame count the raster and the recorder blink by (machine/raster.h).
bool BlinkVisible(std::uint64_t nowMicros);
// When the blink phase next changes (the first microsecond of that frame).
std::uint64_t NextBlinkChange(std::uint64_t nowMicros);
// When the cursor's blink phase next changes, likewise (a picture draws it).
std::uint64_t NextCursorChange(std::uint64_t nowMicros);

// Keeps frames to the display's rate: a frame may go out at most once per
// 70 Hz frame period.
class FramePacer {
 public:
  bool MayPresent(std::uint64_t nowMicros) const { return nowMicros >= nextAllowed_; }
  // The earliest time the next frame may go out.
  std::uint64_t NextAllowed() const { return nextAllowed_; }
  void Presented(std::uint64_t nowMicros);

 private:
  std::uint64_t nextAllowed_ = 0;
};

}  // namespace hosts::terminal
