#include "machine/pack/pack_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "machine/pack/pack_names.h"

namespace machine::pack {

namespace {

using Register = int (*)(archive*);

// The formats a pack may come in. Not mtree (its entries name files on this
// machine's disk, which it then reads) nor raw (any file at all would be
// taken as an archive).
constexpr Register kFormats[] = {
    archive_read_support_format_zip,    archive_read_support_format_tar,
    archive_read_support_format_gnutar, archive_read_support_format_cpio,
    archive_read_support_format_7zip,   archive_read_support_format_rar,
    archive_read_support_format_rar5,   archive_read_support_format_iso9660,
    archive_read_support_format_lha,    archive_read_support_format_cab,
    archive_read_support_format_xar,    archive_read_support_format_ar,
};
// Compression filters. libarchive answers ARCHIVE_WARN when it was built
// without the library for one and would run an outside program instead:
// those are left out (see Filters).
constexpr Register kFilters[] = {
    archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
    archive_read_support_filter_xz,   archive_read_support_filter_lzma,
    archive_read_support_filter_lzip, archive_read_support_filter_zstd,
    archive_read_support_filter_lz4,  archive_read_support_filter_compress,
};

// The filters this libarchive has built in, found once.
const std::vector<Register>& Filters() {
  static const std::vector<Register> builtIn = [] {
    std::vector<Register> found;
    for (Register filter : kFilters) {
      archive* probe = archive_read_new();
      if (probe && filter(probe) == ARCHIVE_OK) found.push_back(filter);
      archive_read_free(probe);
    }
    return found;
  }();
  return builtIn;
}

// One pass over the archive through its descriptor. Every pass reads from
// its own offset with pread, so passes never disturb each other, and the
// archive is never opened again by name.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd), handle_(archive_read_new()) {}
  ~Reader() { archive_read_free(handle_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // False with Problem() set when the archive cannot be read.
  bool Open() {
    if (!handle_) return false;
    for (Register format : kFormats) format(handle_);
    for (Register filter : Filters()) filter(handle_);
    archive_read_set_callback_data(handle_, this);
    archive_read_set_read_callback(handle_, &Reader::ReadBlock);
    archive_read_set_seek_callback(handle_, &Reader::Seek);
    archive_read_set_skip_callback(handle_, &Reader::Skip);
    return archive_read_open1(handle_) == ARCHIVE_OK;
  }

  archive* handle() { return handle_; }

  std::string Problem() const {
    const char* text = handle_ ? archive_error_string(handle_) : nullptr;
    if (!text) return "cannot be read as an archive";
    // Some of libarchive's messages end in a line feed: the line is ours.
    std::string words = text;
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
      words.pop_back();
    return words;
  }

 private:
  static la_ssize_t ReadBlock(archive*, void* self, const void** block) {
    auto* reader = static_cast<Reader*>(self);
    *block = reader->buffer_;
    for (;;) {
      const ssize_t n = ::pread(reader->fd_, reader->buffer_, sizeof reader->buffer_,
                                static_cast<off_t>(reader->at_));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) reader->at_ += n;
      return n;
    }
  }

  static la_int64_t Seek(archive*, void* self, la_int64_t offset, int whence) {
    auto* reader = static_cast<Reader*>(self);
    struct stat info = {};
    la_int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = reader->at_;
    } else if (whence == SEEK_END) {
      if (::fstat(reader->fd_, &info) != 0) return ARCHIVE_FATAL;
      base = info.st_size;
    }
    if (base + offset < 0) return ARCHIVE_FATAL;
    reader->at_ = base + offset;
    return reader->at_;
  }

  static la_int64_t Skip(archive*, void* self, la_int64_t request) {
    static_cast<Reader*>(self)->at_ += request;
    return request;
  }

  int fd_;
  archive* handle_;
  la_int64_t at_ = 0;
  unsigned char buffer_[64 * 1024] = {};
};

class ArchiveMember final : public Member {
 public:
  ArchiveMember(std::unique_ptr<Reader> reader, std::size_t cap)
      : reader_(std::move(reader)), cap_(cap) {}

  long Read(std::uint8_t* buffer, std::size_t size) override {
    if (given_ >= cap_) {
      // One byte more tells a member that ends at the cap from one that goes on.
      std::uint8_t probe = 0;
      const la_ssize_t n = archive_read_data(reader_->handle(), &probe, 1);
      if (n == 0) return 0;
      problem_ = n < 0 ? reader_->Problem()
                       : "more than " + std::to_string(cap_ >> 20) +
                             " MiB to read in the archive (the rest is not inflated)";
      return -1;
    }
    const std::size_t want = std::min(size, cap_ - given_);
    const la_ssize_t n = archive_read_data(reader_->handle(), buffer, want);
    if (n < 0) {
      problem_ = reader_->Problem();
      return -1;
    }
    given_ += static_cast<std::size_t>(n);
    return static_cast<long>(n);
  }

  std::string Problem() const override { return problem_; }

 private:
  std::unique_ptr<Reader> reader_;
  std::size_t cap_;
  std::size_t given_ = 0;
  std::string problem_;
};

struct Entry {
  std::string path;
  mode_t type = 0;
};

class ArchiveSource final : public Source {
 public:
  ArchiveSource(int fd, std::vector<Entry> entries, std::size_t cap)
      : fd_(fd), entries_(std::move(entries)), cap_(cap) {
    for (const Entry& entry : entries_) paths_.push_back(entry.path);
    // Each of the pack's files is taken from the top, else from the first
    // folder in byte order that holds it: with more than one folder holding
    // them, the user is told which were read.
    std::set<std::string> holding, read;
    for (const char* name : kPackNames) {
      for (const std::string& path : paths_) {
        const std::string folder = MemberFolder(path);
        if (!folder.empty() && ChooseMember({path}, name)) holding.insert(folder);
      }
      if (const auto chosen = ChooseMember(paths_, name))
        read.insert(MemberFolder(paths_[*chosen]));
    }
    if (holding.size() > 1) {
      const auto list = [](const std::set<std::string>& folders) {
        std::string text;
        for (const std::string& folder : folders) {
          if (!text.empty()) text += ", ";
          text += folder.empty() ? "the top" : folder;
        }
        return text;
      };
      note_ = "the pack's files are in more than one folder (" + list(holding) + "); read from " +
              list(read);
    }
  }
  ~ArchiveSource() override { ::close(fd_); }
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;

  Opened Open(const std::string& name) override {
    Opened opened;
    const auto index = ChooseMember(paths_, name);
    if (!index) {
      opened.error = ENOENT;
      opened.reason = std::strerror(ENOENT);
      return opened;
    }
    if (entries_[*index].type != AE_IFREG) {
      opened.error = entries_[*index].type == AE_IFDIR ? EISDIR : EACCES;
      opened.reason = opened.error == EISDIR ? std::strerror(EISDIR) : "not a regular file";
      return opened;
    }
    // A fresh pass up to the member: the members before it are skipped, not
    // inflated, where the format allows it.
    auto reader = std::make_unique<Reader>(fd_);
    if (!reader->Open()) {
      opened.error = EIO;
      opened.reason = reader->Problem();
      return opened;
    }
    archive_entry* entry = nullptr;
    for (std::size_t i = 0; i <= *index; ++i) {
      if (archive_read_next_header(reader->handle(), &entry) < ARCHIVE_WARN) {
        opened.error = EIO;
        opened.reason = reader->Problem();
        return opened;
      }
    }
    opened.member = std::make_unique<ArchiveMember>(std::move(reader), cap_);
    return opened;
  }

  bool Holds(const std::string& name) override { return ChooseMember(paths_, name).has_value(); }
  std::string Note() const override { return note_; }

 private:
  int fd_;
  std::vector<Entry> entries_;
  std::vector<std::string> paths_;
  std::size_t cap_;
  std::string note_;
};

}  // namespace

std::unique_ptr<Source> OpenArchive(const std::string& path, std::string& problem,
                                    std::size_t memberReadCap) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
    return nullptr;
  }
  struct stat info = {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    problem = "not a folder or an archive";
    return nullptr;
  }
  // The member list, read once: the names decide which member is which file.
  std::vector<Entry> entries;
  {
    Reader reader(fd);
    if (!reader.Open()) {
      problem = "not a folder or an archive (" + reader.Problem() + ")";
      ::close(fd);
      return nullptr;
    }
    archive_entry* entry = nullptr;
    for (;;) {
      const int got = archive_read_next_header(reader.handle(), &entry);
      if (got == ARCHIVE_EOF) break;
      if (got < ARCHIVE_WARN) {
        problem = reader.Problem();
        ::close(fd);
        return nullptr;
      }
      const char* name = archive_entry_pathname(entry);
      entries.push_back({name ? name : "", archive_entry_filetype(entry)});
    }
  }
  problem.clear();
  return std::make_unique<ArchiveSource>(fd, std::move(entries), memberReadCap);
}

}  // namespace machine::pack
