// Whether and how the screen goes out as the VGA's picture, and the names of
// --graphics: the one table the command line, --terminal-info and the
// terminal host read them from. Header only, as colour_modes.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hosts/terminal/mode_names.h"

namespace hosts::terminal::graphics {

enum class GraphicsMode { kNone, kSixel, kKitty };

struct GraphicsModeRow {
  GraphicsMode mode;
  const char* name;  // what --graphics takes
};

inline constexpr GraphicsModeRow kGraphicsModes[] = {
    {GraphicsMode::kSixel, "sixel"},
    {GraphicsMode::kKitty, "kitty"},
    {GraphicsMode::kNone, "none"},
};

inline std::optional<GraphicsMode> GraphicsModeNamed(std::string_view name) {
  return ModeNamed(kGraphicsModes, name);
}

inline const char* GraphicsModeName(GraphicsMode mode) {
  return NameOfMode(kGraphicsModes, mode);
}

// "sixel, kitty or none"
inline std::string GraphicsModeNames() {
  return NamesOf(kGraphicsModes);
}

}  // namespace hosts::terminal::graphics
