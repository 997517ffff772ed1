// The terminal host's decisions, as pure functions of what it has found out:
// whether it may run at all, which colours to use, where the cursor starts,
// what to show on a terminal too small, and when the next frame may go out.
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
struct TerminalFacts {
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  const char* term = nullptr;  // TERM, or null when unset
  int columns = 0, rows = 0;   // 0 when the size is unknown
};

// The one line (no newline) to refuse with, or nothing when the run may go on.
std::optional<std::string> Refusal(const TerminalFacts& facts);
bool LargeEnough(int columns, int rows);

// COLORTERM truecolor/24bit: 24-bit; else TERM naming 256 colours; else 16.
ColourMode ChooseColourMode(const char* colorterm, const char* term);

// The emulated cursor cell at the start: the terminal's cursor (1-based, as
// reported) clamped to the 80x25 screen; column 1, row 1 when it did not say.
int StartCursorCell(std::optional<int> row, std::optional<int> column);

// The bytes that replace the screen by a centred notice on a terminal smaller
// than 80x25 (it may be so small that the notice is cut).
std::string SizeNotice(int columns, int rows);

// The bytes that take the terminal over once it is in raw mode, and those
// that give it back (the renderer's own restore sequence included).
std::string_view TakeOverSequence();
std::string GiveBackSequence(std::string_view rendererRestore);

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
