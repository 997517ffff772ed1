// Key scripts: a show played by itself on the headless machine.
//
// A script is text, one step a line, '#' to the end of a line a comment:
//
//   key NAME [NAME...]   each key typed when the program next waits for one
//   wait TIME            show time passes (TIME: 30s, 500ms, 1.5s); the key
//                        (or picture) after it comes then, whatever the
//                        program is doing, so a script can leave the title
//                        running for a while before it presses a key
//   shot NAME            a picture of the screen, taken when the program
//                        next waits for a key (or when the wait before it ends)
//   break                Ctrl+Break
//   begin                (recordings) the video starts here: what came before
//                        is played but not kept; at once, or when the wait
//                        before it ends
//
// NAME is Enter, Esc, Space, Tab, Backspace, Up, Down, Left, Right, PageUp,
// PageDown, Home, End, Insert, Delete, F1-F12 or a single printable
// character; NAME*N types it N times.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless_host.h"
#include "platform/keyboard.h"

namespace platform {

struct ScriptStep {
  enum class Kind { kKey, kWait, kShot, kBreak, kBegin };
  Kind kind = Kind::kKey;
  KeyStroke key = {};
  std::uint64_t micros = 0;  // kWait
  std::string name;          // kShot
};

// A script that cannot be read; what() names the line and what is wrong.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws ScriptError. `origin` names the text in messages ("keys.txt").
std::vector<ScriptStep> ParseKeyScript(std::string_view text, const std::string& origin);
// Reads and parses a file; throws ScriptError also when it cannot be read.
std::vector<ScriptStep> ReadKeyScript(const std::string& path);

// The show a recording plays when given no script: the first device with
// sound at the menu's rate, the title for 30 seconds, each text file paged
// through, then Exit.
std::string_view DefaultShowScript();

// Plays a script on a headless host: call Step from the host's onYield.
class ScriptPlayer {
 public:
  using ShotTaker = std::function<void(const std::string& name)>;
  explicit ScriptPlayer(std::vector<ScriptStep> steps, ShotTaker onShot = {});
  // Called at a "begin" step.
  std::function<void()> onBegin;

  void Step(HeadlessHost& host);
  // Every step done (the last key may still wait in the host's script).
  bool Finished() const { return next_ == steps_.size(); }
  std::size_t StepsDone() const { return next_; }
  // Finished, and the program waits for a key no script will type.
  bool Stranded(const HeadlessHost& host) const {
    return Finished() && host.KeysNotYetTyped() == 0 && host.waitingForKey();
  }

 private:
  std::vector<ScriptStep> steps_;
  ShotTaker onShot_;
  std::size_t next_ = 0;
  bool hasDeadline_ = false;
  std::uint64_t deadline_ = 0;
};

}  // namespace platform
