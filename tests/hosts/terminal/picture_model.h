// A model of a terminal that draws pixels, for replaying the picture
// renderer's output: cursor moves and erases, sixel images (decoded here),
// and kitty graphics images (base64 and zlib undone, replaced and deleted by
// id, the last placed above), drawn
// on a canvas of the terminal's pixels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace picture_test {

class PictureModel {
 public:
  PictureModel(int columns, int rows, int cellWidth, int cellHeight);

  void Feed(std::string_view bytes);

  // The terminal's pixels: 0 where nothing was drawn (its own background),
  // else 0xFFRRGGBB.
  std::vector<std::uint32_t> Canvas() const;
  // Kitty images the terminal holds of which no pixel shows any more.
  int HiddenImages() const;
  int Width() const { return columns_ * cellWidth_; }
  int Height() const { return rows_ * cellHeight_; }

  // What the stream did that a real terminal would take amiss.
  int scrolls = 0;       // a sixel image left the cursor below the last row
  int strayText = 0;     // printable bytes outside any sequence
  int brokenImages = 0;  // an image that did not decode
  int imagesDrawn = 0;

 private:
  struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
  };
  void Csi(std::string_view params, char final);
  void Sixel(std::string_view body);
  void Kitty(std::string_view body);

  int columns_, rows_, cellWidth_, cellHeight_;
  int cursorRow_ = 0, cursorColumn_ = 0;
  std::vector<std::uint32_t> sixels_;    // what sixel images drew
  std::map<int, Placement> placements_;  // kitty's images by id, in id order
  std::vector<int> order_;               // ids, last placed last
  std::string kittyData_, kittyKeys_;    // a chunked image being received
  std::string pending_;                  // an unfinished sequence
};

}  // namespace picture_test
