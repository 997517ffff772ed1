// The window host. Like the terminal host it touches its display only at the
// program's yield points: there it takes in SDL's events, feeds the BIOS key
// queue and, once per 70 Hz frame when the picture changed, draws the raster
// scaled into the window. Between yield points it sleeps in SDL's event wait.
#include "hosts/window/window_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "hosts/host_kit.h"
#include "hosts/program_run.h"
#include "hosts/sharp_scaler.h"
#include "hosts/window/window_keys.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/ports.h"
#include "machine/text_memory.h"

namespace hosts::window {
namespace {

// The picture's size at scale 1: 720x400 dots shown 4:3.
constexpr int kBaseWidth = 720, kBaseHeight = 540;

// A signal handler may write little more than a volatile sig_atomic_t. Zero means that no end
// signal has come.
volatile std::sig_atomic_t endSignal = 0;
void NoteEndSignal(int signal) {
  endSignal = signal;
}

// Borrows the window and the renderer but owns the texture, so it must be destroyed while the
// renderer still exists.
class WindowHost final : public machine::Host {
 public:
  // The raster's size depends only on the dots per cell and is fixed here. pixels_ follows the
  // window and gets its size in Present.
  WindowHost(SDL_Window* window, SDL_Renderer* renderer, const WindowSettings& settings,
             WindowTesting* testing)
      : window_(window),
        renderer_(renderer),
        settings_(settings),
        testing_(testing),
        origin_(std::chrono::steady_clock::now()),
        raster_(static_cast<std::size_t>(machine::RasterWidth(settings.dots)) *
                machine::kRasterHeight) {}
  ~WindowHost() override {
    if (texture_) SDL_DestroyTexture(texture_);
  }

  // Microseconds since this host was built, on a clock that never steps back. Deadlines and frame
  // numbers use the same scale.
  std::uint64_t NowMicros() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - origin_)
                                          .count());
  }

  // Yields once before looking at the deadline, so even a wait that is already over takes in
  // events and may show a frame. After that each turn sleeps at most to the next frame boundary
  // and services the window again. With wakeOnKey, a queued key or a raised break ends the wait
  // early.
  void WaitUntil(std::uint64_t deadlineMicros, bool wakeOnKey) override {
    Yield(wakeOnKey);
    for (;;) {
      if (wakeOnKey && (machine::KeyWaiting() || machine::BreakRaised())) return;
      const std::uint64_t now = NowMicros();
      if (now >= deadlineMicros) return;
      // Wake for the deadline, for input, or for the next frame (a picture
      // held back by the rate, the blink).
      const std::uint64_t wake = std::min(deadlineMicros, machine::NextFrameBoundary(now));
      const std::uint64_t micros = wake - now;
      // SDL's timeout counts whole milliseconds, so it is rounded down and cut by one more to
      // avoid oversleeping: 14285 microseconds become 13 ms, and the loop sleeps off the rest.
      // From 2000 up the timeout is at least 1 ms. The null event leaves whatever arrived in SDL's
      // queue for TakeEvents.
      if (micros >= 2000) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(micros / 1000) - 1);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
      }
      Service();
      if (testing_ && testing_->onYield) {
        testing_->onYield(wakeOnKey && !machine::KeyWaiting());
        Service();
      }
    }
  }

  void Poll() override { Yield(false); }

 private:
  void Yield(bool wakeOnKey) {
    Service();
    // A test may push SDL events in onYield; the second Service takes them in before the program
    // goes on.
    if (testing_ && testing_->onYield) {
      testing_->onYield(wakeOnKey && !machine::KeyWaiting());
      Service();
    }
  }

  // The order matters: an end signal stops the program before any more input is taken, events fill
  // the backlog before it feeds the BIOS queue, and the picture comes last. The exit code follows
  // the shell's convention, so SIGINT (2) ends with 130. The exception is thrown here, at a yield
  // point, because a signal handler must not throw.
  void Service() {
    if (endSignal != 0) throw machine::ProgramEnded{128 + endSignal, ""};
    TakeEvents();
    backlog_.FeedQueue();
    PresentIfDue();
  }

  void TakeEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      switch (event.type) {
        case SDL_QUIT:
          machine::RaiseBreak();  // closing the window is Ctrl+Break
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) machine::RaiseBreak();
          // The window's contents may be lost or the wrong size although the machine's picture is
          // the same, so the comparison in PresentIfDue has to be bypassed.
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            mustPresent_ = true;
          }
          break;
        case SDL_KEYDOWN:
          // A key that types text gives nothing here and arrives as SDL_TEXTINPUT instead, so one
          // press is not queued twice.
          if (const auto input = InputForKeyDown(event.key.keysym)) Handle(*input);
          break;
        case SDL_TEXTINPUT:
          for (const WindowInput& input : InputForText(event.text.text)) Handle(input);
          break;
        default:
          break;
      }
    }
  }

  void Handle(const WindowInput& input) {
    switch (input.kind) {
      case WindowInput::Kind::kKey:
        backlog_.Add(input.key);
        break;
      case WindowInput::Kind::kBreak:
        machine::RaiseBreak();
        break;
      case WindowInput::Kind::kToggleFullscreen: {
        // SDL_WINDOW_FULLSCREEN is one of the bits in SDL_WINDOW_FULLSCREEN_DESKTOP, so this test
        // also recognises the desktop mode set below.
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        mustPresent_ = true;
        break;
      }
    }
  }

  // The frame limit holds even for a forced redraw: mustPresent_ stays set until the next frame
  // comes.
  void PresentIfDue() {
    const std::uint64_t frame = machine::FrameAt(NowMicros());
    // presentedFrame_ starts at 0, so presentedAny_ keeps a first frame numbered 0 from passing
    // for one already shown.
    if (presentedAny_ && frame == presentedFrame_) return;  // at most one frame per 70 Hz frame
    const machine::RasterInput in = machine::CaptureMachine(frame);
    // Returns without noting the frame, so a change later in the same 70 Hz frame can still be
    // shown at once.
    if (presentedAny_ && !mustPresent_ && !machine::PictureChanged(shown_, in)) return;
    Present(in);
    shown_ = in;
    presentedFrame_ = frame;
    presentedAny_ = true;
    mustPresent_ = false;
  }

  // Draws the raster at its own size, scales it on the CPU to the renderer's output size and
  // uploads it to a texture of just that size, so SDL copies it without scaling again.
  void Present(const machine::RasterInput& in) {
    int width = 0, height = 0;
    // The output size is in real pixels, which on a high-DPI display can be more than the window's
    // size.
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0)
      return;
    // The texture and pixels_ must keep the same dimensions, since the upload below reads width x
    // height pixels; both are replaced together when the output size changes.
    if (!texture_ || width != textureWidth_ || height != textureHeight_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   width, height);
      if (!texture_) return;
      textureWidth_ = width;
      textureHeight_ = height;
      pixels_.assign(static_cast<std::size_t>(width) * height, 0);
    }
    machine::Rasterize(in, settings_.dots, raster_.data());
    ScaleToWindow(raster_.data(), machine::RasterWidth(settings_.dots), machine::kRasterHeight,
                  pixels_.data(), width, height);
    SDL_UpdateTexture(texture_, nullptr, pixels_.data(), width * 4);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    // Read back before SDL_RenderPresent, because the back buffer's contents are undefined after
    // it. Alpha is forced to 0xFF so that tests compare colours only.
    if (testing_ && testing_->onPresent) {
      std::vector<std::uint32_t> back(static_cast<std::size_t>(width) * height);
      if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, back.data(),
                               width * 4) == 0) {
        for (std::uint32_t& p : back) p |= 0xFF000000u;
        testing_->onPresent(in, back, width, height);
      }
    }
    SDL_RenderPresent(renderer_);
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  WindowSettings settings_;
  WindowTesting* testing_;
  std::chrono::steady_clock::time_point origin_;
  KeyBacklog backlog_;
  std::vector<std::uint32_t> raster_, pixels_;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  // Meaningful only once presentedAny_ is set.
  machine::RasterInput shown_;
  std::uint64_t presentedFrame_ = 0;
  bool presentedAny_ = false;
  bool mustPresent_ = true;
};

// Without a display SDL falls back to drivers that show nothing; those only
// when asked for by name (tests ask for "offscreen").
bool ShowsNothing(const char* driver) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const bool invisible =
      driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  return invisible && !(asked && std::strcmp(asked, driver) == 0);
}

// Wayland's and X's client libraries complain on stderr while SDL looks for
// a display; the refusal is our one line, so stderr goes to /dev/null then.
class QuietStderr {
 public:
  QuietStderr() {
    // Text buffered so far still belongs on the real stderr, so it goes out before the switch.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirects only when the old stderr was saved; otherwise the destructor could not bring it
    // back.
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    // Sends what was buffered meanwhile to /dev/null, before the real stderr returns.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

// For 2560x1440 the limit is 2304x1296: k = 2 gives 1440x1080, which fits, and k = 3 gives
// 2160x1620, which is too high, so the result is 1440x1080. For 0x0 the loop stops at once and
// 720x540 remains.
WindowSize InitialWindowSize(int usableWidth, int usableHeight) {
  WindowSize size{kBaseWidth, kBaseHeight};
  for (int k = 2; k <= 8; ++k) {
    if (kBaseWidth * k > usableWidth * 9 / 10 || kBaseHeight * k > usableHeight * 9 / 10) break;
    size = {kBaseWidth * k, kBaseHeight * k};
  }
  return size;
}

int RunInWindow(void (*program)(), void (*releaseDevices)(), const WindowSettings& settings,
                WindowTesting* testing) {
  // Must be set before SDL starts: otherwise SDL turns SIGINT and SIGTERM into SDL_QUIT, which
  // here would be only a Ctrl+Break.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  int initialised = 0;
  {
    // The block ends before any message to the user, so stderr is back by then.
    QuietStderr quiet;
    initialised = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  if (initialised != 0) {
    TellUser(std::string("no display for a window: ") + SDL_GetError());
    return 1;
  }
  if (ShowsNothing(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    TellUser("no display for a window (neither X11 nor Wayland is there)");
    return 1;
  }
  SDL_Rect usable{};
  const WindowSize size = SDL_GetDisplayUsableBounds(0, &usable) == 0
                              ? InitialWindowSize(usable.w, usable.h)
                              : InitialWindowSize(0, 0);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow("oxlview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        size.width, size.height, flags);
  // Vsync paces the frames only where the display keeps up with 70 Hz;
  // elsewhere the frame clock does, and no frame waits for a slower display.
  SDL_DisplayMode mode{};
  const bool vsync = window &&
                     SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window), &mode) == 0 &&
                     mode.refresh_rate >= static_cast<int>(machine::kRefreshHz);
  SDL_Renderer* renderer =
      window ? SDL_CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0) : nullptr;
  if (!renderer) {
    // Copied first, since the clean-up calls may replace SDL's error text.
    const std::string error = SDL_GetError();
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    TellUser("cannot open a window: " + error);
    return 1;
  }
  SDL_SetWindowMinimumSize(window, kBaseWidth / 2, kBaseHeight / 2);
  SDL_StartTextInput();

  RunEnd end;
  {
    // Noted, and ended at the next yield point as the terminal host does.
    endSignal = 0;
    // Declared before the host and so released after it: signals are still only noted while the
    // host is torn down. The block as a whole ends before the renderer is destroyed, as the host's
    // texture requires.
    const EndSignalGuard signals({SIGINT, SIGTERM, SIGHUP}, &NoteEndSignal,
                                 EndSignalGuard::Take::kAll);
    WindowHost host(window, renderer, settings, testing);
    ResetToPrompt();
    machine::InstallHost(&host);
    end = RunToEnd(program, releaseDevices);
    // The machine must not keep a pointer to the host, which dies at the end of this block.
    machine::InstallHost(nullptr);
  }
  SDL_StopTextInput();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  PrintRunEnd(end);
  return end.exitCode;
}

}  // namespace hosts::window
