// The logo animation frames 2-30, composed from frame 1 and the band table:
// the band of light passes behind the letters, and outside them the cells it
// has passed turn to black full blocks.
#include "tools/artc/artc.h"

namespace artc {

Picture ComposeFrame(const Picture& frame1, const BandFrame& band, const std::string& bandFile) {
  Picture p;
  p.name = "LogoFrames[" + std::to_string(band.frame) + "]";
  p.where = bandFile;
  p.originRow = 11;
  // Every composed row points at the band's line in the table, so a message about any of its cells
  // leads there.
  for (int row = 11; row <= 22; ++row) p.sourceLine[row] = band.line;
  // Reads frame 1 and not p, so the answer stays the same whatever has been drawn into p.
  auto letter = [&](int row, int column) {
    return frame1.Written(row, column) && Lit(frame1.At(row, column));
  };
  const Cell black{0xDB, 0x00};
  // With cover 15, rows 11 to 14 repeat frame 1 and keep its unwritten cells unwritten, while rows
  // 15 to 22 are written across all 80 columns.
  for (int row = 11; row <= 22; ++row)
    for (int column = 1; column <= kColumns; ++column) {
      if (row >= band.cover)
        p.Set(row, column, letter(row, column) ? frame1.At(row, column) : black);
      else if (frame1.Written(row, column))
        p.Set(row, column, frame1.At(row, column));
    }
  const std::pair<const BandLine*, std::uint8_t> lines[] = {
      {&band.white, 0x0F}, {&band.grey, 0x07}, {&band.dark, 0x08}};
  for (const auto& [line, attribute] : lines) {
    if (line->row == 0) continue;
    if (line->row < band.cover)
      throw Error(bandFile + ":" + std::to_string(band.line) + ": frame " +
                  std::to_string(band.frame) + ": a band line in row " + std::to_string(line->row) +
                  " stands above the cover row " + std::to_string(band.cover));
    // Out-of-sight lines cannot clash here, since line->row is not 0 at this point.
    for (const auto& [other, unused] : lines)
      if (other != line && other->row == line->row)
        throw Error(bandFile + ":" + std::to_string(band.line) + ": frame " +
                    std::to_string(band.frame) + ": two band lines share row " +
                    std::to_string(line->row));
    // Letters keep their cells, so the line shows only between and around them.
    for (int column = 1; column <= kColumns; ++column)
      if (!letter(line->row, column))
        p.Set(line->row, column, {static_cast<std::uint8_t>(line->upper ? 0xDF : 0xDC), attribute});
  }
  // Extra blocks come last, so they can cover band-line cells and cells above the cover row. The
  // range is tested first because Set indexes its arrays unchecked.
  for (const auto& [row, column] : band.extra) {
    if (row < 11 || row > 22 || column < 1 || column > kColumns)
      throw Error(bandFile + ":" + std::to_string(band.line) + ": frame " +
                  std::to_string(band.frame) + ": extra cell outside rows 11-22");
    if (!letter(row, column)) p.Set(row, column, black);
  }
  return p;
}

}  // namespace artc
