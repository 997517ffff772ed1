// The terminal host's decisions.
#include "platform/terminal/host_policy.h"

#include <algorithm>
#include <cctype>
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
  return std::nullopt;
}

bool LargeEnough(int columns, int rows) {
  if (columns <= 0 || rows <= 0) return true;  // unknown
  return columns >= kNeededColumns && rows >= kNeededRows;
}

namespace {

bool Set(const char* value) {
  return value != nullptr && value[0] != '\0';
}
bool Is(const char* value, const char* text) {
  return value != nullptr && std::strcmp(value, text) == 0;
}
bool StartsWith(const char* value, const char* prefix) {
  return value != nullptr && std::strncmp(value, prefix, std::strlen(prefix)) == 0;
}

// Terminals whose documentation says they take OSC 4 and OSC 104 (tmux keeps
// a palette per pane). GNU screen passes neither, so a TERM of screen or tmux
// without TMUX set (screen inside a VTE terminal, say) does not count.
bool HonoursOsc4(const TerminalEnvironment& env) {
  if (Set(env.tmux)) return true;
  if (StartsWith(env.term, "screen") || StartsWith(env.term, "tmux")) return false;
  return Set(env.xtermVersion) || Set(env.vteVersion) || Set(env.kittyWindowId) ||
         Is(env.term, "xterm-kitty") || StartsWith(env.term, "foot") || Is(env.term, "wezterm") ||
         Is(env.termProgram, "WezTerm");
}

}  // namespace

TerminalCapabilities ChooseCapabilities(const TerminalEnvironment& env, const TerminfoFacts& info) {
  TerminalCapabilities caps;
  if (Is(env.term, "linux") || StartsWith(env.term, "linux-")) {
    caps.mode = ColourMode::kPalette16;
    caps.features.consolePalette = true;
    caps.features.scrollUpDown = false;
    caps.alternateScreen = false;
    return caps;
  }
  caps.features.repeatCharacter = info.found && info.rep;
  if (HonoursOsc4(env)) {
    caps.mode = ColourMode::kPalette16;
  } else if (Is(env.colorterm, "truecolor") || Is(env.colorterm, "24bit") ||
             (info.found && (info.directColour || info.colors >= (1 << 24)))) {
    caps.mode = ColourMode::kTrueColour;
  } else if (info.found ? info.colors >= 256
                        : env.term != nullptr && std::strstr(env.term, "256color") != nullptr) {
    caps.mode = ColourMode::kIndexed256;
  }
  return caps;
}

bool LocaleSaysUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* locale = Set(lcAll) ? lcAll : Set(lcCtype) ? lcCtype : lang;
  if (!Set(locale)) return false;
  std::string lower(locale);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::string_view Utf8Probe() {
  // U+00E9 is C3 A9: one column in UTF-8, two Latin-1 characters otherwise.
  return "\x1b[H\xC3\xA9\x1b[6n";
}

bool ProbeSaysUtf8(int reportedColumn) {
  return reportedColumn == 2;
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

std::string TakeOverSequence(bool alternateScreen) {
  // Alternate screen, no autowrap (a glyph in the last column must not
  // scroll), cursor hidden until the first frame places it.
  return std::string(alternateScreen ? "\x1b[?1049h" : "") + "\x1b[?7l\x1b[?25l";
}

std::string GiveBackSequence(std::string_view rendererRestore, bool alternateScreen) {
  std::string out = "\x1b[0m";
  out += rendererRestore;
  // Without an alternate screen (the Linux console) the user gets a clean one.
  out += alternateScreen ? "\x1b[?7h\x1b[?25h\x1b[?1049l" : "\x1b[?7h\x1b[?25h\x1b[H\x1b[2J";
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
