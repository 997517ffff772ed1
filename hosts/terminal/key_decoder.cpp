// The key decoder: a small state machine over the bytes of terminal input.
#include "hosts/terminal/key_decoder.h"

#include "machine/cp437.h"

namespace hosts::terminal {
namespace {

constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kCtrlZ = 0x1A;

InputEvent Key(machine::KeyStroke key) {
  return InputEvent{InputKind::kKey, key};
}
// A plain key without a scan code of its own.
InputEvent Key(std::uint8_t character) {
  return Key(machine::KeyStroke{character, 0});
}
InputEvent Extended(std::uint8_t scanCode) {
  return Key(machine::ExtendedKey(scanCode));
}

// The keys of the "CSI n ~" form (also rxvt's ^ $ @ finals for modified keys).
std::optional<std::uint8_t> TildeKeyScanCode(int n) {
  switch (n) {
    case 1:
    case 7:
      return machine::kScanHome;
    case 2:
      return machine::kScanInsert;
    case 3:
      return machine::kScanDelete;
    case 4:
    case 8:
      return machine::kScanEnd;
    case 5:
      return machine::kScanPageUp;
    case 6:
      return machine::kScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(machine::kScanF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(machine::kScanF1 + 5 + n - 17);
    case 23:
      return machine::kScanF11;
    case 24:
      return machine::kScanF12;
    default:
      return std::nullopt;
  }
}

// Keys named by a final letter, shared by the CSI and SS3 forms.
std::optional<std::uint8_t> LetterKeyScanCode(std::uint8_t final) {
  switch (final) {
    case 'A':
      return machine::kScanUp;
    case 'B':
      return machine::kScanDown;
    case 'C':
      return machine::kScanRight;
    case 'D':
      return machine::kScanLeft;
    case 'H':
      return machine::kScanHome;
    case 'F':
      return machine::kScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<std::uint8_t>(machine::kScanF1 + final - 'P');
    default:
      return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::uint64_t nowMicros,
                      std::vector<InputEvent>& out) {
  if (bytes.empty()) return;
  Expire(nowMicros, out);
  lastByteMicros_ = nowMicros;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kGround:
        Ground(byte, out);
        break;
      case State::kEscape:
        InEscape(byte, out);
        break;
      case State::kCsi:
        InCsi(byte, out);
        break;
      case State::kCsiBracket:
        InCsiBracket(byte, out);
        break;
      case State::kSs3:
        InSs3(byte, out);
        break;
      case State::kUtf8:
        InUtf8(byte, out);
        break;
      case State::kDcs:
        InDcs(byte, out);
        break;
      case State::kDcsEscape:
        InDcsEscape(byte, out);
        break;
    }
  }
}

void KeyDecoder::Expire(std::uint64_t nowMicros, std::vector<InputEvent>& out) {
  const std::optional<std::uint64_t> deadline = Deadline();
  if (!deadline || nowMicros < *deadline) return;
  if (state_ == State::kEscape) out.push_back(Key(machine::kEscKey));
  state_ = State::kGround;
}

std::optional<std::uint64_t> KeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return lastByteMicros_ + kEscapeTimeoutMicros;
}

void KeyDecoder::Begin(State state) {
  state_ = state;
  sequenceLength_ = 0;
  sequenceTooLong_ = false;
}

void KeyDecoder::Ground(std::uint8_t byte, std::vector<InputEvent>& out) {
  switch (byte) {
    case machine::kEsc:
      Begin(State::kEscape);
      return;
    case kCtrlC:
      out.push_back(InputEvent{InputKind::kBreak});
      return;
    case kCtrlZ:
      out.push_back(InputEvent{InputKind::kSuspend});
      return;
    case '\r':
    case '\n':
      out.push_back(Key(machine::kEnterKey));
      return;
    case '\t':
      out.push_back(Key(machine::kTabKey));
      return;
    case 0x7F:
    case 0x08:
      out.push_back(Key(machine::kBackspaceKey));
      return;
    case 0x00:
      return;  // Ctrl+Space: character 0 would read as an extended key
    default:
      break;
  }
  if (byte < 0x80) {
    // Printable ASCII, and Ctrl+letter as the BIOS gave it (1-26).
    out.push_back(Key(byte));
    return;
  }
  // UTF-8: the glyph's code page 437 byte, when it has one.
  if (byte >= 0xC2 && byte <= 0xDF) {
    codePoint_ = byte & 0x1F;
    continuationBytes_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    codePoint_ = byte & 0x0F;
    continuationBytes_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    codePoint_ = byte & 0x07;
    continuationBytes_ = 3;
  } else {
    return;  // not a lead byte
  }
  Begin(State::kUtf8);
}

void KeyDecoder::InUtf8(std::uint8_t byte, std::vector<InputEvent>& out) {
  if ((byte & 0xC0) != 0x80) {
    state_ = State::kGround;
    Ground(byte, out);  // the broken character is dropped; this byte is a character of its own
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
  if (--continuationBytes_ > 0) return;
  state_ = State::kGround;
  // Only the glyphs above ASCII: the lower ones share their bytes with control keys.
  const std::optional<std::uint8_t> cp = machine::UnicodeToCp437(codePoint_);
  if (cp && *cp >= 0x80) out.push_back(Key(*cp));
}

void KeyDecoder::InEscape(std::uint8_t byte, std::vector<InputEvent>& out) {
  switch (byte) {
    case '[':
      Begin(State::kCsi);
      return;
    case 'O':
      Begin(State::kSs3);
      return;
    case 'P':
      // A device control string: only terminals send them (XTVERSION's
      // answer), so Alt+Shift+P is given up for it.
      BeginString(StringKind::kDcs);
      return;
    case ']':
      // An operating system command: the palette's answers. Alt+] is given
      // up for it, as Alt+Shift+P is for the DCS.
      BeginString(StringKind::kOsc);
      return;
    case '_':
      // An application program command: kitty's answer to its graphics
      // query. Alt+_ is given up for it, as Alt+Shift+P is for the DCS.
      BeginString(StringKind::kApc);
      return;
    default:
      // Esc typed before another key (or Alt+key): the Esc, then the key.
      out.push_back(Key(machine::kEscKey));
      state_ = State::kGround;
      Ground(byte, out);
      return;
  }
}

void KeyDecoder::BeginString(StringKind kind) {
  Begin(State::kDcs);
  dcs_.clear();
  dcsTooLong_ = false;
  string_ = kind;
}

void KeyDecoder::Abort(std::uint8_t byte, std::vector<InputEvent>& out) {
  state_ = State::kGround;
  if (byte == machine::kEsc) {
    Begin(State::kEscape);
  } else if (byte == kCtrlC) {
    out.push_back(InputEvent{InputKind::kBreak});
  }
}

void KeyDecoder::InCsi(std::uint8_t byte, std::vector<InputEvent>& out) {
  if (byte == '[' && sequenceLength_ == 0 && !sequenceTooLong_) {
    state_ = State::kCsiBracket;  // the Linux console's F1-F5: ESC [ [ A-E
    return;
  }
  if (byte == '$' && !sequenceTooLong_ && sequenceLength_ > 0 &&
      std::string_view(sequence_, sequenceLength_).find_first_not_of("0123456789") ==
          std::string_view::npos) {
    // rxvt ends its shifted editing keys with '$' (ESC [ 6 $), which is an
    // intermediate byte elsewhere: after bare digits it ends the sequence.
    state_ = State::kGround;
    FinishCsi(byte, out);
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {  // parameter and intermediate bytes
    if (sequenceLength_ < kMaxSequenceBytes) {
      sequence_[sequenceLength_++] = static_cast<char>(byte);
    } else {
      sequenceTooLong_ = true;  // read on to the final byte, then drop it all
    }
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::kGround;
    if (!sequenceTooLong_) {
      FinishCsi(byte, out);
    } else if (sequence_[0] == '?' && byte == 'c') {
      // A DA1 list longer than any known: that it came still ends the round.
      out.push_back(InputEvent{InputKind::kPrimaryAttributes});
    }
    return;
  }
  Abort(byte, out);
}

void KeyDecoder::FinishCsi(std::uint8_t final, std::vector<InputEvent>& out) {
  // The device attributes the host asks for: DA1 (CSI ? ... c), and DA2
  // (CSI > type ; version ; extra c). Any other private marker (< = > ?) or
  // intermediate belongs to reports and keyboard protocols not asked for.
  const char marker = sequenceLength_ > 0 ? sequence_[0] : '\0';
  const bool privateMarker = marker == '?' || marker == '>';
  int params[kMaxSequenceBytes] = {};
  int count = 1;
  for (int i = privateMarker ? 1 : 0; i < sequenceLength_; ++i) {
    const char c = sequence_[i];
    if (c >= '0' && c <= '9') {
      if (params[count - 1] < 10000) params[count - 1] = params[count - 1] * 10 + (c - '0');
    } else if (c == ';' || c == ':') {
      // ':' separates sub-parameters of a modifier; either way it is ignored.
      ++count;
    } else {
      return;
    }
  }
  if (sequenceLength_ == 0) count = 0;
  if (privateMarker) {
    if (marker == '?' && final == 'S') {
      // XTSMGRAPHICS: item 1 (colour registers), status 0 (success), the number.
      if (count == 3 && params[0] == 1 && params[1] == 0 && params[2] > 0) {
        InputEvent event{InputKind::kColourRegisters};
        event.type = params[2];
        out.push_back(event);
      }
      return;
    }
    if (final != 'c') return;
    if (marker == '?') {
      // The features after the class: 4 is sixel graphics.
      for (int i = 1; i < count; ++i) {
        if (params[i] == 4) {
          out.push_back(InputEvent{InputKind::kDrawsSixel});
          break;
        }
      }
      out.push_back(InputEvent{InputKind::kPrimaryAttributes});
    } else {
      InputEvent event{InputKind::kSecondaryAttributes};
      event.type = params[0];
      event.version = count >= 2 ? params[1] : 0;
      out.push_back(event);
    }
    return;
  }

  if (final == 't' && count == 3 && (params[0] == 4 || params[0] == 6) && params[1] > 0 &&
      params[2] > 0) {
    out.push_back(InputEvent{params[0] == 4 ? InputKind::kTextAreaPixels : InputKind::kCellPixels,
                             {},
                             params[1],
                             params[2]});
    return;
  }
  if (final == 'R' && count >= 2) {
    out.push_back(InputEvent{InputKind::kCursorReport, {}, params[0], params[1]});
    return;
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    if (count == 0) return;
    if (const auto scan = TildeKeyScanCode(params[0])) out.push_back(Extended(*scan));
    return;
  }
  if (final == 'Z') {
    out.push_back(Extended(machine::kScanTab));  // Shift+Tab
    return;
  }
  if (const auto scan = LetterKeyScanCode(final)) out.push_back(Extended(*scan));
}

void KeyDecoder::InDcs(std::uint8_t byte, std::vector<InputEvent>& out) {
  if (byte == machine::kEsc) {
    state_ = State::kDcsEscape;
  } else if (byte == 0x07 || byte == 0x9C) {
    // BEL or an 8-bit ST ends it as ESC \ does (some terminals answer so).
    InDcsEscape('\\', out);
  } else if (byte == 0x18 || byte == 0x1A) {
    state_ = State::kGround;  // CAN, SUB: cancelled
  } else if (dcs_.size() < kMaxNameBytes + 2) {
    dcs_.push_back(static_cast<char>(byte));
  } else {
    dcsTooLong_ = true;  // read on to its end, then drop it
  }
}

void KeyDecoder::InDcsEscape(std::uint8_t byte, std::vector<InputEvent>& out) {
  if (byte != '\\') {
    Abort(machine::kEsc, out);  // not ST: the string is dropped, the ESC starts anew
    InEscape(byte, out);
    return;
  }
  state_ = State::kGround;
  if (string_ == StringKind::kApc) {
    if (!dcsTooLong_ && dcs_ == "Gi=31;OK") out.push_back(InputEvent{InputKind::kKittyGraphics});
    return;
  }
  if (string_ == StringKind::kOsc) {
    if (dcsTooLong_) return;
    if (const std::optional<PaletteAnswer> answer = ParsePaletteAnswer(dcs_)) {
      InputEvent event{InputKind::kPaletteColour};
      event.type = answer->entry;
      event.rgb = answer->rgb;
      out.push_back(event);
    }
    return;
  }
  // XTVERSION's answer is ">|" and the name; only printable ASCII is kept
  // (it may be shown to the user), any other byte drops the whole answer.
  if (dcsTooLong_ || dcs_.size() < 2 || dcs_.compare(0, 2, ">|") != 0) return;
  std::string name = dcs_.substr(2);
  for (const char c : name) {
    if (c < 0x20 || c > 0x7E) return;
  }
  InputEvent event{InputKind::kTerminalName};
  event.name = std::move(name);
  out.push_back(event);
}

void KeyDecoder::InCsiBracket(std::uint8_t byte, std::vector<InputEvent>& out) {
  if (byte >= 'A' && byte <= 'E') {
    state_ = State::kGround;
    out.push_back(Extended(static_cast<std::uint8_t>(machine::kScanF1 + byte - 'A')));
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::kGround;  // a final byte ends it, unknown
    return;
  }
  Abort(byte, out);
}

void KeyDecoder::InSs3(std::uint8_t byte, std::vector<InputEvent>& out) {
  if (byte >= 0x30 && byte <= 0x3F) return;  // old modifier forms (ESC O 5 A): ignored
  if (byte < 0x40 || byte > 0x7E) {
    Abort(byte, out);
    return;
  }
  state_ = State::kGround;
  if (const auto scan = LetterKeyScanCode(byte)) {
    out.push_back(Extended(*scan));
  } else if (byte == 'M') {
    out.push_back(Key(machine::kEnterKey));  // keypad Enter
  } else if (byte >= 'j' && byte <= 'y') {
    out.push_back(Key(static_cast<std::uint8_t>('*' + byte - 'j')));  // keypad * + , - . / 0-9
  } else if (byte == 'X') {
    out.push_back(Key('='));
  }
}

}  // namespace hosts::terminal
