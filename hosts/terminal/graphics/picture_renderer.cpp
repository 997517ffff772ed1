// The picture renderer: the frame rastered, scaled, compared band by band
// with the picture the terminal shows, and the changed bands encoded.
#include "hosts/terminal/graphics/picture_renderer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hosts/sharp_scaler.h"
#include "hosts/terminal/graphics/kitty_encoder.h"
#include "hosts/terminal/graphics/picture_area.h"
#include "hosts/terminal/graphics/picture_place.h"
#include "hosts/terminal/graphics/sixel_encoder.h"
#include "machine/raster.h"

namespace hosts::terminal::graphics {
namespace {

constexpr machine::DotsPerCell kDots = machine::DotsPerCell::kNine;

// A frame number whose cursor and blink phases are the frame's.
std::uint64_t PhaseFrame(const DisplayFrame& frame) {
  return (frame.blinkVisible ? 0 : machine::kBlinkPhaseFrames) +
         (frame.cursorPhaseOn ? 0 : machine::kCursorPhaseFrames);
}

class PictureRenderer final : public Renderer {
 public:
  PictureRenderer(const PictureTerminal& terminal, Output output)
      : terminal_(terminal),
        output_(std::move(output)),
        raster_(static_cast<std::size_t>(machine::RasterWidth(kDots)) * machine::kRasterHeight) {
    Resize(0, 0);
  }

  void Present(const DisplayFrame& frame) override;
  void Invalidate() override { painted_ = false; }
  void Resize(int columns, int rows) override {
    if (columns <= 0 || rows <= 0) columns = 80, rows = 25;
    // A sixel image moves the cursor below itself: its last strip (up to five
    // rows past the picture) must end above the last text row.
    const int keepFree =
        terminal_.protocol == PictureProtocol::kSixel ? terminal_.cellHeight + 5 : 0;
    place_ = PlacePicture(columns, rows, terminal_.cellWidth, terminal_.cellHeight, keepFree);
    painted_ = false;
  }
  std::string_view RestoreSequence() const override {
    // Whatever was begun ends (ST), and kitty's images go with their data.
    return terminal_.protocol == PictureProtocol::kKitty ? kRestoreKitty : kRestoreSixel;
  }

 private:
  static constexpr std::string_view kRestoreSixel = "\x1b\\";
  static constexpr std::string_view kRestoreKitty = "\x1b\\\x1b_Ga=d,d=A,q=2\x1b\\";

  // To the cell of `band`, `cell` cells into the picture.
  void MoveTo(int band, int cell, std::string& out) const {
    out += "\x1b[" + std::to_string(place_.row + band + 1) + ";" +
           std::to_string(place_.column + cell + 1) + "H";
  }

  // The frame rastered and scaled into next_.
  void Draw(const DisplayFrame& frame);
  // Bands [fromBand, toBand) of next_, cells [fromCell, toCell) across.
  PictureArea Area(int fromBand, int toBand, int fromCell, int toCell) const;
  // The cells across the picture.
  int Cells() const { return (place_.width + place_.cellWidth - 1) / place_.cellWidth; }
  // changed_: what of each band differs from shown_ (all of it when `whole`).
  void FindChanged(bool whole);
  bool Changed(int band) const { return changed_[band].second > changed_[band].first; }
  void SendKittyBands();
  void SendSixelRuns();

  PictureTerminal terminal_;
  Output output_;
  PicturePlace place_;
  bool painted_ = false;
  std::vector<std::uint32_t> raster_;
  std::vector<std::uint32_t> shown_;  // the picture the terminal shows
  std::vector<std::uint32_t> next_;
  std::string out_;
  std::unordered_set<std::uint32_t> colours_;  // those of the sixel image being gathered
  std::vector<std::pair<int, int>> changed_;   // each band's changed cells: [first, second)
};

void PictureRenderer::Present(const DisplayFrame& frame) {
  out_.clear();
  if (!painted_) {
    // The margin in the terminal's own background, and nothing of before.
    out_ += "\x1b[0m\x1b[2J";
    if (terminal_.protocol == PictureProtocol::kKitty) out_ += KittyDeleteAll();
  }
  if (place_.width > 0) {
    Draw(frame);
    const bool whole = !painted_ || shown_.size() != next_.size();
    FindChanged(whole);
    if (terminal_.protocol == PictureProtocol::kKitty) {
      SendKittyBands();
    } else {
      SendSixelRuns();
    }
    shown_.swap(next_);
  }
  painted_ = true;
  if (!out_.empty()) output_(out_);
}

void PictureRenderer::Draw(const DisplayFrame& frame) {
  machine::RasterInput in;
  std::memcpy(in.cells.data(), frame.cells, in.cells.size());
  for (int c = 0; c < 16; ++c) {
    const machine::DacRgb rgb = frame.textColours[c];
    in.colours[c] = machine::Argb(rgb.red, rgb.green, rgb.blue);
  }
  in.cursorCell = frame.cursorCell;
  in.cursorStart = frame.cursorStart;
  in.cursorEnd = frame.cursorEnd;
  in.cursorOff = frame.cursorHidden;
  in.frameNumber = PhaseFrame(frame);
  machine::Rasterize(in, kDots, raster_.data());
  next_.resize(static_cast<std::size_t>(place_.width) * place_.height);
  const bool mix = terminal_.protocol == PictureProtocol::kKitty ||
                   terminal_.colourRegisters >= kMixingRegisters;
  hosts::ScalePicture(raster_.data(), machine::RasterWidth(kDots), machine::kRasterHeight,
                      next_.data(), place_.width, place_.height,
                      mix ? hosts::Straddle::kMix : hosts::Straddle::kNearer);
}

PictureArea PictureRenderer::Area(int fromBand, int toBand, int fromCell, int toCell) const {
  PictureArea a;
  a.pixels = next_.data();
  a.stride = place_.width;
  a.left = fromCell * place_.cellWidth;
  a.top = fromBand * place_.cellHeight;
  a.width = std::min(place_.width, toCell * place_.cellWidth) - a.left;
  a.height = std::min(place_.height, toBand * place_.cellHeight) - a.top;
  return a;
}

void PictureRenderer::FindChanged(bool whole) {
  const int bands = place_.Bands();
  changed_.assign(static_cast<std::size_t>(bands), {0, 0});
  for (int b = 0; b < bands; ++b) {
    if (whole) {
      changed_[b] = {0, Cells()};
      continue;
    }
    int first = place_.width, last = -1;
    const PictureArea band = Area(b, b + 1, 0, Cells());
    for (int y = 0; y < band.height; ++y) {
      const std::uint32_t* now = band.Row(y);
      const std::uint32_t* was = shown_.data() + (now - next_.data());
      int x = 0;
      while (x < first && now[x] == was[x]) ++x;
      first = std::min(first, x);
      int z = place_.width - 1;
      while (z > last && now[z] == was[z]) --z;
      last = std::max(last, z);
    }
    if (last >= first) changed_[b] = {first / place_.cellWidth, last / place_.cellWidth + 1};
  }
}

// Each band an image of its own id, replaced whole where it changed (an image
// narrower than its band would take the rest of the band with it, and tiles
// of their own cost more than they save).
void PictureRenderer::SendKittyBands() {
  for (int b = 0; b < place_.Bands(); ++b) {
    if (!Changed(b)) continue;
    MoveTo(b, 0, out_);
    EncodeKitty(Area(b, b + 1, 0, Cells()), b + 1, out_);
  }
}

// A run of changed bands in one image, across the cells that changed in any
// of them, as long as its colours fit the registers (each image has registers
// of its own).
void PictureRenderer::SendSixelRuns() {
  const int bands = place_.Bands();
  for (int b = 0; b < bands;) {
    if (!Changed(b)) {
      ++b;
      continue;
    }
    int end = b + 1, from = changed_[b].first, to = changed_[b].second;
    colours_.clear();
    AddSixelColours(Area(b, b + 1, from, to), colours_);
    while (end < bands && Changed(end)) {
      const int wider = std::min(from, changed_[end].first);
      const int further = std::max(to, changed_[end].second);
      // The same columns: only the new band's colours to add.
      const bool same = wider == from && further == to;
      std::unordered_set<std::uint32_t> more =
          same ? colours_ : std::unordered_set<std::uint32_t>{};
      AddSixelColours(same ? Area(end, end + 1, from, to) : Area(b, end + 1, wider, further), more);
      if (static_cast<int>(more.size()) > terminal_.colourRegisters) break;
      colours_.swap(more);
      from = wider, to = further;
      ++end;
    }
    MoveTo(b, from, out_);
    EncodeSixel(Area(b, end, from, to), terminal_.colourRegisters, out_);
    b = end;
  }
}

}  // namespace

std::unique_ptr<Renderer> MakePictureRenderer(const PictureTerminal& terminal,
                                              Renderer::Output output) {
  return std::make_unique<PictureRenderer>(terminal, std::move(output));
}

}  // namespace hosts::terminal::graphics
