// The paced writer: one buffer, the part sent counted.
#include "hosts/terminal/graphics/paced_writer.h"

namespace hosts::terminal::graphics {

void PacedWriter::Send(std::string_view frame) {
  if (Busy()) {
    pending_.append(frame);  // a caller's slip: appended, never cut in
  } else {
    pending_.assign(frame);
    sent_ = 0;
  }
  Flush();
}

void PacedWriter::Flush() {
  while (Busy()) {
    const std::size_t took = send_(std::string_view(pending_).substr(sent_));
    if (took == 0) return;
    sent_ += took;
  }
  pending_.clear();
  sent_ = 0;
}

std::string PacedWriter::TakeRest() {
  std::string rest = pending_.substr(sent_);
  pending_.clear();
  sent_ = 0;
  return rest;
}

}  // namespace hosts::terminal::graphics
