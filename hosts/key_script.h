// Key scripts: a show played by itself on the headless machine.
//
// A script is text, one step a line, '#' to the end of a line a comment (but
// for the key '#', which a key step's last word `#` or `#*N` types):
//
//   key NAME [NAME...]   each key typed when the program next reads or polls
//                        the keyboard, kKeyGapMicros of show time after the
//                        key before it at the soonest (so a menu's bar is
//                        seen to move)
//   wait TIME            show time passes (TIME: 30s, 500ms, 1.5s); the key
//                        (or picture) after it comes then, whatever the
//                        program is doing, so a script can leave the title
//                        running for a while before it presses a key
//   shot NAME            a picture of the screen, taken when the program
//                        next waits for a key (or when the wait before it
//                        ends); passed over where no one takes pictures
//   break                Ctrl+Break
//   begin                (recordings) the video starts here: what came before
//                        is played but not kept; at once, or when the wait
//                        before it ends
//
// NAME is Enter, Esc, Space, Tab, Backspace, Up, Down, Left, Right, PageUp,
// PageDown, Home, End, Insert, Delete, F1-F12 or a single printable
// character; NAME*N types it N times.
//
// The script is used up when its last step is done and its keys taken: at
// the end of a last wait, else when the program next looks at the keyboard
// with nothing left to type (RanOut).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/headless_host.h"
#include "machine/keyboard.h"

namespace hosts {

struct ScriptStep {
  enum class Kind { kKey, kWait, kShot, kBreak, kBegin };
  Kind kind = Kind::kKey;
  machine::KeyStroke key = {};
  std::uint64_t micros = 0;  // kWait
  std::string name;          // kShot
  int line = 0;              // where it stands in its script
};

// The least show time from one key to the next when no wait stands between.
inline constexpr std::uint64_t kKeyGapMicros = 200'000;

// The most a script file may hold.
inline constexpr std::size_t kMaxKeyScriptBytes = 1 << 20;

// A script that cannot be read; what() names the line and what is wrong.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws ScriptError. `origin` names the text in messages ("keys.txt"); the
// messages escape what is not printable (hosts/printable.h).
std::vector<ScriptStep> ParseKeyScript(std::string_view text, const std::string& origin);
// Reads a script once and parses it: a regular file, a pipe, a FIFO or a
// socket ("-": standard input), at most kMaxKeyScriptBytes. A folder, a device
// or a terminal is refused. Throws ScriptError also when it cannot be read.
std::vector<ScriptStep> ReadKeyScript(const std::string& path);
// How ReadKeyScript names the script in its messages.
std::string KeyScriptOrigin(const std::string& path);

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
  // The show time at which the script was used up, once it has been: the end
  // of its last wait, or now, when the program looks at the keyboard with
  // every key taken and none left to type. Ask in onYield, before or after Step.
  std::optional<std::uint64_t> RanOut(HeadlessHost& host) const;
  // The line of the script's last step (0 for an empty script).
  int LastLine() const { return steps_.empty() ? 0 : steps_.back().line; }

 private:
  std::vector<ScriptStep> steps_;
  ShotTaker onShot_;
  std::size_t next_ = 0;
  bool hasDeadline_ = false;
  std::uint64_t deadline_ = 0;
  bool typedAny_ = false;
  std::uint64_t lastKeyAt_ = 0;
};

}  // namespace hosts
