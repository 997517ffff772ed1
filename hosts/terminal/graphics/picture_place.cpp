// The picture's place: PictureIn's rectangle inside the text area's pixels,
// its corner moved up and left to the cell it starts in.
#include "hosts/terminal/graphics/picture_place.h"

#include "hosts/sharp_scaler.h"

namespace hosts::terminal::graphics {

PicturePlace PlacePicture(int columns, int rows, int cellWidth, int cellHeight, int keepFree) {
  PicturePlace place;
  if (columns <= 0 || rows <= 0 || cellWidth <= 0 || cellHeight <= 0) return place;
  const int areaWidth = columns * cellWidth;
  const int areaHeight = rows * cellHeight - keepFree;
  if (areaHeight <= 0) return place;
  const hosts::PictureRect r = hosts::PictureIn(areaWidth, areaHeight);
  if (r.width <= 0 || r.height <= 0) return place;
  place.width = r.width;
  place.height = r.height;
  place.column = r.x / cellWidth;
  place.row = r.y / cellHeight;
  place.cellWidth = cellWidth;
  place.cellHeight = cellHeight;
  return place;
}

}  // namespace hosts::terminal::graphics
