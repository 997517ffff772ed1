// The terminal key decoder on any byte stream, fed as the terminal host
// feeds it: in pieces of any size with gaps of any length between them.
//  - Fed whole, or in pieces with gaps shorter than the lone-ESC timeout,
//    the same bytes give the same events.
//  - With gaps of any length, once nothing more comes and the timeout has
//    passed, nothing waits: the decoder never stalls on a byte.
//  - No byte gives more than one event.
#include "hosts/terminal/key_decoder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using hosts::terminal::InputEvent;
using hosts::terminal::kEscapeTimeoutMicros;
using hosts::terminal::KeyDecoder;

namespace {

struct Piece {
  std::size_t length;
  std::uint64_t gap;  // before the next piece
};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The plan of pieces comes first, the stream is the rest.
  std::vector<Piece> plan(input.ConsumeIntegralInRange<std::size_t>(1, 64));
  for (Piece& piece : plan) {
    piece.length = input.ConsumeIntegralInRange<std::size_t>(1, 32);
    piece.gap = input.ConsumeIntegralInRange<std::uint64_t>(0, 3 * kEscapeTimeoutMicros);
  }
  const std::string stream = input.ConsumeRemainingBytesAsString();

  std::vector<InputEvent> whole;
  {
    KeyDecoder decoder;
    decoder.Feed(stream, 0, whole);
    decoder.Expire(0, whole);
    decoder.Expire(kEscapeTimeoutMicros, whole);
    Check(!decoder.Deadline());
  }
  Check(whole.size() <= stream.size());

  // The pieces twice: with each gap cut below the timeout, and as planned.
  for (const bool shortGaps : {true, false}) {
    KeyDecoder decoder;
    std::vector<InputEvent> events;
    std::uint64_t now = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
      const Piece& piece = plan[i % plan.size()];
      const std::size_t length = std::min(piece.length, stream.size() - at);
      // As the host does: whatever expired by now first, then the bytes.
      if (const auto deadline = decoder.Deadline()) {
        Check(*deadline <= now + kEscapeTimeoutMicros);
        if (*deadline <= now) decoder.Expire(now, events);
      }
      decoder.Feed(std::string_view(stream).substr(at, length), now, events);
      decoder.Expire(now, events);
      at += length;
      now += shortGaps ? piece.gap % kEscapeTimeoutMicros : piece.gap;
    }
    decoder.Expire(now + kEscapeTimeoutMicros, events);
    Check(!decoder.Deadline());
    Check(events.size() <= stream.size());
    if (shortGaps) Check(events == whole);
  }
  return 0;
}
