// The web host: the program's blocking run on the page's event loop.
//
// The program waits at its yield points; here a wait becomes an Asyncify
// sleep, so the browser runs its event loop meanwhile: key events queue keys
// for the program (through oxl_web_key), the page's requestAnimationFrame
// loop presents the machine's picture (through oxl_web_present) and the audio
// clock pulls the music. All of that runs while the program stands at a yield
// point, never in the middle of drawing, so every picture is a finished frame.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "hosts/host_kit.h"
#include "hosts/program_run.h"
#include "hosts/web/page_keys.h"
#include "machine/crtc.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/ports.h"
#include "machine/raster.h"
#include "machine/text_memory.h"
#include "machine/vga_dac.h"

// The page's side, in web/host.js: a sleep that a key can cut short, and the
// end of the run (JavaScript inside: not for clang-format).
// clang-format off
EM_ASYNC_JS(void, oxl_page_sleep, (double milliseconds, int wakeOnKey), {
  await Module.oxlHost.sleep(milliseconds, wakeOnKey !== 0);
});
EM_JS(void, oxl_page_ended, (int exitCode, const char* report, const char* detail), {
  Module.oxlHost.ended(exitCode, UTF8ToString(report), UTF8ToString(detail));
});
// clang-format on

namespace hosts::web {
namespace {

// A program that only polls still lets the page run this often.
constexpr std::uint64_t kMaxBusyMicros = 1'000'000 / machine::kRefreshHz;
constexpr machine::DotsPerCell kDots = machine::DotsPerCell::kNine;

class WebHost final : public machine::Host {
 public:
  WebHost() : origin_(emscripten_get_now()) {}

  std::uint64_t NowMicros() override {
    return static_cast<std::uint64_t>((emscripten_get_now() - origin_) * 1000.0);
  }
  void WaitUntil(std::uint64_t deadlineMicros, bool wakeOnKey) override;
  void Poll() override;
  void TakeInterrupts() override;

  void Type(const BrowserKey& key);
  // The picture as the canvas takes it (R, G, B, A bytes), when it changed
  // since it was shown last; null otherwise.
  const std::uint8_t* Present();
  // Waiting for a key with none typed yet.
  bool waitingForKey() const {
    return waitingForKey_ && !machine::KeyWaiting() && backlog_.empty();
  }
  std::uint64_t keyWaits() const { return keyWaits_; }
  std::uint64_t shownFrame() const { return shownFrame_; }
  std::uint32_t shownStamp() const { return shownStamp_; }
  std::uint64_t presents() const { return presents_; }
  double rasterMillis() const { return rasterMillis_; }
  bool Changed();

  // The program's own work between two sleeps, in milliseconds.
  struct WorkTimes {
    double count = 0, total = 0, longest = 0;
  };
  WorkTimes& work() { return work_; }

 private:
  void FeedQueue() { backlog_.FeedQueue(); }
  void Sleep(std::uint64_t untilMicros, bool wakeOnKey);

  double origin_;
  KeyBacklog backlog_;
  std::uint64_t lastSleep_ = 0;
  bool waitingForKey_ = false;
  std::uint64_t keyWaits_ = 0;
  // Set while the page runs in the middle of long work (TakeInterrupts): the
  // screen may be half drawn then, so the canvas keeps its last picture.
  bool holdPicture_ = false;

  static constexpr int kPixels = machine::RasterWidth(kDots) * machine::kRasterHeight;
  std::array<std::uint32_t, kPixels> canvasWords_ = {};
  machine::RasterInput shown_ = {};
  bool everShown_ = false;
  std::uint64_t shownFrame_ = 0;
  std::uint32_t shownStamp_ = 0;
  std::uint64_t presents_ = 0;
  double rasterMillis_ = 0.0;  // all pictures' raster time so far
  WorkTimes work_;
};

WebHost* webHost = nullptr;
std::uint32_t (*pictureStamp)() = nullptr;

void WebHost::Sleep(std::uint64_t untilMicros, bool wakeOnKey) {
  const std::uint64_t now = NowMicros();
  const double worked = static_cast<double>(now - lastSleep_) / 1000.0;
  work_.count += 1;
  work_.total += worked;
  if (worked > work_.longest) work_.longest = worked;
  waitingForKey_ = wakeOnKey && !machine::KeyWaiting() && backlog_.empty();
  if (waitingForKey_) ++keyWaits_;
  oxl_page_sleep(untilMicros > now ? static_cast<double>(untilMicros - now) / 1000.0 : 0.0,
                 wakeOnKey ? 1 : 0);
  waitingForKey_ = false;
  lastSleep_ = NowMicros();
  FeedQueue();
}

void WebHost::WaitUntil(std::uint64_t deadlineMicros, bool wakeOnKey) {
  FeedQueue();
  bool slept = false;
  for (;;) {
    if (wakeOnKey && (machine::KeyWaiting() || machine::BreakRaised())) return;
    const std::uint64_t now = NowMicros();
    if (now >= deadlineMicros) {
      // Even a wait already over lets the page run once, so a program that
      // waits in very short steps still sees its keys and frames.
      if (!slept) Sleep(now, wakeOnKey);
      return;
    }
    Sleep(deadlineMicros, wakeOnKey);
    slept = true;
  }
}

void WebHost::Poll() {
  FeedQueue();
  if (NowMicros() - lastSleep_ >= kMaxBusyMicros) Sleep(NowMicros(), false);
}

// Long work that shows nothing (skipping an overlong line) lets the page run
// as often as a busy program does: its keys come in, Ctrl+C among them, and
// the browser draws its own frames; the canvas keeps its last picture.
void WebHost::TakeInterrupts() {
  FeedQueue();
  if (NowMicros() - lastSleep_ < kMaxBusyMicros) return;
  holdPicture_ = true;
  Sleep(NowMicros(), false);
  holdPicture_ = false;
}

void WebHost::Type(const BrowserKey& key) {
  if (key.kind == BrowserKeyKind::kBreak) {
    machine::RaiseBreak();
  } else {
    backlog_.Add(key.key);
  }
  FeedQueue();
}

bool WebHost::Changed() {
  if (!everShown_) return true;
  return machine::PictureChanged(shown_, machine::CaptureMachine(machine::FrameAt(NowMicros())));
}

const std::uint8_t* WebHost::Present() {
  if (holdPicture_ || !Changed()) return nullptr;
  const double started = emscripten_get_now();
  shown_ = machine::CaptureMachine(machine::FrameAt(NowMicros()));
  // Every pixel is one of the 16 colours: given them as the canvas's bytes
  // (R, G, B, A in memory: 0xAABBGGRR words here), the raster writes the
  // canvas's pixels directly.
  machine::RasterInput forCanvas = shown_;
  for (std::uint32_t& c : forCanvas.colours) {
    c = (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
  }
  machine::Rasterize(forCanvas, kDots, canvasWords_.data());
  rasterMillis_ += emscripten_get_now() - started;
  everShown_ = true;
  shownFrame_ = shown_.frameNumber;
  shownStamp_ = pictureStamp ? pictureStamp() : 0;
  ++presents_;
  return reinterpret_cast<const std::uint8_t*>(canvasWords_.data());
}

}  // namespace

void SetPictureStamp(std::uint32_t (*stamp)()) {
  pictureStamp = stamp;
}

int RunOnWebPage(void (*program)(), void (*releaseDevices)()) {
  WebHost host;
  webHost = &host;
  machine::InstallHost(&host);
  const RunEnd end = RunToEnd(
      [&] {
        ResetToPrompt();
        program();
      },
      releaseDevices);
  // The page says what failed, whether in the run or inside the program.
  const std::string detail = UserLine(end.failure.empty() ? end.detail : end.failure);
  // The page shows the last picture, the user's screen given back, and
  // takes what it wants to know of the host before it goes.
  oxl_page_ended(end.exitCode, end.report.c_str(), detail.c_str());
  machine::InstallHost(nullptr);
  webHost = nullptr;
  return end.exitCode;
}

}  // namespace hosts::web

// What the page calls, between the program's steps.
extern "C" {

// A keydown: KeyboardEvent.key (UTF-8) with Ctrl and Alt. 1 when the program
// took the key (the page then keeps it from the browser).
EMSCRIPTEN_KEEPALIVE int oxl_web_key(const char* key, int ctrl, int alt) {
  if (!hosts::web::webHost) return 0;
  const auto stroke = hosts::web::KeyFromBrowser(key, ctrl != 0, alt != 0);
  if (!stroke) return 0;
  hosts::web::webHost->Type(*stroke);
  return 1;
}

// The picture as the canvas's R, G, B, A bytes (720x400) when it changed
// since the last call, else 0.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* oxl_web_present() {
  return hosts::web::webHost ? hosts::web::webHost->Present() : nullptr;
}

// The visible screen's cells (character, attribute; 80x25), as the program
// left them at its last yield point: the page reads its text from them.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* oxl_web_cells() {
  return machine::TextMemory;
}

EMSCRIPTEN_KEEPALIVE int oxl_web_width() {
  return machine::RasterWidth(hosts::web::kDots);
}

// For the page's status and its test: whether the program waits for a key,
// the 70 Hz frame the canvas shows and its stamp, whether the machine changed since, how
// many pictures were drawn and how long their rasters took in all (ms).
EMSCRIPTEN_KEEPALIVE int oxl_web_waiting_for_key() {
  return hosts::web::webHost && hosts::web::webHost->waitingForKey() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE double oxl_web_key_waits() {
  return hosts::web::webHost ? static_cast<double>(hosts::web::webHost->keyWaits()) : 0.0;
}
EMSCRIPTEN_KEEPALIVE double oxl_web_shown_frame() {
  return hosts::web::webHost ? static_cast<double>(hosts::web::webHost->shownFrame()) : 0.0;
}
EMSCRIPTEN_KEEPALIVE double oxl_web_shown_stamp() {
  return hosts::web::webHost ? static_cast<double>(hosts::web::webHost->shownStamp()) : 0.0;
}
EMSCRIPTEN_KEEPALIVE int oxl_web_changed() {
  return hosts::web::webHost && hosts::web::webHost->Changed() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE double oxl_web_presents() {
  return hosts::web::webHost ? static_cast<double>(hosts::web::webHost->presents()) : 0.0;
}
EMSCRIPTEN_KEEPALIVE double oxl_web_raster_millis() {
  return hosts::web::webHost ? hosts::web::webHost->rasterMillis() : 0.0;
}
// The program's work between sleeps since the last call: which = 0 count,
// 1 total ms, 2 longest ms; 3 starts counting afresh.
EMSCRIPTEN_KEEPALIVE double oxl_web_work(int which) {
  if (!hosts::web::webHost) return 0.0;
  auto& work = hosts::web::webHost->work();
  switch (which) {
    case 0:
      return work.count;
    case 1:
      return work.total;
    case 2:
      return work.longest;
    default:
      work = {};
      return 0.0;
  }
}

}  // extern "C"
