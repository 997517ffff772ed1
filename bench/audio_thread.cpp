// The audio thread's processor use while the program waits on its file menu,
// beside bare libopenmpt rendering the same module at the host's rate in the
// same run. The whole program runs through the terminal host on a
// pseudo-terminal in a child process with SDL's dummy audio driver (a device
// that takes 1,024 frames of 48 kHz stereo every 21 ms, as a sound card
// does); the parent picks the device at 22,000 Hz in the device menu, leaves
// the title for the file menu, and reads the run time of the child's SDL
// audio thread from /proc (schedstat, in nanoseconds) over four seconds of
// the menu. Over the same seconds two more processes each run an SDL dummy
// device with the same buffer: one fed by libopenmpt alone (the pack's
// module, nearest neighbour, looping, 48 kHz stereo), one by a callback that
// does nothing (what SDL's audio thread costs by itself: waking every 21 ms).
// Then it renders the module with libopenmpt alone in a tight loop, the
// rendering's own cost (the best of five passes). Counters, in percent of one core:
//   audio_thread_pct  the program's audio thread
//   bare_device_pct   libopenmpt alone behind a device
//   empty_device_pct  a device whose callback does nothing
//   bare_render_pct   libopenmpt's rendering alone, per second of sound
//   x_bare_device, x_bare_render  audio_thread_pct over those two
//   build/bench/bench_audio_thread --benchmark_counters_tabular=true
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "machine/pack/pack_source.h"
#include "music/module_player.h"
#include "screen/catalogue.h"
#include "tests/hosts/terminal/pty_child.h"

namespace {

constexpr int kSettleMillis = 500;    // the menu's fade-in and first frames
constexpr int kMeasureMillis = 4000;  // the wait measured
constexpr int kBufferFrames = 1024;   // what the player asks SDL for
constexpr int kHostRateHz = 48000;

const std::filesystem::path& PackFolder() {
  static const std::filesystem::path folder = std::filesystem::path(OXL_SOURCE_DIR) / "pack";
  return folder;
}

void ProgramOnThePack() {
  std::string problem;
  machine::pack::InstallSource(machine::pack::OpenFolder(PackFolder().string(), problem));
  driver::RunProgram();
}

// A menu item's name without the spaces that centre it (the renderer does
// not write blanks the screen already has).
std::string ItemName(const char* item) {
  const std::string text = item;
  const std::size_t first = text.find_first_not_of(' ');
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// Nanoseconds the threads of `pid` whose name starts with `prefix` have run.
std::uint64_t ThreadRunNanos(const std::string& pid, const std::string& prefix) {
  std::uint64_t total = 0;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + pid + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) != 0) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    std::uint64_t runNanos = 0;
    schedstat >> runNanos;
    total += runNanos;
  }
  return total;
}

const std::vector<char>& ModuleBytes() {
  static const std::vector<char> bytes = [] {
    std::ifstream in(PackFolder() / "QW-TRANS.MOD", std::ios::binary);
    return std::vector<char>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }();
  return bytes;
}

// The pack's module as libopenmpt renders it bare: nearest neighbour, looping.
std::unique_ptr<openmpt::module> BareModule(std::ostream& log) {
  auto module = std::make_unique<openmpt::module>(ModuleBytes(), log);
  module->set_repeat_count(-1);
  module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  return module;
}

// An SDL device of the player's buffer size in a process of its own (SDL's
// dummy driver opens one device a process), fed by libopenmpt alone or, with
// no module, by nothing.
class ReferenceDevice {
 public:
  explicit ReferenceDevice(bool render) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    std::ostringstream log;
    std::unique_ptr<openmpt::module> module;
    if (render) module = BareModule(log);
    SDL_AudioSpec want{};
    want.freq = kHostRateHz;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = &ReferenceDevice::Callback;
    want.userdata = module.get();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) ::_exit(1);
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0) ::_exit(1);
    SDL_PauseAudioDevice(device, 0);
    for (;;) ::pause();  // until the parent ends it
  }
  ~ReferenceDevice() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ReferenceDevice(const ReferenceDevice&) = delete;
  ReferenceDevice& operator=(const ReferenceDevice&) = delete;
  std::string pid() const { return std::to_string(pid_); }

 private:
  static void Callback(void* module, std::uint8_t* stream, int bytes) {
    const auto frames = static_cast<std::size_t>(bytes) / (2 * sizeof(float));
    if (module) {
      static_cast<openmpt::module*>(module)->read_interleaved_stereo(
          kHostRateHz, frames, reinterpret_cast<float*>(stream));
    } else {
      std::memset(stream, 0, static_cast<std::size_t>(bytes));
    }
  }

  pid_t pid_ = -1;
};

// libopenmpt's rendering alone: processor time per second of sound, in
// percent, the best of a few passes (other work on the machine only slows it).
double BareRenderPercent() {
  std::ostringstream log;
  const std::unique_ptr<openmpt::module> module = BareModule(log);
  std::vector<float> out(static_cast<std::size_t>(kBufferFrames) * 2);
  constexpr int kBuffers = 500;  // 10.7 s of sound a pass
  double best = 0.0;
  for (int pass = 0; pass < 5; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBuffers; ++i) {
      module->read_interleaved_stereo(kHostRateHz, kBufferFrames, out.data());
      benchmark::DoNotOptimize(out.data());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double percent =
        100.0 * seconds / (static_cast<double>(kBuffers) * kBufferFrames / kHostRateHz);
    best = pass == 0 ? percent : std::min(best, percent);
  }
  return best;
}

struct Device {
  int downs;  // rows below "No Sound" in the device menu
  const char* name;
};
constexpr Device kDevices[] = {
    {3, "Sound Blaster 22000 Hz"},
    {1, "PC speaker 22000 Hz"},
    {2, "DAC LPT1 22000 Hz"},
    {4, "Sound Blaster Pro 22000 Hz stereo"},
    {5, "Sound Source (7000 Hz) from 22000"},
};

constexpr const char* kDown = "\x1b[B";
constexpr const char* kRight = "\x1b[C";

void BM_AudioThreadOnFileMenu(benchmark::State& state) {
  const Device& device = kDevices[state.range(0)];
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  double threadPct = 0.0;
  double bareDevicePct = 0.0;
  double emptyDevicePct = 0.0;
  for (auto _ : state) {
    pty_test::PtyChild child;
    child.releaseDevices = music::StopPlayer;
    if (!child.Start(ProgramOnThePack, 80, 25)) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    if (!child.WaitForOutput(ItemName(screen::DeviceMenuItems[13]), 0, 10000)) {
      state.SkipWithError("no device menu");
      return;
    }
    child.Pump(200);
    for (int i = 0; i < device.downs; ++i) child.Send(kDown);
    for (int rate = 10000; rate < 22000; rate += 1000) child.Send(kRight);
    child.Send("\r");
    child.Pump(1500);  // into the title, the music playing
    const std::size_t titleAt = child.output.size();
    child.Send(" ");
    if (!child.WaitForOutput(ItemName(screen::FileMenuItems[13]), titleAt, 10000)) {
      state.SkipWithError("no file menu");
      return;
    }
    {
      ReferenceDevice bare(true);
      ReferenceDevice empty(false);
      child.Pump(kSettleMillis);
      const std::string pid = std::to_string(child.pid);
      const std::uint64_t thread0 = ThreadRunNanos(pid, "SDLAudioP");
      const std::uint64_t bare0 = ThreadRunNanos(bare.pid(), "SDLAudioP");
      const std::uint64_t empty0 = ThreadRunNanos(empty.pid(), "SDLAudioP");
      const auto wall0 = std::chrono::steady_clock::now();
      child.Pump(kMeasureMillis);
      const std::uint64_t thread1 = ThreadRunNanos(pid, "SDLAudioP");
      const std::uint64_t bare1 = ThreadRunNanos(bare.pid(), "SDLAudioP");
      const std::uint64_t empty1 = ThreadRunNanos(empty.pid(), "SDLAudioP");
      const double wallNanos =
          std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wall0)
              .count();
      if (thread0 == 0 || thread1 <= thread0 || bare1 <= bare0 || empty1 <= empty0) {
        state.SkipWithError("an audio thread was not found");
        return;
      }
      threadPct = 100.0 * static_cast<double>(thread1 - thread0) / wallNanos;
      bareDevicePct = 100.0 * static_cast<double>(bare1 - bare0) / wallNanos;
      emptyDevicePct = 100.0 * static_cast<double>(empty1 - empty0) / wallNanos;
      state.SetIterationTime(wallNanos / 1e9);
    }
    child.Send("\x1b\r");  // Esc, Enter: Exit
    child.WaitForExit(10000);
  }
  const double bareRenderPct = BareRenderPercent();
  state.counters["audio_thread_pct"] = threadPct;
  state.counters["bare_device_pct"] = bareDevicePct;
  state.counters["empty_device_pct"] = emptyDevicePct;
  state.counters["bare_render_pct"] = bareRenderPct;
  state.counters["x_bare_device"] = bareDevicePct > 0.0 ? threadPct / bareDevicePct : 0.0;
  state.counters["x_bare_render"] = bareRenderPct > 0.0 ? threadPct / bareRenderPct : 0.0;
  state.SetLabel(device.name);
}
BENCHMARK(BM_AudioThreadOnFileMenu)
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
