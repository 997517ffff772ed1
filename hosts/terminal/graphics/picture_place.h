// Where the VGA's picture stands in a terminal that draws pixels: the
// largest 4:3 picture the text area holds, as the window places it, centred
// to the cell (a terminal draws a picture from a cell's corner).
#pragma once

namespace hosts::terminal::graphics {

struct PicturePlace {
  int column = 0, row = 0;    // the cell of its top-left corner, 0-based
  int width = 0, height = 0;  // pixels, 4:3; 0x0: no room or no sizes known
  int cellWidth = 0, cellHeight = 0;
  bool operator==(const PicturePlace&) const = default;
  // The picture goes out in bands one text row high: band b is text row row + b.
  int Bands() const { return cellHeight > 0 ? (height + cellHeight - 1) / cellHeight : 0; }
};

// The picture in a text area of columns x rows cells of cellWidth x
// cellHeight pixels, with `keepFree` pixel rows at the bottom left out (a
// sixel image that reaches the last row moves the cursor past it, and the
// terminal scrolls).
PicturePlace PlacePicture(int columns, int rows, int cellWidth, int cellHeight, int keepFree = 0);

}  // namespace hosts::terminal::graphics
