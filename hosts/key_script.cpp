#include "hosts/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

#include "hosts/named_keys.h"
#include "hosts/printable.h"

namespace hosts {
namespace {

// Names match exactly, case included, and key stays untouched when nothing matches. The order
// matters little except that a lone F is too short for the function keys and falls through to the
// single characters, which get scan code 0.
bool KeyByName(std::string_view name, machine::KeyStroke& key) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) {
      key = k.key;
      return true;
    }
  }
  // F1 to F10 have consecutive scan codes, so F3 is kScanF1 + 2. F11 and F12 are found in the
  // table above, which is why the range ends at 10.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = 0;
    const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (ec == std::errc() && end == name.data() + name.size() && n >= 1 && n <= 10) {
      key = machine::KeyStroke{0, static_cast<std::uint8_t>(machine::kScanF1 + n - 1)};
      return true;
    }
  }
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) {
    key = machine::KeyStroke{static_cast<std::uint8_t>(name[0]), 0};
    return true;
  }
  return false;
}

// Whether the '#' at `hash`, the line's first, is the key '#' rather than a
// comment: the last word of a key step, standing alone ("key #", "key Tab
// #*3"). A '#' with anything after it starts a comment, as everywhere.
bool TypesHash(std::string_view line, std::size_t hash) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  if (hash == 0 || !blank(line[hash - 1])) return false;
  std::string_view word = line.substr(hash);
  while (!word.empty() && blank(word.back())) word.remove_suffix(1);
  if (word.find_first_of(" \t") != std::string_view::npos) return false;
  if (word.size() > 1 && (word[1] != '*' || word.size() == 2 ||
                          word.substr(2).find_first_not_of("0123456789") != std::string_view::npos))
    return false;
  std::string_view head = line.substr(0, hash);
  while (!head.empty() && blank(head.front())) head.remove_prefix(1);
  return head.starts_with("key") && head.size() > 3 && blank(head[3]);
}

// "30s", "500ms", "1.5s" as microseconds.
bool ParseTime(std::string_view text, std::uint64_t& micros) {
  // The ms ending is tried first because 500ms also ends in s: taken as seconds it would leave
  // 500m, which is no number.
  double scale = 0;
  if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
    scale = 1e3;
    text.remove_suffix(2);
  } else if (text.size() > 1 && text.back() == 's') {
    scale = 1e6;
    text.remove_suffix(1);
  } else {
    return false;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The ceiling applies to the number as written, before the unit: 86400s is a whole day, 86400ms
  // only 86.4 seconds. Comparing end with the end of the text rejects leftovers such as the x in
  // 5xs.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 86400)
    return false;
  micros = static_cast<std::uint64_t>(std::llround(value * scale));
  return true;
}

}  // namespace

std::vector<ScriptStep> ParseKeyScript(std::string_view text, const std::string& origin) {
  std::vector<ScriptStep> steps;
  std::istringstream lines{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos && !TypesHash(line, hash))
      line.erase(hash);
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb)) continue;
    const std::string where = Printable(origin) + " line " + std::to_string(number) + ": ";
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    const std::size_t first = steps.size();
    if (verb == "key") {
      if (args.empty()) throw ScriptError(where + "'key' needs at least one key name");
      for (const std::string& arg : args) {
        std::string_view name = arg;
        int count = 1;
        if (const auto star = name.rfind('*'); star != std::string_view::npos && star > 0) {
          const std::string_view times = name.substr(star + 1);
          const auto [end, ec] = std::from_chars(times.data(), times.data() + times.size(), count);
          if (ec != std::errc() || end != times.data() + times.size() || count < 1 ||
              count > 1000) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): an error, built once
            throw ScriptError(where + "bad repeat count in '" + Printable(arg) + "'");
          }
          name = name.substr(0, star);
        }
        machine::KeyStroke key;
        if (!KeyByName(name, key))
          throw ScriptError(where + "unknown key '" + Printable(name) + "'");
        for (int i = 0; i < count; ++i)
          steps.push_back(ScriptStep{ScriptStep::Kind::kKey, key, 0, {}});
      }
    } else if (verb == "wait") {
      std::uint64_t micros = 0;
      if (args.size() != 1 || !ParseTime(args[0], micros))
        throw ScriptError(where + "'wait' needs one time such as 30s or 500ms");
      steps.push_back(ScriptStep{ScriptStep::Kind::kWait, {}, micros, {}});
    } else if (verb == "shot") {
      if (args.size() != 1) throw ScriptError(where + "'shot' needs one name");
      for (char c : args[0]) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
          throw ScriptError(where + "a shot's name is letters, digits, '_' and '-'");
      }
      steps.push_back(ScriptStep{ScriptStep::Kind::kShot, {}, 0, args[0]});
    } else if (verb == "begin") {
      if (!args.empty()) throw ScriptError(where + "'begin' takes nothing after it");
      steps.push_back(ScriptStep{ScriptStep::Kind::kBegin, {}, 0, {}});
    } else if (verb == "break") {
      if (!args.empty()) throw ScriptError(where + "'break' takes nothing after it");
      steps.push_back(ScriptStep{ScriptStep::Kind::kBreak, {}, 0, {}});
    } else {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): an error, built once
      throw ScriptError(where + "unknown step '" + Printable(verb) +
                        "' (key, wait, shot, begin or break)");
    }
    for (std::size_t i = first; i < steps.size(); ++i) steps[i].line = number;
  }
  return steps;
}

std::string KeyScriptOrigin(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

std::vector<ScriptStep> ReadKeyScript(const std::string& path) {
  const std::string origin = KeyScriptOrigin(path);
  // Only builds the error; the callers throw it.
  const auto fail = [&](const std::string& why) {
    return ScriptError(Printable(origin) + ": " + why);
  };
  const auto kindProblem = [](const struct stat& info) -> const char* {
    if (S_ISDIR(info.st_mode)) return "the key script is a folder";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a key script cannot be a device";
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode))
      return "not a file, a pipe or a socket";
    return nullptr;
  };
  int fd = STDIN_FILENO;
  if (path != "-") {
    // Looked at before opening: opening a device can already do something.
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
      throw fail(std::string("cannot read the key script: ") + std::strerror(errno));
    if (const char* problem = kindProblem(info)) throw fail(problem);
    // A FIFO's open waits for its writer; the caller's signal handlers
    // are in place, so Ctrl+C still ends the wait.
    do {
      // O_NOCTTY keeps a terminal, should the path name one by now, from becoming the process's
      // controlling terminal.
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw fail(std::string("cannot read the key script: ") + std::strerror(errno));
  }
  // Closes the descriptor on every way out, the throws below included, but leaves standard input
  // open, as it was not opened here.
  struct FdCloser {
    int fd;
    ~FdCloser() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closer{fd};
  struct stat info = {};
  if (::fstat(fd, &info) != 0)
    throw fail(std::string("cannot read the key script: ") + std::strerror(errno));
  // Comes before the kind check because a terminal is a character device and would otherwise get
  // the vaguer message about devices.
  if (::isatty(fd) == 1) throw fail("a terminal: give the key script as a file or through a pipe");
  // Standard input has not been checked until now, and a path may have come to name something else
  // between the stat and the open.
  if (const char* problem = kindProblem(info)) throw fail(problem);

  // Read once, whatever it is: a pipe has nothing left for a second read.
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw fail(std::string("cannot read the key script: ") + std::strerror(errno));
    if (got == 0) break;
    // Checked before the append, so the text never grows past the limit and a pipe that does not
    // end is given up. A script of exactly the limit still passes.
    if (text.size() + static_cast<std::size_t>(got) > kMaxKeyScriptBytes)
      throw fail("the key script is larger than " + std::to_string(kMaxKeyScriptBytes >> 20) +
                 " MiB");
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return ParseKeyScript(text, origin);
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptStep> steps, ShotTaker onShot)
    : steps_(std::move(steps)), onShot_(std::move(onShot)) {}

void ScriptPlayer::Step(HeadlessHost& host) {
  while (next_ < steps_.size() && host.KeysNotYetTyped() == 0) {
    const ScriptStep& step = steps_[next_];
    const std::uint64_t now = host.NowMicros();
    switch (step.kind) {
      case ScriptStep::Kind::kWait:
        deadline_ = (hasDeadline_ ? deadline_ : now) + step.micros;
        hasDeadline_ = true;
        ++next_;
        continue;
      case ScriptStep::Kind::kShot:
        // Without a taker (a recording) it is passed over at once, wherever
        // it stands: the title never waits for a key.
        if (!onShot_) {
          ++next_;
          continue;
        }
        if (hasDeadline_ ? now < deadline_ : !host.waitingForKey()) return;
        // A key after it still comes at the wait's end: the title never waits.
        onShot_(step.name);
        ++next_;
        continue;
      case ScriptStep::Kind::kBegin:
        if (hasDeadline_ && now < deadline_) return;
        if (onBegin) onBegin();
        ++next_;
        continue;
      case ScriptStep::Kind::kKey:
      case ScriptStep::Kind::kBreak: {
        // After a wait the key is typed at its time; the host wakes for it.
        // Without one it goes to a program that reads or polls the keyboard,
        // the gap after the key before it.
        if (!hasDeadline_ && !host.lookingAtKeys()) return;
        std::uint64_t at = hasDeadline_ ? deadline_ : 0;
        if (!hasDeadline_ && typedAny_) at = std::max(now, lastKeyAt_ + kKeyGapMicros);
        hasDeadline_ = false;
        typedAny_ = true;
        lastKeyAt_ = std::max(at, now);
        if (step.kind == ScriptStep::Kind::kKey) {
          host.TypeKey(step.key, at);
        } else {
          host.TypeBreak(at);
        }
        ++next_;
        return;  // the next step waits until the program has taken this one
      }
    }
  }
}

// Tells when the script came to its end, or nothing while it is still going. After a closing wait
// that is the deadline itself, even if the call comes later; after a closing key it is the moment
// the program looks at the keyboard again with no key or break pending.
std::optional<std::uint64_t> ScriptPlayer::RanOut(HeadlessHost& host) const {
  if (!Finished() || host.KeysNotYetTyped() != 0) return std::nullopt;
  if (hasDeadline_) {
    if (host.NowMicros() < deadline_) return std::nullopt;
    return deadline_;
  }
  // The last key still in the queue has not been taken yet.
  if (!host.lookingAtKeys() || machine::KeyWaiting() || machine::BreakRaised()) return std::nullopt;
  return host.NowMicros();
}

}  // namespace hosts
