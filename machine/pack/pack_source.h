// Where the pack's files come from: a folder or an archive, opened once before
// the show starts and never entered, so paths the user gave stay the user's.
// The program asks for its five files by their DOS names; a DOS name has no
// case, so each is looked up with ASCII case folding (pack_names.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace machine::pack {

// One of the pack's files, open for reading from its start.
class Member {
 public:
  virtual ~Member() = default;
  // Up to `size` bytes; 0 at the end, -1 on a read error (Problem() says why).
  virtual long Read(std::uint8_t* buffer, std::size_t size) = 0;
  // Steps over a hole (a sparse file's unwritten bytes, which read as zeros)
  // that begins at the current position; nothing where there are none.
  virtual void SkipHole() {}
  // The size the member will read as, when it is known beforehand; -1 if not.
  virtual std::int64_t KnownSize() const { return -1; }
  // Why the last read failed.
  virtual std::string Problem() const = 0;
};

// The outcome of opening one of the pack's files: the member, or the errno
// value and the words of why not.
struct Opened {
  std::unique_ptr<Member> member;
  int error = 0;
  std::string reason;
};

class Source {
 public:
  virtual ~Source() = default;
  // `name` as the program spells it ("OXL-0893.NFO"), found in any case.
  virtual Opened Open(const std::string& name) = 0;
  // True when a file of that name, in any case, is in the pack.
  virtual bool Holds(const std::string& name) = 0;
  // What the user should know of how the pack's files were found (empty:
  // nothing): an archive whose files stand in more than one folder.
  virtual std::string Note() const { return ""; }
};

// The source the program reads from. Until one is installed it is the
// current folder, looked up afresh at every open.
void InstallSource(std::unique_ptr<Source> source);
Source& CurrentSource();

// The current folder, looked up afresh at every open.
std::unique_ptr<Source> CurrentFolder();

// A folder: kept open by descriptor, never entered. Null with `problem`
// set when it cannot be opened as a folder.
std::unique_ptr<Source> OpenFolder(const std::string& path, std::string& problem);

// The five names the program opens, in the order the help lists them.
inline constexpr const char* kPackNames[] = {"QW-TRANS.MOD", "OXL1.DAT", "OXL-0893.NFO",
                                             "OXL-0893.TX2", "OXL-0893.TX1"};

// True when any of the five names is in `source`.
bool HoldsAnyPackFile(Source& source);

}  // namespace machine::pack
