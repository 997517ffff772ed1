// The terminal host's decisions.
#include "platform/terminal/host_policy.h"

#include <algorithm>
#include <cstring>

#include "platform/host.h"

namespace platform {

std::optional<std::string> Refusal(const TerminalFacts& facts) {
  if (!facts.inputIsTerminal) return "oxlview: standard input is not a terminal";
  if (!facts.outputIsTerminal) return "oxlview: standard output is not a terminal";
  if (facts.term == nullptr || facts.term[0] == '\0') {
    return "oxlview: TERM is not set; run it in a terminal that shows colour text";
  }
  if (std::strcmp(facts.term, "dumb") == 0) {
    return "oxlview: this terminal (TERM=dumb) cannot show the screen";
  }
  if (facts.columns <= 0 || facts.rows <= 0) {
    return "oxlview: the terminal does not tell its size; 80x25 is needed";
  }
  if (!LargeEnough(facts.columns, facts.rows)) {
    return "oxlview: the terminal is " + std::to_string(facts.columns) + "x" +
           std::to_string(facts.rows) + "; 80x25 is needed";
  }
  return std::nullopt;
}

bool LargeEnough(int columns, int rows) {
  return columns >= kNeededColumns && rows >= kNeededRows;
}

ColourMode ChooseColourMode(const char* colorterm, const char* term) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourMode::kTrueColour;
  }
  if (term != nullptr && std::strstr(term, "256color") != nullptr) return ColourMode::kIndexed256;
  return ColourMode::kIndexed16;
}

int StartCursorCell(std::optional<int> row, std::optional<int> column) {
  const int r = std::clamp(row.value_or(1), 1, kNeededRows);
  const int c = std::clamp(column.value_or(1), 1, kNeededColumns);
  return (r - 1) * kNeededColumns + (c - 1);
}

std::string SizeNotice(int columns, int rows) {
  const std::string text = "oxlview needs an 80x25 terminal: this one is " +
                           std::to_string(columns) + "x" + std::to_string(rows);
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  if (columns <= 0 || rows <= 0) return out;
  const int shown = std::min<int>(static_cast<int>(text.size()), columns);
  const int row = (rows + 1) / 2;
  const int column = (columns - shown) / 2 + 1;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  out.append(text, 0, static_cast<std::size_t>(shown));
  return out;
}

std::string_view TakeOverSequence() {
  // Alternate screen, no autowrap (a glyph in column 80 must not scroll),
  // cursor hidden until the first frame places it.
  return "\x1b[?1049h\x1b[?7l\x1b[?25l";
}

std::string GiveBackSequence(std::string_view rendererRestore) {
  std::string out = "\x1b[0m";
  out += rendererRestore;
  out += "\x1b[?7h\x1b[?25h\x1b[?1049l";
  return out;
}

bool BlinkVisible(std::uint64_t nowMicros) {
  return (nowMicros / kBlinkHalfPeriodMicros) % 2 == 0;
}

std::uint64_t NextBlinkChange(std::uint64_t nowMicros) {
  return (nowMicros / kBlinkHalfPeriodMicros + 1) * kBlinkHalfPeriodMicros;
}

void FramePacer::Presented(std::uint64_t nowMicros) {
  nextAllowed_ = NextFrameBoundary(nowMicros);
}

}  // namespace platform
