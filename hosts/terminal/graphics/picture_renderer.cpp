// The picture renderer: the frame rastered, scaled, compared cell by cell
// with the picture the terminal shows, and the changed cells encoded.
#include "hosts/terminal/graphics/picture_renderer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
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
  // Unchanged cells between two changed ones that one image still spans.
  static constexpr int kJoinedGap = 2;
  // Kitty's ids are 32 bits; past this the picture starts afresh from 1.
  static constexpr std::uint32_t kLastId = 0x7FFFFFFF;

  // To the cell of `band`, `cell` cells into the picture.
  void MoveTo(int band, int cell, std::string& out) const {
    out += "\x1b[" + std::to_string(place_.row + band + 1) + ";" +
           std::to_string(place_.column + cell + 1) + "H";
  }

  // A rectangle of whole cells of the picture: bands [fromBand, toBand),
  // cells [fromCell, toCell) across.
  struct Rect {
    int fromBand, toBand, fromCell, toCell;
  };

  // The frame rastered and scaled into next_.
  void Draw(const DisplayFrame& frame);
  // Bands [fromBand, toBand) of next_, cells [fromCell, toCell) across.
  PictureArea Area(int fromBand, int toBand, int fromCell, int toCell) const;
  PictureArea Area(const Rect& r) const { return Area(r.fromBand, r.toBand, r.fromCell, r.toCell); }
  // The cells across the picture.
  int Cells() const { return (place_.width + place_.cellWidth - 1) / place_.cellWidth; }
  // changed_: which cells differ from shown_ (all of them when `whole`).
  void FindChanged(bool whole);
  // rects_: the changed cells as rectangles, none overlapping.
  void FindRects();
  // rects_ as the one rectangle around them where they cover most of it.
  void JoinWhereMostChanged();
  void SendKittyRects();
  void SendSixelRects();

  PictureTerminal terminal_;
  Output output_;
  PicturePlace place_;
  bool painted_ = false;
  std::vector<std::uint32_t> raster_;
  std::vector<std::uint32_t> shown_;  // the picture the terminal shows
  std::vector<std::uint32_t> next_;
  std::string out_;
  std::vector<char> changed_;  // a cell's pixels changed, band by band
  std::vector<Rect> rects_;
  // Kitty: each cell's image, how many cells each image still shows, and the
  // id the next image takes.
  std::vector<std::uint32_t> owner_;
  std::unordered_map<std::uint32_t, int> showing_;
  std::uint32_t nextId_ = 1;
};

void PictureRenderer::Present(const DisplayFrame& frame) {
  out_.clear();
  if (!painted_ || nextId_ > kLastId) {
    // The margin in the terminal's own background, and nothing of before.
    out_ += "\x1b[0m\x1b[2J";
    if (terminal_.protocol == PictureProtocol::kKitty) out_ += KittyDeleteAll();
    painted_ = false;
    owner_.clear();
    showing_.clear();
    nextId_ = 1;
  }
  if (place_.width > 0) {
    Draw(frame);
    const bool whole = !painted_ || shown_.size() != next_.size();
    FindChanged(whole);
    if (terminal_.protocol == PictureProtocol::kKitty) {
      SendKittyRects();
    } else {
      SendSixelRects();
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
  const int bands = place_.Bands(), cells = Cells();
  changed_.assign(static_cast<std::size_t>(bands) * cells, whole ? 1 : 0);
  if (whole) return;
  const int cellWidth = place_.cellWidth;
  for (int b = 0; b < bands; ++b) {
    char* mark = &changed_[static_cast<std::size_t>(b) * cells];
    const PictureArea band = Area(b, b + 1, 0, cells);
    for (int y = 0; y < band.height; ++y) {
      const std::uint32_t* now = band.Row(y);
      const std::uint32_t* was = shown_.data() + (now - next_.data());
      for (int c = 0; c < cells; ++c) {
        if (mark[c]) continue;
        const int x = c * cellWidth, n = std::min(cellWidth, place_.width - x);
        mark[c] = static_cast<char>(std::memcmp(now + x, was + x, sizeof(std::uint32_t) * n) != 0);
      }
    }
  }
}

// Each band's changed cells in runs, two runs a few unchanged cells apart
// taken as one (a picture's header and its move cost about what those cells
// do); a run goes on down the bands below while they change across the same
// cells.
void PictureRenderer::FindRects() {
  const int bands = place_.Bands(), cells = Cells();
  rects_.clear();
  std::vector<std::size_t> open, stillOpen;  // rects_ that end at the band above
  for (int b = 0; b < bands; ++b) {
    const char* mark = &changed_[static_cast<std::size_t>(b) * cells];
    stillOpen.clear();
    for (int c = 0; c < cells;) {
      if (!mark[c]) {
        ++c;
        continue;
      }
      int end = c + 1, gap = 0;
      for (int x = end; x < cells && gap <= kJoinedGap; ++x) {
        if (mark[x]) {
          end = x + 1;
          gap = 0;
        } else {
          ++gap;
        }
      }
      const auto above = std::find_if(open.begin(), open.end(), [&](std::size_t r) {
        return rects_[r].fromCell == c && rects_[r].toCell == end;
      });
      if (above != open.end()) {
        ++rects_[*above].toBand;
        stillOpen.push_back(*above);
      } else {
        stillOpen.push_back(rects_.size());
        rects_.push_back({b, b + 1, c, end});
      }
      c = end;
    }
    open.swap(stillOpen);
  }
}

// Changes over half of what they span or more (a fade): one kitty image
// across it all costs less than the pieces' headers and their packing apart.
void PictureRenderer::JoinWhereMostChanged() {
  if (rects_.size() < 2) return;
  Rect all = rects_.front();
  int area = 0;
  for (const Rect& r : rects_) {
    all = {std::min(all.fromBand, r.fromBand), std::max(all.toBand, r.toBand),
           std::min(all.fromCell, r.fromCell), std::max(all.toCell, r.toCell)};
    area += (r.toBand - r.fromBand) * (r.toCell - r.fromCell);
  }
  const int spanned = (all.toBand - all.fromBand) * (all.toCell - all.fromCell);
  if (2 * area >= spanned) rects_.assign(1, all);
}

// Each rectangle an image of its own, placed over what it covers (the later
// image above the earlier); an image of which no cell shows any more is
// deleted with its data, so the terminal holds at most one image a cell.
void PictureRenderer::SendKittyRects() {
  FindRects();
  JoinWhereMostChanged();
  const int cells = Cells();
  owner_.resize(static_cast<std::size_t>(place_.Bands()) * cells, 0);
  for (const Rect& r : rects_) {
    const std::uint32_t id = nextId_++;
    MoveTo(r.fromBand, r.fromCell, out_);
    EncodeKitty(Area(r), static_cast<int>(id), out_);
    showing_[id] = (r.toBand - r.fromBand) * (r.toCell - r.fromCell);
    for (int b = r.fromBand; b < r.toBand; ++b) {
      for (int c = r.fromCell; c < r.toCell; ++c) {
        std::uint32_t& owner = owner_[static_cast<std::size_t>(b) * cells + c];
        if (owner != 0) {
          const auto was = showing_.find(owner);
          if (was != showing_.end() && --was->second == 0) {
            out_ += KittyDelete(static_cast<int>(owner));
            showing_.erase(was);
          }
        }
        owner = id;
      }
    }
  }
}

// A run of changed bands in one image, across the cells that changed in any
// of them, as long as its colours fit the registers (each image has registers
// of its own): a sixel image's header defines every register it uses, and
// its six-row strips run across the bands' edges, so fewer, larger images
// cost less than an image for each of kitty's rectangles (1.5x on the
// title, tried).
void PictureRenderer::SendSixelRects() {
  const int bands = place_.Bands(), cells = Cells();
  // Each band's first and last changed cell.
  std::vector<std::pair<int, int>> span(static_cast<std::size_t>(bands), {cells, 0});
  for (int b = 0; b < bands; ++b) {
    const char* mark = &changed_[static_cast<std::size_t>(b) * cells];
    for (int c = 0; c < cells; ++c) {
      if (mark[c]) span[b] = {std::min(span[b].first, c), c + 1};
    }
  }
  const auto changed = [&](int b) { return span[b].second > span[b].first; };
  std::unordered_set<std::uint32_t> colours, more;
  for (int b = 0; b < bands;) {
    if (!changed(b)) {
      ++b;
      continue;
    }
    int end = b + 1, from = span[b].first, to = span[b].second;
    colours.clear();
    AddSixelColours(Area(b, b + 1, from, to), colours);
    while (end < bands && changed(end)) {
      const int wider = std::min(from, span[end].first);
      const int further = std::max(to, span[end].second);
      // The same columns: only the new band's colours to add.
      const bool same = wider == from && further == to;
      if (same) {
        more = colours;
      } else {
        more.clear();
      }
      AddSixelColours(same ? Area(end, end + 1, from, to) : Area(b, end + 1, wider, further), more);
      if (static_cast<int>(more.size()) > terminal_.colourRegisters) break;
      colours.swap(more);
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
