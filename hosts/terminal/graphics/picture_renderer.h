// The screen as the VGA's own picture, for terminals that draw pixels (sixel
// or the kitty graphics protocol): the machine's raster, 9-dot cells in the
// VGA font, scaled by the window's sharp scaler to the largest 4:3 picture
// the text area holds, centred; the margin in the terminal's own background.
//
// A frame sends only the terminal's cells of the picture whose pixels changed
// since the last (kitty: rectangles of them, each an image above what it
// covers; sixel: runs of bands one text row high, across the cells that
// changed): a screen that stays sends nothing. Pure, as the text renderer:
// bytes out through one function.
#pragma once

#include <memory>

#include "hosts/terminal/renderer.h"

namespace hosts::terminal::graphics {

enum class PictureProtocol { kSixel, kKitty };

// What the renderer knows of a terminal that draws pixels.
struct PictureTerminal {
  PictureProtocol protocol = PictureProtocol::kSixel;
  int cellWidth = 0, cellHeight = 0;  // a text cell's pixels
  // Sixel: the terminal's colour registers. With fewer than 256 a pixel
  // that straddles two dots takes the nearer one's colour, not a mix.
  int colourRegisters = 256;
};

// A sixel picture of fewer registers than this scales without mixing.
inline constexpr int kMixingRegisters = 256;

std::unique_ptr<Renderer> MakePictureRenderer(const PictureTerminal& terminal,
                                              Renderer::Output output);

}  // namespace hosts::terminal::graphics
