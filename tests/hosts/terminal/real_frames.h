// The program's own screens as frames, recorded on the headless machine the
// way the terminal host presents them: the title show, the file menu's
// fade-in and a viewer session on the pack's NFO. For the renderer's tests
// and benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "browser/viewer.h"
#include "driver/program.h"
#include "hosts/headless_host.h"
#include "hosts/terminal/frame_gate.h"
#include "machine/crtc.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"
#include "screen/catalogue.h"
#include "screen/console.h"
#include "screen/crunched_image.h"
#include "screen/fader.h"
#include "screen/text_screen.h"
#include "tests/hosts/terminal/screen_frames.h"
#include "tests/support/reset.h"

namespace renderer_test {

// Records frames at the yield points of the program's code through the
// terminal host's own frame gate: a changed frame once the 70 Hz pace allows
// it, or every change when `paced` is off. Nothing is recorded while
// `recording` is off.
class Recorder {
 public:
  explicit Recorder(hosts::HeadlessHost& host, bool paced = true) : paced_(paced) {
    host.onYield = [this](hosts::HeadlessHost& h) { AtYield(h.NowMicros()); };
  }
  bool recording = false;

  // Records the screen as it stands, whatever the pace (a sequence's first frame).
  void RecordNow(std::uint64_t now) { gate_.Present(now, sink_); }
  // The frames recorded; the first one paints the whole screen.
  FrameSequence Take() { return FrameSequence{std::move(sink_.frames), 1}; }

 private:
  // A renderer that keeps each frame it is given.
  struct Sink final : hosts::terminal::Renderer {
    std::vector<Frame> frames;
    void Present(const hosts::terminal::DisplayFrame& shown) override {
      Frame frame;
      std::memcpy(frame.cells.data(), shown.cells, frame.cells.size());
      std::copy(std::begin(shown.textColours), std::end(shown.textColours), frame.colours.begin());
      frame.cursor = shown.cursorCell;
      frame.cursorHidden = shown.cursorHidden;
      frame.blinkVisible = shown.blinkVisible;
      frames.push_back(frame);
    }
    void Invalidate() override {}
    void Resize(int, int) override {}
    std::string_view RestoreSequence() const override { return {}; }
  };

  void AtYield(std::uint64_t now) {
    if (!recording) return;
    if (paced_) {
      gate_.PresentIfDue(now, sink_);
    } else if (gate_.Changed(now)) {
      gate_.Present(now, sink_);
    }
  }

  bool paced_;
  hosts::terminal::FrameGate gate_;
  Sink sink_;
};

// The title show's opening and then `frames` frames of its loop, with the
// 70 Hz pause of the devices that wait for the display.
inline FrameSequence RecordTitle(int frames) {
  hosts::HeadlessHost host;
  test_support::ResetEverything();
  Recorder recorder(host);
  driver::OpenTitleScreen();
  recorder.RecordNow(host.NowMicros());
  recorder.recording = true;
  for (int i = 0; i < frames; ++i) {
    driver::DrawTitleFrame();
    screen::WaitForDisplayFrame();
  }
  test_support::ResetEverything();
  return recorder.Take();
}

// The file menu's picture faded in from black, paced or at every DAC step.
inline FrameSequence RecordMenuFade(bool paced) {
  hosts::HeadlessHost host;
  test_support::ResetEverything();
  Recorder recorder(host, paced);
  screen::SavePalette();
  screen::SetPaletteLevel(0);
  screen::DrawCrunchedImage(screen::FileMenuImage, screen::TextScreen, 0);
  recorder.RecordNow(host.NowMicros());
  recorder.recording = true;
  screen::FadeIn(5);
  test_support::ResetEverything();
  return recorder.Take();
}

// From the title to the file menu, as a key there leads: the title (after
// `titleFrames` of its loop) faded out, the file menu's picture drawn at
// black and faded in. Recorded from the key on, paced.
inline FrameSequence RecordTitleToMenu(int titleFrames) {
  hosts::HeadlessHost host;
  test_support::ResetEverything();
  Recorder recorder(host);
  screen::SavePalette();  // the levels the fades go from and to
  driver::OpenTitleScreen();
  for (int i = 0; i < titleFrames; ++i) {
    driver::DrawTitleFrame();
    screen::WaitForDisplayFrame();
  }
  recorder.RecordNow(host.NowMicros());
  recorder.recording = true;
  screen::FadeOut(5);
  screen::DrawCrunchedImage(screen::FileMenuImage, screen::TextScreen, 0);
  screen::FadeIn(5);
  test_support::ResetEverything();
  return recorder.Take();
}

// The NFO opened from the file menu and scrolled by lines and pages, one key
// every 100 ms once the viewer has faded in; recorded from the first key to Esc.
inline FrameSequence RecordViewer() {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  hosts::HeadlessHost host;
  test_support::ResetEverything();
  screen::SavePalette();
  Recorder recorder(host);
  constexpr std::uint64_t kSecond = 1000000;
  host.TypeChar(13, 1 * kSecond);  // the first item: OXL-0893.NFO
  using machine::kScanDown, machine::kScanUp, machine::kScanPageDown, machine::kScanPageUp;
  const std::uint8_t keys[] = {
      kScanDown,     kScanDown,   kScanDown, kScanDown,     kScanDown,     kScanPageDown,
      kScanDown,     kScanDown,   kScanUp,   kScanUp,       kScanPageDown, kScanPageDown,
      kScanDown,     kScanDown,   kScanDown, kScanPageUp,   kScanUp,       kScanUp,
      kScanUp,       kScanDown,   kScanDown, kScanPageDown, kScanPageDown, kScanDown,
      kScanDown,     kScanDown,   kScanDown, kScanUp,       kScanUp,       kScanPageUp,
      kScanPageUp,   kScanPageUp, kScanUp,   kScanDown,     kScanDown,     kScanDown,
      kScanDown,     kScanDown,   kScanDown, kScanDown,     kScanPageDown, kScanUp,
      kScanPageDown, kScanUp,     kScanUp,   kScanPageUp,   kScanDown,     kScanDown,
      kScanPageUp,   kScanDown};
  const std::uint64_t firstKey = 3 * kSecond;
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    host.TypeExtended(keys[i], firstKey + i * kSecond / 10);
  }
  const std::uint64_t escAt = firstKey + std::size(keys) * kSecond / 10;
  host.TypeChar(27, escAt);
  host.onYield = [&recorder, yield = host.onYield](hosts::HeadlessHost& h) {
    const std::uint64_t now = h.NowMicros();
    if (!recorder.recording && now >= firstKey - 100000 && now < escAt) {
      recorder.RecordNow(now);  // the viewer as it stands before the first key
      recorder.recording = true;
      return;
    }
    yield(h);
    if (now >= escAt) recorder.recording = false;
  };
  browser::BrowseStep();
  test_support::ResetEverything();
  std::filesystem::current_path(previous);
  return recorder.Take();
}

}  // namespace renderer_test
