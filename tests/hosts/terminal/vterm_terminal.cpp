// The renderer's output on libvterm's screen.
#include "tests/hosts/terminal/vterm_terminal.h"

#include <vterm.h>

#include <algorithm>
#include <cstdlib>

namespace renderer_test {
namespace {

// The default flag is tested before the kind of colour, because libvterm's default colours also
// carry an index or RGB of their own. Text and background have separate flags, so the caller says
// which one c is.
TermColour Colour(const VTermColor& c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return {};
  if (VTERM_COLOR_IS_INDEXED(&c)) return {TermColour::kIndexed, c.indexed.idx};
  return {TermColour::kDirect,
          static_cast<std::uint32_t>(c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue)};
}

// "rgb:rr/gg/bb" as 0xRRGGBB, or -1.
long ParseRgb(std::string_view spec) {
  // Four characters of prefix, three pairs of digits and two slashes make 12. The size is tested
  // first, so the fixed positions below are in range.
  if (spec.size() != 12 || spec.substr(0, 4) != "rgb:" || spec[6] != '/' || spec[9] != '/') {
    return -1;
  }
  long rgb = 0;
  for (const std::size_t at : {4, 7, 10}) {
    // strtol needs a terminated string, which a view into the sequence is not.
    const std::string part(spec.substr(at, 2));
    char* end = nullptr;
    const long value = std::strtol(part.c_str(), &end, 16);
    if (end != part.c_str() + 2) return -1;
    // "rgb:ff/80/00" grows from 0xFF to 0xFF80 to 0xFF8000.
    rgb = rgb << 8 | value;
  }
  return rgb;
}

// Gives at least one part, so parts[0] exists even for empty text, and keeps empty parts: "4;1;"
// gives "4", "1" and "". The parts are views into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t semicolon = text.find(';', at);
    parts.push_back(text.substr(at, semicolon - at));
    if (semicolon == std::string_view::npos) return parts;
    at = semicolon + 1;
  }
}

}  // namespace

VtermTerminal::VtermTerminal(int columns, int rows, bool utf8) : vt_(vterm_new(rows, columns)) {
  std::fill(palette_, palette_ + 16, -1);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps the pointer, not a copy, so the table is static. All instances share it, and
  // the user pointer tells them apart.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
      return OnSetTermProp(prop, value, user);
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  static const VTermParserCallbacks fallbacks = [] {
    VTermParserCallbacks c{};
    c.control = OnControl;
    c.csi = OnCsi;
    c.osc = OnOsc;
    c.dcs = OnDcs;
    return c;
  }();
  vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  // The reset comes after the callbacks are set, so the properties it reports reach OnSetTermProp.
  vterm_screen_reset(screen_, 1);
}

VtermTerminal::~VtermTerminal() {
  // This frees the screen too, so screen_ needs no release of its own.
  vterm_free(vt_);
}

void VtermTerminal::Feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

TermCell VtermTerminal::At(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  TermCell out;
  out.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  out.fg = Colour(cell.fg, false);
  out.bg = Colour(cell.bg, true);
  // libvterm reports reverse video as an attribute and leaves both colours unswapped.
  if (cell.attrs.reverse) std::swap(out.fg, out.bg);
  return out;
}

int VtermTerminal::cursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VtermTerminal::cursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

int VtermTerminal::OnSetTermProp(int prop, const void* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    static_cast<VtermTerminal*>(user)->cursorVisible_ =
        static_cast<const VTermValue*>(value)->boolean != 0;
  }
  // Zero would refuse the property, and libvterm would not store its new value.
  return 1;
}

int VtermTerminal::OnControl(unsigned char control, void* user) {
  static_cast<VtermTerminal*>(user)->Unrecognised("control " + std::to_string(control));
  return 1;
}

// Rebuilds the sequence as text for the failure message: leader "?", argument 25 and command 'h'
// give "CSI ?25h". A missing argument leaves its place empty.
int VtermTerminal::OnCsi(const char* leader, const long args[], int argCount,
                         const char* intermediates, char command, void* user) {
  std::string what = "CSI ";
  if (leader != nullptr) what += leader;
  for (int i = 0; i < argCount; ++i) {
    if (i > 0) what += ';';
    if (!CSI_ARG_IS_MISSING(args[i])) what += std::to_string(CSI_ARG(args[i]));
  }
  if (intermediates != nullptr) what += intermediates;
  what += command;
  static_cast<VtermTerminal*>(user)->Unrecognised(what);
  return 1;
}

int VtermTerminal::OnOsc(const char* command, std::size_t length, void* user) {
  static_cast<VtermTerminal*>(user)->Osc(std::string_view(command, length));
  return 1;
}

int VtermTerminal::OnDcs(const char* command, std::size_t length, void* user) {
  static_cast<VtermTerminal*>(user)->Unrecognised("DCS " + std::string(command, length));
  return 1;
}

// OSC 4 ; n ; rgb:rr/gg/bb [; n ; rgb:...] and OSC 104 [; n ...].
void VtermTerminal::Osc(std::string_view text) {
  const std::vector<std::string_view> parts = Split(text);
  const auto entry = [](std::string_view n) {
    const std::string digits(n);
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 10);
    // The test for empty digits is needed because strtol then stops at the start, which is also
    // the end.
    return !digits.empty() && end == digits.c_str() + digits.size() && value >= 0 && value < 16
               ? static_cast<int>(value)
               : -1;
  };
  // The command and its pairs make an odd count: two entries give five parts. A lone "4" is odd
  // too, hence the minimum of three.
  if (parts[0] == "4" && parts.size() % 2 == 1 && parts.size() >= 3) {
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
      const int n = entry(parts[i]);
      const long rgb = ParseRgb(parts[i + 1]);
      // Pairs before a bad one stay applied; the rest are dropped and the whole sequence is
      // recorded once.
      if (n < 0 || rgb < 0) {
        Unrecognised("OSC " + std::string(text));
        return;
      }
      palette_[n] = rgb;
    }
    return;
  }
  if (parts[0] == "104") {
    // Without a list all 16 entries go back to the terminal's own, and the loop below has nothing
    // to do.
    if (parts.size() == 1) std::fill(palette_, palette_ + 16, -1);
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const int n = entry(parts[i]);
      if (n < 0) {
        Unrecognised("OSC " + std::string(text));
        return;
      }
      palette_[n] = -1;
    }
    return;
  }
  Unrecognised("OSC " + std::string(text));
}

void VtermTerminal::Unrecognised(std::string what) {
  // Keeps the first 20, nearest the cause; the replay test reports the whole list again at each
  // check.
  if (unrecognised_.size() < 20) unrecognised_.push_back(std::move(what));
}

}  // namespace renderer_test
