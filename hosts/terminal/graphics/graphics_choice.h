// Whether the screen goes out as the VGA's picture, and how: decided from
// what the terminal said of itself, never from its name alone (a picture
// sent where it is not drawn breaks the screen).
//
// Sixel where DA1 lists 4 (its registers asked then); the kitty graphics
// protocol where its query is answered OK (asked in a second round, and only
// where the first shows no multiplexer, no Linux console and a terminal known
// to drop an APC it does not take: rxvt-unicode prints it). Either only with
// a cell's size in pixels (XTWINOPS 16t, else 14t over the cells, else the
// pixels the pty's size gives), never through tmux or GNU screen (which drop
// or mangle pictures), unless --graphics says so. Kitty's where both answer:
// its images are replaced by id and carry every colour.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hosts/terminal/graphics/graphics_modes.h"
#include "hosts/terminal/graphics/picture_renderer.h"
#include "hosts/terminal/host_policy.h"

namespace hosts::terminal::graphics {

// Whether to ask the kitty graphics query: never where --graphics said, nor
// where the terminal may print it.
bool MayAskKitty(const TerminalIdentity& who, std::optional<GraphicsMode> forced);

// What the second round of questions asks, once the first has answered:
// the sixel colour registers (XTSMGRAPHICS) where DA1 listed 4 (st, which
// does not, takes CSI ? 1 ; 1 ; 0 S for a scroll of the user's screen), and
// kitty's graphics query where MayAskKitty. Nothing where --graphics none.
struct SecondRound {
  bool registers = false;
  bool kitty = false;
  bool Any() const { return registers || kitty; }
  // The questions, then DA1 to end the round.
  std::string Questions() const;
};
SecondRound PlanSecondRound(const TerminalIdentity& who, const TerminalAnswers& first,
                            std::optional<GraphicsMode> forced);

// The pixels the terminal's pty size gives (TIOCGWINSZ's ws_xpixel and
// ws_ypixel; xterm counts its border in), and its cells.
struct PtyPixels {
  int width = 0, height = 0;
  int columns = 0, rows = 0;
};

struct GraphicsChoice {
  GraphicsMode mode = GraphicsMode::kNone;
  PictureTerminal terminal;  // for kSixel and kKitty
  std::string why;
};

// A cell's pixels: as the terminal said (16t, else 14t over its cells), else
// as the pty's size gives them; 0x0 when nothing says.
void CellPixels(const TerminalAnswers& answers, const PtyPixels& pty, int& width, int& height);

GraphicsChoice ChooseGraphics(const TerminalIdentity& who, const TerminalAnswers& answers,
                              const PtyPixels& pty, std::optional<GraphicsMode> forced);

// The lines --terminal-info adds: what the terminal said of pixels and the choice.
std::string DescribeGraphics(const TerminalAnswers& answers, const GraphicsChoice& choice,
                             const SecondRound& asked);

}  // namespace hosts::terminal::graphics
