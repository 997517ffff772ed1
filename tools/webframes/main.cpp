// Runs the program on the headless machine with the keys of a page test's
// script (web/test/run.keys) and prints, for every stop, the hash of the
// raster the page's canvas must show there: one line per stop,
//   NAME HASH-CURSOR-ON-BLINK-ON HASH-ON-OFF HASH-OFF-ON HASH-OFF-OFF
// (the page tells which blink phases its picture was drawn in), and a last
// lines "exit CODE", "report TEXT" and "detail TEXT" (what failed). With --title-frames N,N,...
// also the pictures "title-N" at the title show's frames N (the page reads the frame with each
// picture). Run in the pack's folder:
//   webframes SCRIPT [--title-frames N,N,...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "hosts/headless_host.h"
#include "hosts/host_kit.h"
#include "hosts/web/page_keys.h"
#include "machine/raster.h"
#include "machine/text_memory.h"
#include "title/scroller.h"

namespace {

constexpr auto kDots = machine::DotsPerCell::kNine;

struct Step {
  std::string verb;
  std::vector<std::string> words;
};

std::vector<Step> ReadScript(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<Step> steps;
  for (std::string line; std::getline(in, line);) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    Step step;
    if (!(words >> step.verb)) continue;
    for (std::string word; words >> word;) step.words.push_back(word);
    steps.push_back(step);
  }
  return steps;
}

// The page test's hash: two 32-bit FNV-1a hashes over the 0xFFRRGGBB words.
std::string Hash(const std::vector<std::uint32_t>& pixels) {
  std::uint32_t a = 0x811c9dc5u, b = 0x01000193u;
  for (std::uint32_t p : pixels) {
    a = (a ^ p) * 0x01000193u;
    b = (b ^ p) * 0x0100019du;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", a, b);
  return text;
}

// The machine's picture in the four phases of the cursor's and characters' blink.
std::string Stop(const std::string& name) {
  std::vector<std::uint32_t> pixels(machine::RasterWidth(kDots) * machine::kRasterHeight);
  std::string line = name;
  // Frames 0, 16, 32, 48: cursor on/off crossed with blink on/off.
  for (std::uint64_t frame : {0, 32, 16, 48}) {
    machine::Rasterize(machine::CaptureMachine(frame), kDots, pixels.data());
    line += " " + Hash(pixels);
  }
  return line;
}

void TypeKeys(hosts::HeadlessHost& host, const std::vector<std::string>& words) {
  for (std::string word : words) {
    int times = 1;
    if (const auto star = word.rfind('*'); star != std::string::npos && star > 0) {
      times = std::stoi(word.substr(star + 1));
      word.erase(star);
    }
    if (word == "Space") word = " ";
    // "Ctrl+c": the key with Ctrl held.
    const bool ctrl = word.size() > 5 && word.compare(0, 5, "Ctrl+") == 0;
    if (ctrl) word.erase(0, 5);
    const auto key = hosts::web::KeyFromBrowser(word, ctrl, false);
    if (!key) throw std::runtime_error("no key named " + word);
    for (int i = 0; i < times; ++i) {
      if (key->kind == hosts::web::BrowserKeyKind::kBreak) {
        host.TypeBreak();
      } else {
        host.TypeKey(key->key);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--title-frames")) {
    std::fprintf(stderr,
                 "usage: webframes SCRIPT [--title-frames N,N,...] (in the pack's folder)\n");
    return 2;
  }
  try {
    const std::vector<Step> steps = ReadScript(argv[1]);
    std::vector<std::uint32_t> titleFrames;  // ascending, those not yet drawn
    if (argc == 4) {
      std::istringstream list(argv[3]);
      for (std::string n; std::getline(list, n, ',');) titleFrames.push_back(std::stoul(n));
      std::sort(titleFrames.begin(), titleFrames.end());
    }
    std::size_t next = 0;
    std::uint64_t pauseUntil = 0;
    bool pausing = false;
    hosts::HeadlessHost host;
    // Steps that need no waiting run at once; a stop waits for the program
    // to wait for a key with every key typed, a pause for the clock.
    host.onYield = [&](hosts::HeadlessHost& h) {
      // The title's frame N stands from its drawing to the next frame's.
      while (!titleFrames.empty() && title::scroller.titleFrameCounter >= titleFrames.front()) {
        if (title::scroller.titleFrameCounter == titleFrames.front()) {
          std::cout << Stop("title-" + std::to_string(titleFrames.front())) << "\n";
        }
        titleFrames.erase(titleFrames.begin());
      }
      while (next < steps.size()) {
        const Step& step = steps[next];
        if (step.verb == "keys") {
          if (h.KeysNotYetTyped() > 0) return;
          TypeKeys(h, step.words);
        } else if (step.verb == "pause") {
          if (!pausing) {
            pausing = true;
            pauseUntil =
                h.NowMicros() + static_cast<std::uint64_t>(std::stod(step.words.at(0)) * 1e6);
          }
          // Also long enough for every title frame asked for.
          if (h.NowMicros() < pauseUntil || !titleFrames.empty()) return;
          pausing = false;
        } else if (step.verb == "stop") {
          if (!h.waitingForKey() || h.KeysNotYetTyped() > 0) return;
          std::cout << Stop(step.words.at(0)) << "\n";
        } else if (step.verb == "end") {
          return;
        } else {
          throw std::runtime_error("unknown step " + step.verb);
        }
        ++next;
      }
    };
    // The user's screen as the web host starts it.
    hosts::ResetToPrompt();
    int exitCode = -1;
    std::string report, detail;
    try {
      driver::RunProgram();
    } catch (const machine::ProgramEnded& end) {
      exitCode = end.exitCode;
      report = end.report;
      detail = end.detail;
    }
    if (next < steps.size() && steps[next].verb == "end") std::cout << Stop("end") << "\n";
    std::cout << "exit " << exitCode << "\n";
    std::cout << "report " << report << "\n";
    std::cout << "detail " << detail << "\n";
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "webframes: %s\n", error.what());
    return 1;
  }
}
