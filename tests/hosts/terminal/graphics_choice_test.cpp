// Whether the screen goes out as the VGA's picture, and how, from what the
// terminal said of itself.
#include "hosts/terminal/graphics/graphics_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace hosts::terminal;
using namespace hosts::terminal::graphics;

// Runs hand-made terminal answers through the decisions about sending pictures, so no real
// terminal is needed. The order in use is that PlanSecondRound and MayAskKitty settle which
// further questions may be sent, ChooseGraphics picks a mode and cell size from all the answers,
// and DescribeGraphics puts the choice into words. The tests take these steps separately, each
// from its own table, and a mode forced by the user runs through all of them as an optional value:
// absent means free choice, while kNone means that pictures are forbidden.
TerminalIdentity Kind(TerminalKind kind, const char* label = "it") {
  TerminalIdentity who;
  who.kind = kind;
  who.label = label;
  return who;
}

TEST(GraphicsChoice, FromWhatTheTerminalSaid) {
  // The pty's numbers are width, height, columns and rows. Cell sizes are whole-number quotients:
  // 484 / 80 gives 6 and 316 / 24 gives 13, the border's extra pixels falling away, and mlterm's
  // 800 / 80 and 528 / 24 give 10 and 22. A cell size the terminal reports itself goes before its
  // text area, as in the Konsole row. Where no register count was told, 16 is expected.
  struct Case {
    const char* name;
    TerminalKind kind;
    TerminalAnswers answers;
    PtyPixels pty;
    std::optional<GraphicsMode> forced;
    GraphicsMode mode;
    int cellWidth, cellHeight, registers;
    const char* why;  // a part of it
  } cases[] = {
      {"xterm as a VT340: DA1 lists 4, cells from the pty (its border counted in)",
       TerminalKind::kXterm,
       {.sixel = true},
       {484, 316, 80, 24},
       std::nullopt,
       GraphicsMode::kSixel,
       6,
       13,
       16,
       "DA1 lists 4"},
      {"Konsole: sixel with 256 registers and kitty: kitty's",
       TerminalKind::kKonsole,
       {.sixel = true,
        .colourRegisters = 256,
        .areaWidth = 880,
        .areaHeight = 468,
        .cellWidth = 8,
        .cellHeight = 18,
        .kitty = true},
       {},
       std::nullopt,
       GraphicsMode::kKitty,
       8,
       18,
       256,
       "kitty graphics query"},
      {"mlterm: the text area over the cells",
       TerminalKind::kMlterm,
       {.sixel = true, .areaWidth = 800, .areaHeight = 528},
       {0, 0, 80, 24},
       std::nullopt,
       GraphicsMode::kSixel,
       10,
       22,
       16,
       "DA1"},
      {"XTSMGRAPHICS alone says sixel, with its registers",
       TerminalKind::kUnknown,
       {.colourRegisters = 1024, .cellWidth = 9, .cellHeight = 18},
       {},
       std::nullopt,
       GraphicsMode::kSixel,
       9,
       18,
       1024,
       "XTSMGRAPHICS"},
      {"nothing said",
       TerminalKind::kXterm,
       {},
       {484, 316, 80, 24},
       std::nullopt,
       GraphicsMode::kNone,
       0,
       0,
       0,
       "did not say it draws"},
      {"no cell pixels from anything",
       TerminalKind::kXterm,
       {.sixel = true},
       {0, 0, 80, 24},
       std::nullopt,
       GraphicsMode::kNone,
       0,
       0,
       0,
       "did not say its cells' pixels"},
      {"tmux between, whatever it says",
       TerminalKind::kTmux,
       {.sixel = true, .cellWidth = 8, .cellHeight = 16, .kitty = true},
       {},
       std::nullopt,
       GraphicsMode::kNone,
       0,
       0,
       0,
       "drops or mangles"},
      {"GNU screen between",
       TerminalKind::kScreen,
       {.sixel = true, .cellWidth = 8, .cellHeight = 16},
       {},
       std::nullopt,
       GraphicsMode::kNone,
       0,
       0,
       0,
       "drops or mangles"},
      {"forced in tmux, no sizes: cells taken as 10x20",
       TerminalKind::kTmux,
       {},
       {0, 0, 80, 25},
       GraphicsMode::kSixel,
       GraphicsMode::kSixel,
       10,
       20,
       16,
       "taken as 10x20"},
      {"forced kitty where sixel was said",
       TerminalKind::kXterm,
       {.sixel = true, .cellWidth = 6, .cellHeight = 13},
       {},
       GraphicsMode::kKitty,
       GraphicsMode::kKitty,
       6,
       13,
       16,
       "--graphics kitty"},
      {"forbidden",
       TerminalKind::kKitty,
       {.cellWidth = 9, .cellHeight = 20, .kitty = true},
       {},
       GraphicsMode::kNone,
       GraphicsMode::kNone,
       0,
       0,
       0,
       "--graphics none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GraphicsChoice choice = ChooseGraphics(Kind(c.kind), c.answers, c.pty, c.forced);
    EXPECT_EQ(choice.mode, c.mode);
    // Only a part of the reason is compared, so the wording around it can change freely.
    EXPECT_NE(choice.why.find(c.why), std::string::npos) << choice.why;
    // Without a picture there is no protocol or size to compare; the zeros in those rows are never
    // read.
    if (c.mode == GraphicsMode::kNone) continue;
    // With kNone already skipped, a mode other than kitty can only be sixel here.
    EXPECT_EQ(choice.terminal.protocol,
              c.mode == GraphicsMode::kKitty ? PictureProtocol::kKitty : PictureProtocol::kSixel);
    EXPECT_EQ(choice.terminal.cellWidth, c.cellWidth);
    EXPECT_EQ(choice.terminal.cellHeight, c.cellHeight);
    EXPECT_EQ(choice.terminal.colourRegisters, c.registers);
    // Both second-round questions are passed as having been asked, whatever the row's terminal
    // would have been asked in a real run.
    const std::string described = DescribeGraphics(c.answers, choice, SecondRound{true, true});
    EXPECT_NE(
        described.find(std::string("graphics: ") + GraphicsModeName(c.mode) + " in cells of " +
                       std::to_string(c.cellWidth) + "x" + std::to_string(c.cellHeight)),
        std::string::npos)
        << described;
  }
}

TEST(GraphicsChoice, KittysQueryOnlyWhereNothingMayPrintIt) {
  // The query is an escape string that a terminal without support for it might show as text on the
  // user's screen. An unknown terminal therefore counts as one that may print it, and a new kind
  // needs its own row here.
  struct Case {
    TerminalKind kind;
    bool ask;
  } cases[] = {
      {TerminalKind::kXterm, true},         {TerminalKind::kVte, true},
      {TerminalKind::kKitty, true},         {TerminalKind::kKonsole, true},
      {TerminalKind::kAlacritty, true},     {TerminalKind::kSt, true},
      {TerminalKind::kMlterm, true},        {TerminalKind::kFoot, true},
      {TerminalKind::kWezTerm, true},       {TerminalKind::kRxvt, false},
      {TerminalKind::kLinuxConsole, false}, {TerminalKind::kTmux, false},
      {TerminalKind::kScreen, false},       {TerminalKind::kUnknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(MayAskKitty(Kind(c.kind), std::nullopt), c.ask);
    // Once the user has named a mode, the answer could not alter the choice, so even kinds that
    // may otherwise be asked, such as xterm, are left alone.
    EXPECT_FALSE(MayAskKitty(Kind(c.kind), GraphicsMode::kKitty));  // the user said
  }
}

TEST(GraphicsChoice, TheSecondRoundAsksOnlyWhatIsSafeToAsk) {
  // `ended` records that DA1 was answered and `sixel` that sixel was found among the answers. The
  // third set has `sixel` without `ended`, which shows that a terminal silent on DA1 gets no
  // further questions even when something else speaks for pictures.
  TerminalAnswers sixel;
  sixel.ended = true;
  sixel.sixel = true;
  TerminalAnswers plain;
  plain.ended = true;
  TerminalAnswers silent;  // no DA1 in the first round
  silent.sixel = true;
  // The rows point at the answer sets above, so those must stay alive until the loop is done.
  struct Case {
    const char* name;
    TerminalKind kind;
    const TerminalAnswers* first;
    std::optional<GraphicsMode> forced;
    bool registers, kitty;
    const char* questions;
  } cases[] = {
      {"xterm as a VT340", TerminalKind::kXterm, &sixel, std::nullopt, true, true,
       "\x1b[?1;1;0S\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c"},
      {"st lists no 4: no XTSMGRAPHICS, which it takes for a scroll", TerminalKind::kSt, &plain,
       std::nullopt, false, true, "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c"},
      {"rxvt-unicode: nothing", TerminalKind::kRxvt, &plain, std::nullopt, false, false, ""},
      {"sixel forced: its registers still asked", TerminalKind::kXterm, &sixel,
       GraphicsMode::kSixel, true, false, "\x1b[?1;1;0S\x1b[c"},
      {"forbidden: nothing", TerminalKind::kXterm, &sixel, GraphicsMode::kNone, false, false, ""},
      {"no answer to the first: not asked again", TerminalKind::kXterm, &silent, std::nullopt,
       false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SecondRound plan = PlanSecondRound(Kind(c.kind), *c.first, c.forced);
    EXPECT_EQ(plan.registers, c.registers);
    EXPECT_EQ(plan.kitty, c.kitty);
    // The questions are compared byte for byte, order included: XTSMGRAPHICS for the registers,
    // then kitty's query, then DA1. DA1 comes last because its reply marks the end of the round,
    // even if the terminal ignored the questions before it. Questions() is called only when the
    // plan holds something to ask.
    EXPECT_EQ(plan.Any() ? plan.Questions() : std::string(), c.questions);
  }
}

TEST(GraphicsChoice, ModeNames) {
  for (const GraphicsMode mode :
       {GraphicsMode::kNone, GraphicsMode::kSixel, GraphicsMode::kKitty}) {
    // Each name must lead back to its own mode, so a renamed mode has to change in both functions
    // together.
    EXPECT_EQ(GraphicsModeNamed(GraphicsModeName(mode)), mode);
  }
  // Names are matched with their case, and an unknown one gives no value instead of kNone, which
  // would read as the user forbidding pictures.
  EXPECT_EQ(GraphicsModeNamed("Sixel"), std::nullopt);
  EXPECT_EQ(GraphicsModeNamed(""), std::nullopt);
}

}  // namespace
