// Frames to a terminal at the pace it takes them. A frame goes out whole: an
// image begun is always finished (a cut sixel or APC swallows whatever comes
// after it). While the terminal still takes the last frame's bytes no new
// frame begins; the frames meanwhile are skipped, never queued, and the next
// one sent brings the picture to the latest.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace hosts::terminal::graphics {

class PacedWriter {
 public:
  // Offers bytes to the terminal without waiting; returns how many it took.
  using TrySend = std::function<std::size_t(std::string_view bytes)>;
  explicit PacedWriter(TrySend send) : send_(std::move(send)) {}

  // Part of the last frame still waits: the next frame must wait too.
  bool Busy() const { return sent_ < pending_.size(); }
  // A frame's bytes (only when not Busy), sent as far as the terminal takes them now.
  void Send(std::string_view frame);
  // Sends more of what waits, as far as the terminal takes it now.
  void Flush();
  // What still waits, taken out: the caller writes it whole before anything else.
  std::string TakeRest();

 private:
  TrySend send_;
  std::string pending_;
  std::size_t sent_ = 0;
};

}  // namespace hosts::terminal::graphics
