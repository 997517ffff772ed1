// The rows of the terminal kinds.
#include "hosts/terminal/terminal_kinds.h"

namespace hosts::terminal {
namespace {

using A = AlternateRule;
using C = ColourRule;
using R = RepRule;

// What repaints text already on screen when OSC 4 changes an entry (and is
// the terminal the user looks at) takes the palette; xterm keeps such text
// as it was and Konsole ignores OSC 4, so they get 24-bit; mlterm repaints,
// but its default colours are its palette entries 0 and 7 (a fade would fade
// the margin and the user's own text colours with it), so 24-bit there too.
constexpr KindRow kRows[] = {
    // clang-format off
    // kind,                    colours,           REP,          1/OSC4, bce,   SU/SD, alternate
    {TerminalKind::kUnknown,      C::kEnvironment,    R::kTerminfo,   false, true,  true,  A::kYes,
     "", ""},
    {TerminalKind::kLinuxConsole, C::kConsolePalette, R::kNo,         false, true,  false, A::kNo,
     "the Linux console's own palette sequences (ESC ] P), exact",
     "the Linux console has no REP"},
    {TerminalKind::kXterm,        C::kDirect,         R::kYes,        false, true,  true,  A::kYes,
     "%s takes 24-bit SGR but leaves text already on screen as it was when OSC 4 changes a "
     "palette entry, so a palette fade would not show",
     "%s takes REP"},
    {TerminalKind::kVte,          C::kPalette,        R::kYes,        false, true,  true,  A::kYes,
     nullptr, "%s takes REP"},
    {TerminalKind::kKitty,        C::kPalette,        R::kYes,        false, true,  true,  A::kYes,
     nullptr, "%s takes REP"},
    {TerminalKind::kKonsole,      C::kDirect,         R::kYes,        false, true,  true,  A::kYes,
     "%s takes 24-bit SGR and ignores OSC 4", "%s takes REP"},
    {TerminalKind::kAlacritty,    C::kPalette,        R::kYes,        false, true,  true,  A::kYes,
     nullptr, "%s takes REP"},
    {TerminalKind::kRxvt,         C::kPalette,        R::kNo,         false, true,  true,  A::kYes,
     nullptr, "%s ignores REP"},
    {TerminalKind::kSt,           C::kPalette,        R::kYes,        true,  true,  true,  A::kYes,
     nullptr, "%s takes REP"},
    {TerminalKind::kMlterm,       C::kDirect,         R::kYes,        false, true,  true,  A::kYes,
     "%s takes 24-bit SGR; it repaints on OSC 4, but its default colours are its palette "
     "entries 0 and 7, so a palette fade would fade what lies around the screen too",
     "%s takes REP"},
    {TerminalKind::kFoot,         C::kPalette,        R::kYes,        false, true,  true,  A::kYes,
     nullptr, "%s takes REP"},
    {TerminalKind::kWezTerm,      C::kPalette,        R::kYes,        false, true,  true,  A::kYes,
     nullptr, "%s takes REP"},
    // tmux repaints the whole pane to its client for every palette change.
    {TerminalKind::kTmux,         C::kDirectWhereSaid, R::kAsciiFrom33, false, true, true, A::kYes,
     "inside tmux, which redraws the whole pane for a palette change", nullptr},
    // GNU screen erases in the default colour (bce off) and passes neither OSC 4 nor 24-bit.
    {TerminalKind::kScreen,       C::kTerminfo,       R::kNo,         false, false, true,  A::kAsk,
     "inside GNU screen, which passes neither OSC 4 nor 24-bit colour",
     "GNU screen does not take REP"},
    // clang-format on
};

}  // namespace

const KindRow& RowOf(TerminalKind kind) {
  for (const KindRow& row : kRows) {
    if (row.kind == kind) return row;
  }
  return kRows[0];
}

}  // namespace hosts::terminal
