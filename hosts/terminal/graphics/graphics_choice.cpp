// The graphics choice: a pure function of the answers, the pty's pixels and
// --graphics.
#include "hosts/terminal/graphics/graphics_choice.h"

#include "hosts/terminal/graphics/kitty_encoder.h"
#include "hosts/terminal/terminal_kinds.h"

namespace hosts::terminal::graphics {
namespace {

// Where --graphics forces pictures and nothing gives a cell's pixels.
constexpr int kGuessedCellWidth = 10, kGuessedCellHeight = 20;
// A VT340's registers: what a sixel terminal has that does not say.
constexpr int kVt340Registers = 16;

// The table row for the terminal's kind decides, not anything it answered. ChooseGraphics asks
// this only where --graphics is absent, so a forced mode still goes through.
bool Multiplexer(const TerminalIdentity& who) {
  return RowOf(who.kind).graphics == GraphicsRule::kNever;
}

}  // namespace

bool MayAskKitty(const TerminalIdentity& who, std::optional<GraphicsMode> forced) {
  // Any forced value ends it here, even kitty: ChooseGraphics takes a forced mode without looking
  // at the answer.
  if (forced) return false;  // the user said
  return RowOf(who.kind).graphics == GraphicsRule::kAsk;
}

// DA1 goes last because replies come in the order of the questions: once its reply is in, a
// question still unanswered will stay so. With neither flag set the string is DA1 alone.
std::string SecondRound::Questions() const {
  std::string out;
  // Read (1) the colour registers (item 1), Pv 0: mlterm fails a question
  // without its third parameter (?1;3;0S), xterm answers only with it.
  if (registers) out += "\x1b[?1;1;0S";
  if (kitty) out += KittyQuery();
  return out + "\x1b[c";
}

SecondRound PlanSecondRound(const TerminalIdentity& who, const TerminalAnswers& first,
                            std::optional<GraphicsMode> forced) {
  SecondRound plan;
  // A first round that never ended gets no second one, and the empty plan makes Any() false. A
  // forced sixel still asks for the registers where DA1 listed 4, since their number shapes the
  // pictures.
  if (!first.ended || forced == GraphicsMode::kNone) return plan;
  plan.registers = first.sixel;
  plan.kitty = MayAskKitty(who, forced);
  return plan;
}

void CellPixels(const TerminalAnswers& answers, const PtyPixels& pty, int& width, int& height) {
  width = height = 0;
  // A source counts only with both its sizes above zero. The divisions below round down, so the
  // cells never add up to more than the area: 805x480 over 80x25 gives 10x19.
  if (answers.cellWidth > 0 && answers.cellHeight > 0) {
    width = answers.cellWidth;
    height = answers.cellHeight;
  } else if (answers.areaWidth > 0 && answers.areaHeight > 0 && pty.columns > 0 && pty.rows > 0) {
    width = answers.areaWidth / pty.columns;
    height = answers.areaHeight / pty.rows;
  } else if (pty.width > 0 && pty.height > 0 && pty.columns > 0 && pty.rows > 0) {
    width = pty.width / pty.columns;
    height = pty.height / pty.rows;
  }
  // An area smaller than its cell count divides to 0, as 60 pixels over 80 columns do. Clearing
  // both sizes then lets callers test the width alone.
  if (width <= 0 || height <= 0) width = height = 0;
}

GraphicsChoice ChooseGraphics(const TerminalIdentity& who, const TerminalAnswers& answers,
                              const PtyPixels& pty, std::optional<GraphicsMode> forced) {
  GraphicsChoice choice;
  const bool sixel = answers.sixel || answers.colourRegisters > 0;
  // Tested apart from the block below, which a forced none would skip as it does any forced mode.
  // After this a forced mode is sixel or kitty.
  if (forced == GraphicsMode::kNone) {
    choice.why = "--graphics none";
    return choice;
  }
  if (!forced) {
    // Comes before the answers are looked at, so a yes that arrives through a multiplexer does not
    // count.
    if (Multiplexer(who)) {
      choice.why = who.label + " drops or mangles pictures: text cells (--graphics forces them)";
      return choice;
    }
    // Past this point an unforced choice has at least one yes, which is why the mode below can
    // fall back to sixel without testing it.
    if (!answers.kitty && !sixel) {
      choice.why = "the terminal did not say it draws sixel or kitty graphics";
      return choice;
    }
  }
  const GraphicsMode mode = forced          ? *forced
                            : answers.kitty ? GraphicsMode::kKitty
                                            : GraphicsMode::kSixel;
  int cellWidth = 0, cellHeight = 0;
  CellPixels(answers, pty, cellWidth, cellHeight);
  std::string why = forced ? std::string("--graphics ") + GraphicsModeName(mode)
                    : mode == GraphicsMode::kKitty
                        ? std::string("it answered the kitty graphics query")
                    : answers.sixel ? std::string("DA1 lists 4 (sixel)")
                                    : std::string("XTSMGRAPHICS answered");
  // The reason text so far is kept and extended, so the user sees both what was answered and what
  // was lacking. Only a forced mode goes on with guessed cells.
  if (cellWidth == 0) {
    if (!forced) {
      choice.why = why + ", but it did not say its cells' pixels: text cells";
      return choice;
    }
    cellWidth = kGuessedCellWidth;
    cellHeight = kGuessedCellHeight;
    why += ", cells taken as 10x20 pixels (the terminal did not say)";
  }
  // The mode is set only once nothing can refuse any more: each earlier return leaves it kNone,
  // with the reason in `why`.
  choice.mode = mode;
  choice.terminal.protocol =
      mode == GraphicsMode::kKitty ? PictureProtocol::kKitty : PictureProtocol::kSixel;
  choice.terminal.cellWidth = cellWidth;
  choice.terminal.cellHeight = cellHeight;
  // A terminal may list sixel in DA1 and still leave the register question unanswered, which falls
  // back to 16 here. A reply of 256 is kept as 256.
  choice.terminal.colourRegisters =
      answers.colourRegisters > 0 ? answers.colourRegisters : kVt340Registers;
  choice.why = why;
  return choice;
}

// `asked` is needed beside the answers, because a question never sent and one left unanswered look
// the same in them.
std::string DescribeGraphics(const TerminalAnswers& answers, const GraphicsChoice& choice,
                             const SecondRound& asked) {
  std::string out;
  out += std::string("sixel (DA1 lists 4): ") + (answers.sixel ? "yes" : "no") + "\n";
  out += "sixel colour registers (XTSMGRAPHICS): " +
         (!asked.registers              ? std::string("not asked")
          : answers.colourRegisters > 0 ? std::to_string(answers.colourRegisters)
                                        : std::string("no answer")) +
         "\n";
  out += "kitty graphics query: " +
         std::string(!asked.kitty    ? "not asked"
                     : answers.kitty ? "OK"
                                     : "no answer") +
         "\n";
  const auto size = [](int w, int h) {
    return w > 0 ? std::to_string(w) + "x" + std::to_string(h) : std::string("no answer");
  };
  out += "text area pixels (14t): " + size(answers.areaWidth, answers.areaHeight) + "\n";
  out += "cell pixels (16t): " + size(answers.cellWidth, answers.cellHeight) + "\n";
  out += std::string("graphics: ") + GraphicsModeName(choice.mode);
  // These are the cells the choice settled on, so with a forced mode they can read 10x20 while
  // both size lines above say "no answer".
  if (choice.mode != GraphicsMode::kNone) {
    out += " in cells of " + std::to_string(choice.terminal.cellWidth) + "x" +
           std::to_string(choice.terminal.cellHeight) + " pixels";
    if (choice.mode == GraphicsMode::kSixel) {
      out += ", " + std::to_string(choice.terminal.colourRegisters) + " registers";
    }
  }
  out += ": " + choice.why + "\n";
  return out;
}

}  // namespace hosts::terminal::graphics
