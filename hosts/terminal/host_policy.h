// The terminal host's decisions, as pure functions of what it has found out:
// whether it may run at all, which colours to use, where the cursor starts,
// when the terminal is too small for the screen and what to show then, and
// when the next frame may go out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/terminal/colour_modes.h"
#include "hosts/terminal/renderer.h"
#include "hosts/terminal/terminal_kinds.h"
#include "hosts/terminal/user_palette.h"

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
  // Not the environment's but tmux's word: its client's features
  // (client_termfeatures, "256,RGB,title,..."), asked inside tmux only.
  const char* tmuxFeatures = nullptr;
};

// What the terminfo entry of TERM says (found false: there is none).
struct TerminfoFacts {
  bool found = false;
  int colors = -1;            // "colors"
  bool directColour = false;  // "RGB" or "Tc"
  bool rep = false;           // "rep"
};

// What the terminal said of itself in the start's one round of questions:
// the cursor position, XTVERSION (CSI > q), DA2 (CSI > c), its 16 colours
// (OSC 4 ; n ; ?), and DA1 (CSI c), which every terminal answers and so ends
// the round. A question added to the round goes before DA1, with its answer
// here and its event in the key decoder.
struct TerminalAnswers {
  bool ended = false;         // DA1's answer came
  std::string name = {};      // XTVERSION's answer ("XTerm(379)", "tmux 3.3a"); empty: none
  bool secondary = false;     // DA2's answer came
  int type = 0, version = 0;  // DA2's first two numbers
  UserPalette palette = {};   // the entries that answered
  // What it says of pixels (terminal/graphics/): DA1 lists 4 (sixel); its
  // text area's and a cell's pixels (XTWINOPS 14t, 16t). 0: not said. Its
  // sixel colour registers (XTSMGRAPHICS) and kitty's graphics query are
  // asked in a second round (graphics/graphics_choice.h).
  bool sixel = false;
  int colourRegisters = 0;
  int areaWidth = 0, areaHeight = 0;
  int cellWidth = 0, cellHeight = 0;
  bool kitty = false;
};

// The questions, in the order the answers come back; DA1 last.
std::string_view StartQuestions();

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

// What the host uses of the terminal, and why (one line per choice).
struct TerminalCapabilities {
  ColourMode mode = ColourMode::kIndexed16;
  RendererFeatures features;
  bool alternateScreen = true;  // the Linux console has none
  // Whether the alternate screen is there is found out at the start (GNU
  // screen has one only with "altscreen on"): AlternateScreenProbe.
  bool askAlternateScreen = false;
  std::string colourWhy = {}, repeatWhy = {}, alternateWhy = {};
};

// The row of the terminal's kind (terminal_kinds.cpp), read against the
// environment and terminfo where the row says so, then the user's word.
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

// Whether the terminal keeps the user's screen behind an alternate one, where
// only asking tells (GNU screen, whose altscreen is off by default): the
// cursor is moved elsewhere on the alternate screen, which is left again,
// and its position asked. Leaving a real alternate screen puts the cursor
// back where the user had it (1-based row and column, as reported).
std::string AlternateScreenProbe(int row, int column);
bool ProbeSaysAlternateScreen(int row, int column, int reportedRow, int reportedColumn);
// What the user is told after a run that could not keep their screen, for
// TellUser (nothing where it could).
std::string LostScreenNote(const TerminalCapabilities& caps);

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
