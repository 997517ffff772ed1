// Turns the bytes a terminal sends for keys into BIOS key strokes.
//
// Pure: bytes go in with the time they arrived, events come out; the decoder
// never reads anything itself, so it is tested and fuzzed on byte strings.
// Cursor keys, editing keys and function keys arrive as escape sequences (CSI
// "ESC [" and SS3 "ESC O" forms, with any modifier parameters ignored) and
// come out as extended keys (character 0 and the BIOS scan code). A lone ESC
// is the Esc key once nothing follows it for kEscapeTimeoutMicros. Sequences
// the decoder does not know, and sequences cut short, are dropped whole: no
// byte of them ever comes out as a key. The terminal's answers to the host's
// questions (cursor position, XTVERSION, the palette's colours, the device
// attributes) come out as events of their own, never as keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/user_palette.h"
#include "machine/keyboard.h"

namespace hosts::terminal {

// The longest terminal name kept from an XTVERSION answer; a longer one is dropped.
inline constexpr std::size_t kMaxNameBytes = 64;

// How long a lone ESC (or an unfinished sequence) waits for its next byte.
inline constexpr std::uint64_t kEscapeTimeoutMicros = 50'000;

enum class InputKind {
  kKey,                  // a key stroke for the BIOS queue
  kBreak,                // Ctrl+C: Ctrl+Break
  kSuspend,              // Ctrl+Z: give the terminal back and stop
  kCursorReport,         // the terminal's answer to a cursor position query
  kTerminalName,         // its answer to XTVERSION (DCS > | text ST)
  kSecondaryAttributes,  // DA2: CSI > type ; version ; extra c
  kPrimaryAttributes,    // DA1: CSI ? ... c, the last answer to a round of questions
  kPaletteColour,        // OSC 4 ; n ; rgb:... : entry n (in `type`) is `rgb`
};

struct InputEvent {
  InputKind kind = InputKind::kKey;
  machine::KeyStroke key = {};  // for kKey
  int row = 0, column = 0;      // for kCursorReport, 1-based as the terminal reports
  // kSecondaryAttributes: the terminal type and version (row and column stay 0).
  int type = 0, version = 0;
  std::string name = {};  // kTerminalName: printable ASCII only, at most kMaxNameBytes
  TerminalRgb rgb = {};   // kPaletteColour
  bool operator==(const InputEvent& other) const {
    return kind == other.kind && key.character == other.key.character &&
           key.scanCode == other.key.scanCode && row == other.row && column == other.column &&
           type == other.type && version == other.version && name == other.name && rgb == other.rgb;
  }
};

class KeyDecoder {
 public:
  // Decodes bytes that arrived at nowMicros; the events are appended to out.
  void Feed(std::string_view bytes, std::uint64_t nowMicros, std::vector<InputEvent>& out);
  // Settles what waits for more bytes once nothing came for the timeout:
  // a lone ESC becomes Esc, an unfinished sequence is dropped.
  void Expire(std::uint64_t nowMicros, std::vector<InputEvent>& out);
  // The time at which Expire has something to settle; nothing when nothing waits.
  std::optional<std::uint64_t> Deadline() const;

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3, kUtf8, kDcs, kDcsEscape };
  static constexpr int kMaxSequenceBytes = 16;

  void Ground(std::uint8_t byte, std::vector<InputEvent>& out);
  void InEscape(std::uint8_t byte, std::vector<InputEvent>& out);
  void InCsi(std::uint8_t byte, std::vector<InputEvent>& out);
  void InCsiBracket(std::uint8_t byte, std::vector<InputEvent>& out);
  void InSs3(std::uint8_t byte, std::vector<InputEvent>& out);
  void InUtf8(std::uint8_t byte, std::vector<InputEvent>& out);
  void InDcs(std::uint8_t byte, std::vector<InputEvent>& out);
  void InDcsEscape(std::uint8_t byte, std::vector<InputEvent>& out);
  // A byte that cannot continue the sequence: the sequence is dropped; an
  // ESC starts a new one and Ctrl+C still breaks, any other byte goes with it.
  void Abort(std::uint8_t byte, std::vector<InputEvent>& out);
  void Begin(State state);
  void FinishCsi(std::uint8_t final, std::vector<InputEvent>& out);

  State state_ = State::kGround;
  std::uint64_t lastByteMicros_ = 0;
  char sequence_[kMaxSequenceBytes] = {};  // parameter and intermediate bytes
  int sequenceLength_ = 0;
  bool sequenceTooLong_ = false;
  // A device control string's or an operating system command's payload, up
  // to kMaxNameBytes + 2.
  std::string dcs_;
  bool dcsTooLong_ = false;
  bool osc_ = false;        // the string began ESC ] (an OSC), not ESC P
  char32_t codePoint_ = 0;  // UTF-8 being assembled
  int continuationBytes_ = 0;
};

}  // namespace hosts::terminal
