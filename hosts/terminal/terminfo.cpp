// TERM's terminfo entry, read with ncurses' low-level calls only: nothing of
// curses' screen handling, nothing written to the terminal.
#include "hosts/terminal/host_policy.h"

// Last: term.h defines capability names (columns, lines, ...) as macros.
#include <curses.h>
#include <term.h>

namespace hosts::terminal {

TerminfoFacts ReadTerminfo(const char* term) {
  TerminfoFacts facts;
  if (term == nullptr || term[0] == '\0') return facts;
  int error = 0;
  // The output fd only matters for the entry's padding; -1 keeps setupterm
  // from looking at (or writing to) any terminal.
  if (setupterm(const_cast<char*>(term), -1, &error) != OK || error != 1) return facts;
  facts.found = true;
  facts.colors = tigetnum(const_cast<char*>("colors"));
  // RGB may be a flag, a number or a string; Tc is tmux's flag for the same.
  facts.directColour = tigetflag(const_cast<char*>("RGB")) > 0 ||
                       tigetflag(const_cast<char*>("Tc")) > 0 ||
                       tigetnum(const_cast<char*>("RGB")) > 0;
  const char* rep = tigetstr(const_cast<char*>("rep"));
  // (char*)-1: "rep" is not a string capability.
  facts.rep = rep != nullptr && reinterpret_cast<std::intptr_t>(rep) != -1;
  del_curterm(cur_term);
  return facts;
}

}  // namespace hosts::terminal
