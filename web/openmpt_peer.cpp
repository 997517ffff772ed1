// The peer of the page's size figure (bench/page.mjs): the web build's
// libopenmpt alone, in a module that does no more than render a module file
// it is handed, so its size is what the library itself costs a page.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>

// Renders up to `frames` stereo frames of the module in `data` at `rateHz`
// into `out`; returns the frames rendered, or -1 for data libopenmpt refuses.
extern "C" EMSCRIPTEN_KEEPALIVE int oxl_peer_render(const std::uint8_t* data, int size, int rateHz,
                                                    float* out, int frames) {
  try {
    openmpt::module module(data, static_cast<std::size_t>(size));
    return static_cast<int>(
        module.read_interleaved_stereo(rateHz, static_cast<std::size_t>(frames), out));
  } catch (const openmpt::exception&) {
    return -1;
  }
}
