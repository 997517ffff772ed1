// The frame gate: which changes of the emulated display make a new frame,
// and which pass by unsent.
#include "hosts/terminal/frame_gate.h"

#include <gtest/gtest.h>

#include "machine/crtc.h"
#include "machine/raster.h"
#include "machine/text_memory.h"
#include "tests/support/reset.h"

namespace {

using hosts::terminal::FrameGate;

// Checks when the gate asks for a new frame as time passes or the cursor's registers change.
// ChangedBy resets the machine, presents frame 1 through a gate and asks that gate about a later
// frame; the shape test does the same by hand, because its register write has to fall between the
// two steps. The renderer here draws nothing and serves only as the target Present needs.
struct CountingRenderer final : hosts::terminal::Renderer {
  int presents = 0;
  void Present(const hosts::terminal::DisplayFrame&) override { ++presents; }
  void Invalidate() override {}
  void Resize(int, int) override {}
  std::string_view RestoreSequence() const override { return {}; }
};

// The index write selects the register that the data write then goes to, so the order matters.
void SetCrtc(std::uint8_t index, std::uint8_t value) {
  machine::CrtcWriteIndex(index);
  machine::CrtcWriteData(value);
}

// Whether `change`, made after a frame presented at frame 1, makes the
// display differ at `frame`.
template <typename Change>
bool ChangedBy(bool drawsCursor, std::uint64_t frame, Change change) {
  test_support::ResetEverything();
  FrameGate gate;
  gate.DrawsCursor(drawsCursor);
  CountingRenderer renderer;
  change();
  // The change is already in place when frame 1 is presented, so a difference found later comes
  // from a phase turning in between.
  gate.Present(machine::FrameStart(1), renderer);
  return gate.Changed(machine::FrameStart(frame));
}

TEST(FrameGate, ACursorPhaseTurnCountsOnlyForACursorDrawnOnTheScreen) {
  const std::uint64_t turn = machine::kCursorPhaseFrames;
  const int last = machine::kScreenColumns * machine::kScreenRows - 1;
  struct Case {
    const char* name;
    bool drawsCursor;
    int cell;
    bool hidden, changed;
  } cases[] = {
      {"first cell", true, 0, false, true},
      {"last cell", true, last, false, true},
      {"one past the last cell", true, last + 1, false, false},
      {"hidden", true, 0, true, false},
      {"the terminal draws its own cursor", false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto place = [&] {
      machine::CrtcPlaceCursor(c.cell);
      // The off bit shares its register with the cursor's start line, so both are written
      // together.
      if (c.hidden) SetCrtc(machine::kCrtcCursorStart, 0x0D | machine::kCursorOffBit);
    };
    // One frame before the turn no case may differ, which pins the change to the turn itself.
    EXPECT_FALSE(ChangedBy(c.drawsCursor, turn - 1, place));
    EXPECT_EQ(ChangedBy(c.drawsCursor, turn, place), c.changed);
  }
}

TEST(FrameGate, ACursorShapeChangeCountsWhereTheCursorIsDrawn) {
  for (const std::uint8_t index : {machine::kCrtcCursorStart, machine::kCrtcCursorEnd}) {
    SCOPED_TRACE(static_cast<int>(index));
    for (const bool drawsCursor : {true, false}) {
      test_support::ResetEverything();
      FrameGate gate;
      gate.DrawsCursor(drawsCursor);
      CountingRenderer renderer;
      gate.Present(machine::FrameStart(1), renderer);
      SetCrtc(index, 0x06);
      EXPECT_EQ(gate.Changed(machine::FrameStart(2)), drawsCursor) << drawsCursor;
    }
  }
}

TEST(FrameGate, ABlinkPhaseTurnCountsOnlyWhileSomethingBlinks) {
  const std::uint64_t turn = machine::kBlinkPhaseFrames;
  const auto nothing = [] {};
  // Cells are pairs of character and attribute, so byte 159 is cell 79's attribute; 0x87 sets its
  // blink bit.
  const auto blinking = [] { machine::TextMemory[2 * 79 + 1] = 0x87; };  // row 0's last cell
  // The gate is told that no cursor is drawn, so the cursor's phase cannot be mistaken for a
  // blink.
  EXPECT_FALSE(ChangedBy(false, turn, nothing));
  EXPECT_FALSE(ChangedBy(false, turn - 1, blinking));
  EXPECT_TRUE(ChangedBy(false, turn, blinking));
}

}  // namespace
