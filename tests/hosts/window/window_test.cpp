// The window: the terminal's keys from SDL's events, and a whole run whose
// every frame is the machine's raster, scaled with the monitor's shape.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "hosts/key_script.h"
#include "hosts/sharp_scaler.h"
#include "hosts/terminal/key_decoder.h"
#include "hosts/window/window_host.h"
#include "hosts/window/window_keys.h"
#include "machine/raster.h"
#include "music/module_player.h"
#include "tests/support/reset.h"

using namespace machine;
using namespace hosts;
using namespace hosts::window;
using namespace hosts::terminal;

namespace {

// The key code is looked up from the scancode through SDL's keymap, so the two fields agree as
// they would in an event from a keyboard.
SDL_Keysym Sym(SDL_Scancode scancode, Uint16 mod = KMOD_NONE) {
  SDL_Keysym k{};
  k.scancode = scancode;
  k.sym = SDL_GetKeyFromScancode(scancode);
  k.mod = mod;
  return k;
}

TEST(WindowKeys, KeysAreThePairsTheTerminalGives) {
  // Each key beside the bytes a terminal sends for it.
  struct Case {
    SDL_Scancode scancode;
    const char* terminal;
  } cases[] = {
      {SDL_SCANCODE_RETURN, "\r"},       {SDL_SCANCODE_ESCAPE, "\x1b"},
      {SDL_SCANCODE_TAB, "\t"},          {SDL_SCANCODE_BACKSPACE, "\x7f"},
      {SDL_SCANCODE_UP, "\x1b[A"},       {SDL_SCANCODE_DOWN, "\x1b[B"},
      {SDL_SCANCODE_LEFT, "\x1b[D"},     {SDL_SCANCODE_RIGHT, "\x1b[C"},
      {SDL_SCANCODE_HOME, "\x1b[H"},     {SDL_SCANCODE_END, "\x1b[F"},
      {SDL_SCANCODE_PAGEUP, "\x1b[5~"},  {SDL_SCANCODE_PAGEDOWN, "\x1b[6~"},
      {SDL_SCANCODE_INSERT, "\x1b[2~"},  {SDL_SCANCODE_DELETE, "\x1b[3~"},
      {SDL_SCANCODE_F1, "\x1bOP"},       {SDL_SCANCODE_F5, "\x1b[15~"},
      {SDL_SCANCODE_F10, "\x1b[21~"},    {SDL_SCANCODE_F12, "\x1b[24~"},
      {SDL_SCANCODE_KP_ENTER, "\x1bOM"},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<InputEvent> events;
    decoder.Feed(c.terminal, 0, events);
    decoder.Expire(1'000'000, events);
    ASSERT_EQ(events.size(), 1u) << SDL_GetScancodeName(c.scancode);
    const auto got = InputForKeyDown(Sym(c.scancode));
    ASSERT_TRUE(got) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(got->kind, WindowInput::Kind::kKey);
    EXPECT_EQ(got->key.character, events[0].key.character) << SDL_GetScancodeName(c.scancode);
    EXPECT_EQ(got->key.scanCode, events[0].key.scanCode) << SDL_GetScancodeName(c.scancode);
  }
  using K = WindowInput::Kind;
  EXPECT_EQ(InputForKeyDown(Sym(SDL_SCANCODE_C, KMOD_LCTRL))->kind, K::kBreak);
  EXPECT_EQ(InputForKeyDown(Sym(SDL_SCANCODE_PAUSE, KMOD_RCTRL))->kind, K::kBreak);
  EXPECT_EQ(InputForKeyDown(Sym(SDL_SCANCODE_RETURN, KMOD_LALT))->kind, K::kToggleFullscreen);
  EXPECT_EQ(InputForKeyDown(Sym(SDL_SCANCODE_F11))->kind, K::kToggleFullscreen);
  EXPECT_EQ(InputForKeyDown(Sym(SDL_SCANCODE_B, KMOD_LCTRL))->key.character, 2);
  EXPECT_FALSE(InputForKeyDown(Sym(SDL_SCANCODE_A)));  // typed text comes as text input
  EXPECT_FALSE(InputForKeyDown(Sym(SDL_SCANCODE_SPACE)));

  const std::vector<WindowInput> text = InputForText("a Z\xc3\xa9\xe2\x95\xac\xe2\x82\xac");
  ASSERT_EQ(text.size(), 5u);  // the euro sign has no place in code page 437
  const std::uint8_t want[] = {'a', ' ', 'Z', 0x82, 0xCE};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(text[i].key.character, want[i]);
    EXPECT_EQ(text[i].key.scanCode, 0);
  }
  // The edges: space and tilde are the printable ASCII, DEL and the control
  // bytes are none; the code page's upper half starts at 0x80 (U+00C7) and
  // ends at 0xFF (U+00A0), and its U+2302 (0x7F) is below it.
  const std::vector<WindowInput> edges = InputForText(" ~\x7f\x1f\xc3\x87\xc2\xa0\xe2\x8c\x82");
  std::string got;
  for (const WindowInput& input : edges) got += std::to_string(input.key.character) + " ";
  EXPECT_EQ(got, "32 126 128 255 ");
  // Bytes that are no character: a stray continuation byte is passed over, a
  // character cut short by the end is dropped (octal where a letter follows).
  const struct {
    const char* utf8;
    const char* typed;
  } broken[] = {{"\x80", ""}, {"\200a\277b", "ab"}, {"a\xc3", "a"}, {"a\xe2\x95", "a"}};
  for (const auto& c : broken) {
    std::string typed;
    for (const WindowInput& input : InputForText(c.utf8))
      typed += static_cast<char>(input.key.character);
    EXPECT_EQ(typed, c.typed) << c.utf8;
  }
}

// A step of the run: when it is due, a picture is kept and an SDL event typed.
struct Step {
  std::string shot;           // empty: none
  // Real time counted from the previous step's push. A timed step goes off without checking that
  // the program waits for a key, so it can interrupt something still running.
  std::uint64_t afterMicros;  // 0: when the program waits for a key
  SDL_Scancode scancode;      // SDL_SCANCODE_UNKNOWN: `text` instead
  const char* text;
};

// SDL copies the event into its queue, so a local one is enough. A step with no scancode must have
// `text` set, and that text is cut to fit the event's fixed buffer.
void PushKey(const Step& step) {
  SDL_Event e{};
  if (step.scancode != SDL_SCANCODE_UNKNOWN) {
    e.type = SDL_KEYDOWN;
    e.key.keysym = Sym(step.scancode);
    e.key.state = SDL_PRESSED;
  } else {
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", step.text);
  }
  SDL_PushEvent(&e);
}

// These eight steps must match the script in HeadlessShots key for key, with shots at the same
// places, since the two runs are compared by shot name. A step's picture is taken before its key
// is pushed.
const std::vector<Step>& Play() {
  static const std::vector<Step> play = {
      {"menu", 0, SDL_SCANCODE_DOWN, nullptr},  // PC Squeaker, into SDL's dummy audio
      {"", 0, SDL_SCANCODE_RETURN, nullptr},      {"", 1'500'000, SDL_SCANCODE_UNKNOWN, " "},
      {"files", 0, SDL_SCANCODE_RETURN, nullptr}, {"nfo", 0, SDL_SCANCODE_PAGEDOWN, nullptr},
      {"page", 0, SDL_SCANCODE_ESCAPE, nullptr},  {"", 0, SDL_SCANCODE_UP, nullptr},
      {"exit", 0, SDL_SCANCODE_RETURN, nullptr},
  };
  return play;
}

// The same keys on the headless machine: the raster at each shot.
std::map<std::string, RasterInput> HeadlessShots() {
  std::string script =
      "shot menu\nkey Down Enter\nwait 1500ms\nkey Space\nshot files\n"
      "key Enter\nshot nfo\nkey PageDown\nshot page\nkey Esc Up\nshot exit\n"
      "key Enter\n";
  std::map<std::string, RasterInput> shots;
  HeadlessHost host;
  test_support::ResetEverything();
  // What is kept is the machine's state, not pixels, so the comparison can later draw it at
  // whatever size the window turned out to have.
  ScriptPlayer player(ParseKeyScript(script, "test"), [&](const std::string& name) {
    shots[name] = CaptureMachine(FrameAt(host.NowMicros()));
  });
  host.onYield = [&](HeadlessHost& h) { player.Step(h); };
  // The program may return or end by throwing, and both ways lead to the same clean-up. The player
  // is stopped and everything reset so that the windowed run does not inherit state from this one.
  try {
    driver::RunProgram();
  } catch (const ProgramEnded&) {
  }
  music::StopPlayer();
  test_support::ResetEverything();
  return shots;
}

// Whatever else a capture holds is left out on purpose: the caller compares a shown frame with a
// capture made for frame 0, so anything that depends on the frame number could differ while the
// screen is the same.
bool SameScreen(const RasterInput& a, const RasterInput& b) {
  return a.cells == b.cells && a.colours == b.colours && a.cursorOff == b.cursorOff;
}

// The largest whole multiple of 720x540 within nine tenths of the display
// each way: each edge exactly and one dot short, the width and the height
// each the one that limits, and eight times at most.
TEST(WindowSize, TheLargestWholeMultipleThatLeavesATenthFree) {
  struct Case {
    int usableWidth, usableHeight, width, height;
  };
  const Case cases[] = {
      {0, 0, 720, 540},         {1599, 1200, 720, 540},     {1600, 1199, 720, 540},
      {1600, 1200, 1440, 1080}, {1600, 4000, 1440, 1080},   {4000, 1200, 1440, 1080},
      {2399, 1800, 1440, 1080}, {2400, 1800, 2160, 1620},   {6400, 4800, 5760, 4320},
      {7200, 5400, 5760, 4320}, {20000, 20000, 5760, 4320},
  };
  for (const Case& c : cases) {
    const WindowSize size = InitialWindowSize(c.usableWidth, c.usableHeight);
    EXPECT_EQ(size.width, c.width) << c.usableWidth << "x" << c.usableHeight;
    EXPECT_EQ(size.height, c.height) << c.usableWidth << "x" << c.usableHeight;
  }
}

TEST(WindowRun, EveryFrameShownIsTheMachinesRasterThroughAWholeRun) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  const std::map<std::string, RasterInput> headless = HeadlessShots();
  ASSERT_EQ(headless.size(), 5u);

  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  WindowTesting testing;
  RasterInput lastShown;
  std::vector<std::uint32_t> lastPixels;
  int width = 0, height = 0, frames = 0, wrongFrames = 0;
  std::vector<std::uint32_t> raster(720u * 400u), expected;
  testing.onPresent = [&](const RasterInput& in, const std::vector<std::uint32_t>& pixels, int w,
                          int h) {
    // The pixels read back from the window are the raster of what the
    // machine held, scaled.
    Rasterize(in, DotsPerCell::kNine, raster.data());
    expected.assign(static_cast<std::size_t>(w) * h, 0);
    ScaleToWindow(raster.data(), 720, 400, expected.data(), w, h);
    wrongFrames += pixels != expected;
    ++frames;
    lastShown = in;
    lastPixels = pixels;
    width = w;
    height = h;
  };
  std::size_t next = 0;
  std::map<std::string, std::vector<std::uint32_t>> shots;
  auto stepStart = std::chrono::steady_clock::now();
  testing.onYield = [&](bool waitingForKey) {
    if (next == Play().size()) return;
    const Step& step = Play()[next];
    if (step.afterMicros != 0) {
      if (std::chrono::steady_clock::now() - stepStart <
          std::chrono::microseconds(step.afterMicros))
        return;
    } else if (!waitingForKey || !SameScreen(lastShown, CaptureMachine(0))) {
      return;  // the screen it waits on is not shown yet
    }
    if (!step.shot.empty()) shots[step.shot] = lastPixels;
    PushKey(step);
    ++next;
    stepStart = std::chrono::steady_clock::now();
  };
  test_support::ResetEverything();
  const int exitCode =
      RunInWindow(driver::RunProgram, music::StopPlayer, WindowSettings{}, &testing);
  const RasterInput end = CaptureMachine(0);
  test_support::ResetEverything();
  std::filesystem::current_path(previous);

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(next, Play().size());
  EXPECT_GT(frames, 50);
  EXPECT_EQ(wrongFrames, 0) << "of " << frames << " frames";
  // After the closing fade-in: the prompt's blanks in light grey, in the
  // power-on colours, as the run found them (the window closes within the
  // fade-in's last frame, so its last picture may be a step short of them).
  for (const RasterInput* prompt : {static_cast<const RasterInput*>(&lastShown), &end}) {
    int wrongCells = 0;
    for (std::size_t i = 0; i < prompt->cells.size(); i += 2) {
      wrongCells += prompt->cells[i] != 0x20 || prompt->cells[i + 1] != 0x07;
    }
    EXPECT_EQ(wrongCells, 0);
  }
  EXPECT_EQ(end.colours[0], 0xFF000000u);
  EXPECT_EQ(end.colours[7], 0xFFAAAAAAu);
  EXPECT_EQ(end.colours[15], 0xFFFFFFFFu);
  // At each step the window showed what the headless machine showed.
  for (const auto& [name, in] : headless) {
    ASSERT_TRUE(shots.count(name)) << name;
    Rasterize(in, DotsPerCell::kNine, raster.data());
    expected.assign(static_cast<std::size_t>(width) * height, 0);
    ScaleToWindow(raster.data(), 720, 400, expected.data(), width, height);
    EXPECT_TRUE(shots[name] == expected) << name;
  }
}

// While a menu waits for a key with the cursor hidden and nothing blinking,
// its picture stands: the window draws it once and not again at the turns of
// the cursor's phase it does not show; an expose or a resize repaints it at
// once, and a window event that loses nothing (a move) does not.
TEST(WindowRun, AWaitingMenuIsDrawnAgainOnlyWhenTheWindowLostIt) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  using Clock = std::chrono::steady_clock;
  // The window's clock is the machine's, so this much of it holds four
  // turns of the cursor's phase, however late the wake-ups come.
  const auto quietSpan = std::chrono::microseconds(4 * kCursorPhaseFrames * 1000000 / 70 + 50000);
  // After an event the window has taken it and passed a few frames: it is
  // taken at the next wake-up and drawn by the frame after at the latest.
  const auto eventSpan = std::chrono::milliseconds(100);
  constexpr int kWakeUps = 5;
  const struct {
    std::uint8_t event;
    bool repaints;
  } events[] = {{SDL_WINDOWEVENT_EXPOSED, true},
                {SDL_WINDOWEVENT_SIZE_CHANGED, true},
                {SDL_WINDOWEVENT_MOVED, false}};
  std::size_t next = 0;  // the event to push next
  int presents = 0, presentsThen = 0, wakeUps = 0;
  int quietPresents = -1;  // presents over the quiet span
  bool watching = false, pushed = false, quit = false;
  RasterInput lastShown;
  Clock::time_point since;
  std::map<std::uint8_t, bool> repainted;
  WindowTesting testing;
  testing.onPresent = [&](const RasterInput& in, const std::vector<std::uint32_t>&, int, int) {
    ++presents;
    lastShown = in;
  };
  const auto push = [&](SDL_Event e) {
    SDL_PushEvent(&e);
    presentsThen = presents;
    wakeUps = 0;
    since = Clock::now();
  };
  testing.onYield = [&](bool waitingForKey) {
    if (quit || !waitingForKey || presents == 0) return;
    if (!watching) {
      // The menu as it waits, drawn: the span starts.
      const RasterInput now = CaptureMachine(lastShown.frameNumber);
      if (CursorDrawable(now) || AnyBlinking(now.cells.data())) {
        ADD_FAILURE() << "the menu shows the cursor or a blink";
        SDL_Event e{};
        e.type = SDL_QUIT;
        quit = true;
        SDL_PushEvent(&e);
        return;
      }
      if (PictureChanged(lastShown, now)) return;
      watching = true;
      presentsThen = presents;
      wakeUps = 0;
      since = Clock::now();
      return;
    }
    if (++wakeUps < kWakeUps) return;
    if (quietPresents < 0) {
      if (Clock::now() - since < quietSpan) return;
      quietPresents = presents - presentsThen;
    } else if (pushed) {
      if (presents == presentsThen && Clock::now() - since < eventSpan) return;
      repainted[events[next].event] = presents > presentsThen;
      pushed = false;
      ++next;
    }
    SDL_Event e{};
    if (next == std::size(events)) {
      e.type = SDL_QUIT;
      quit = true;
    } else {
      e.type = SDL_WINDOWEVENT;
      e.window.event = events[next].event;
      pushed = true;
    }
    push(e);
  };
  test_support::ResetEverything();
  testing::internal::CaptureStdout();
  const int exitCode =
      RunInWindow(driver::RunProgram, music::StopPlayer, WindowSettings{}, &testing);
  testing::internal::GetCapturedStdout();
  test_support::ResetEverything();
  std::filesystem::current_path(previous);
  EXPECT_EQ(exitCode, 255);
  EXPECT_EQ(quietPresents, 0);
  for (const auto& e : events) {
    SCOPED_TRACE(static_cast<int>(e.event));
    ASSERT_TRUE(repainted.count(e.event));
    EXPECT_EQ(repainted[e.event], e.repaints);
  }
}

TEST(WindowRun, ClosingTheWindowEndsTheRunAsCtrlBreak) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(OXL_SOURCE_DIR) / "pack");
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  WindowTesting testing;
  bool closed = false;
  testing.onYield = [&](bool waitingForKey) {
    // The close request is sent once, and only when the program is waiting for a key, so the run
    // is ended from inside a key wait.
    if (!waitingForKey || closed) return;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    closed = true;
  };
  test_support::ResetEverything();
  testing::internal::CaptureStdout();
  const int exitCode =
      RunInWindow(driver::RunProgram, music::StopPlayer, WindowSettings{}, &testing);
  const std::string out = testing::internal::GetCapturedStdout();
  test_support::ResetEverything();
  std::filesystem::current_path(previous);
  EXPECT_EQ(exitCode, 255);
  EXPECT_EQ(out, "^C\n");
  // The mask is zero only if both video and audio were shut down before RunInWindow returned.
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_AUDIO), 0u) << "left running";
}

TEST(WindowRun, ARunTimeErrorSaysWhatFailedAfterItsReport) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // The process number in the name keeps test processes running at the same time out of each
  // other's folder.
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("oxl-window-empty-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  std::filesystem::current_path(empty);
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  WindowTesting testing;
  // No sound, past the title, the first file: which is not there.
  const Step keys[] = {{"", 0, SDL_SCANCODE_RETURN, nullptr},
                       {"", 0, SDL_SCANCODE_UNKNOWN, " "},
                       {"", 0, SDL_SCANCODE_RETURN, nullptr}};
  std::size_t pushed = 0;
  // Peeking with no buffer just counts what is queued. The next key goes in only once SDL's queue
  // is empty, so the three are delivered one at a time and in order.
  testing.onYield = [&](bool) {
    if (pushed == std::size(keys) ||
        SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
      return;
    PushKey(keys[pushed++]);
  };
  test_support::ResetEverything();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int exitCode =
      RunInWindow(driver::RunProgram, music::StopPlayer, WindowSettings{}, &testing);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  test_support::ResetEverything();
  // The working folder is changed back first, so that the temporary one is no longer in use when
  // it is removed.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(empty);
  EXPECT_EQ(exitCode, 2);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // text after "at" is left open.
  EXPECT_EQ(out.rfind("Runtime error 002 at ", 0), 0u) << out;
  EXPECT_NE(err.find("oxlview: OXL-0893.NFO: No such file or directory\n"), std::string::npos)
      << err;
}

}  // namespace
