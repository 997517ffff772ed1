// libvterm (Debian's libvterm-dev), a terminal emulator written apart from
// this project, as a second terminal for the renderer's output: what its
// screen shows is read back as cells of the same kind as our model's. libvterm
// leaves OSC 4 and OSC 104 to the program that embeds it; they are read here,
// so a palette's colours are the one thing it does not check by itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/hosts/terminal/terminal_model.h"

struct VTerm;
struct VTermScreen;

namespace renderer_test {

class VtermTerminal {
 public:
  // utf8: whether the terminal takes UTF-8 (else bytes are Latin-1 to it).
  VtermTerminal(int columns, int rows, bool utf8 = true);
  ~VtermTerminal();
  VtermTerminal(const VtermTerminal&) = delete;
  VtermTerminal& operator=(const VtermTerminal&) = delete;

  void Feed(std::string_view bytes);

  // The cell as libvterm shows it: an empty one as a space, reverse video
  // taken into the colours, a default colour as TermColour{}.
  TermCell At(int row, int column) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  // The RGB (0xRRGGBB) that colour n (0-15) was set to with OSC 4, or -1
  // while it is the terminal's own.
  long PaletteEntry(int n) const { return palette_[n]; }
  // Controls and sequences libvterm did not take: a renderer sends none.
  const std::vector<std::string>& unrecognised() const { return unrecognised_; }

 private:
  static int OnSetTermProp(int prop, const void* value, void* user);
  static int OnControl(unsigned char control, void* user);
  static int OnCsi(const char* leader, const long args[], int argCount, const char* intermediates,
                   char command, void* user);
  static int OnOsc(const char* command, std::size_t length, void* user);
  static int OnDcs(const char* command, std::size_t length, void* user);
  void Osc(std::string_view text);
  void Unrecognised(std::string what);

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursorVisible_ = true;
  long palette_[16];
  std::vector<std::string> unrecognised_;
};

}  // namespace renderer_test
