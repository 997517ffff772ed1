// The terminal host's decisions, as pure functions of what it has found out:
// whether it may run at all, which colours to use, where the cursor starts,
// when the terminal is too small for the screen and what to show then, and
// when the next frame may go out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/renderer.h"

namespace platform {

inline constexpr int kNeededColumns = 80;
inline constexpr int kNeededRows = 25;
// Half a blink cycle: blinking characters show, then hide, for this long each.
inline constexpr std::uint64_t kBlinkHalfPeriodMicros = 266'667;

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

// What the host uses of the terminal.
struct TerminalCapabilities {
  ColourMode mode = ColourMode::kIndexed16;
  RendererFeatures features;
  bool alternateScreen = true;  // the Linux console has none
};

// The Linux console: TERM linux or linux-*: its own palette for exact colours,
// no SU/SD, no REP, no alternate screen. Terminals known to honour OSC 4
// (tmux, xterm, VTE terminals, kitty, foot, WezTerm): the terminal's 16 colours
// redefined to the DAC's. Else 24-bit when COLORTERM says truecolor/24bit or
// terminfo has RGB/Tc or 2^24 colours, 256 when terminfo (or, without an
// entry, TERM's name) says 256, else 16. REP where terminfo has "rep".
TerminalCapabilities ChooseCapabilities(const TerminalEnvironment& env, const TerminfoFacts& info);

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

// Whether blinking characters show at this time.
bool BlinkVisible(std::uint64_t nowMicros);
// When the blink phase next changes.
std::uint64_t NextBlinkChange(std::uint64_t nowMicros);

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

}  // namespace platform
