// A pack in a folder of the file system: the folder is held by descriptor and
// each file opened relative to it, so the process never changes folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/pack/pack_names.h"
#include "machine/pack/pack_source.h"

namespace machine::pack {

namespace {

class FileMember final : public Member {
 public:
  FileMember(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  ~FileMember() override { ::close(fd_); }
  FileMember(const FileMember&) = delete;
  FileMember& operator=(const FileMember&) = delete;

  long Read(std::uint8_t* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = errno;
      return static_cast<long>(n);
    }
  }

  void SkipHole() override {
#ifdef SEEK_DATA  // a system without it (the web page's files) has no holes
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    if (here < 0) return;
    if (::lseek(fd_, here, SEEK_DATA) < 0 && errno == ENXIO) {
      ::lseek(fd_, 0, SEEK_END);  // nothing but a hole up to the end
    }
#endif
  }

  std::int64_t KnownSize() const override {
    return size_;
  }
  std::string Problem() const override {
    return std::strerror(error_ ? error_ : EIO);
  }

 private:
  int fd_;
  std::int64_t size_;
  int error_ = 0;
};

class FolderSource final : public Source {
 public:
  explicit FolderSource(int fd) : fd_(fd) {}
  ~FolderSource() override {
    if (fd_ != AT_FDCWD) ::close(fd_);
  }
  FolderSource(const FolderSource&) = delete;
  FolderSource& operator=(const FolderSource&) = delete;

  Opened Open(const std::string& name) override {
    Opened opened;
    // A path (the program's own names never are one) is taken as it is.
    std::string actual = name;
    if (name.find('/') == std::string::npos &&
        ::faccessat(fd_, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
      const std::vector<std::string> names = List();
      if (auto chosen = ChooseName(names, name)) actual = names[*chosen];
    }
    // Opened without waiting (a FIFO would wait for a writer), then checked:
    // only a regular file is read.
    const int fd = ::openat(fd_, actual.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      opened.error = errno;
      opened.reason = std::strerror(errno);
      return opened;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      opened.error = S_ISDIR(info.st_mode) ? EISDIR : EACCES;
      opened.reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
      ::close(fd);
      return opened;
    }
    opened.member = std::make_unique<FileMember>(fd, static_cast<std::int64_t>(info.st_size));
    return opened;
  }

  bool Holds(const std::string& name) override {
    if (::faccessat(fd_, name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return true;
    return ChooseName(List(), name).has_value();
  }

 private:
  // The folder's entries, "." and ".." left out; empty when it cannot be read.
  std::vector<std::string> List() const {
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return {};
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
  }

  int fd_;
};

}  // namespace

std::unique_ptr<Source> OpenFolder(const std::string& path, std::string& problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == ENOTDIR ? "not a folder" : std::strerror(errno);
    return nullptr;
  }
  problem.clear();
  return std::make_unique<FolderSource>(fd);
}

std::unique_ptr<Source> CurrentFolder() {
  return std::make_unique<FolderSource>(AT_FDCWD);
}

}  // namespace machine::pack
