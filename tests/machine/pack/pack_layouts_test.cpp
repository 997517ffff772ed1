// Packs as people have them: names in any case, a ZIP or a tar (at the top or
// in one folder), a member built to inflate without end, and no pack at all
// with or without the installed sample pack. Each layout is opened as the
// program opens it, then the music starts and the viewer shows the NFO, or
// the run ends with the stated error.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "browser/viewer.h"
#include "driver/pack_open.h"
#include "hosts/headless_host.h"
#include "machine/pack/pack_archive.h"
#include "music/module_player.h"
#include "music/player_testing.h"
#include "tests/support/reset.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/screen_text.h"

namespace {

namespace fs = std::filesystem;

std::string SourceFile(const char* name) {
  std::ifstream in(std::string(OXL_SOURCE_DIR) + "/pack/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A text file in DOS form whose first line tells which copy was read.
std::string DosText(const std::string& firstLine) {
  return firstLine + "\r\nsecond line\r\n\x1a";
}

using Files = std::map<std::string, std::string>;  // path in the pack -> bytes ("NAME/": a folder)

// The whole pack under the given names, the NFO's first line saying `tag`.
Files Pack(const std::string& prefix, bool lowerCase, const std::string& tag) {
  auto name = [&](std::string n) {
    if (lowerCase)
      for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return prefix + n;
  };
  return {{name("QW-TRANS.MOD"), SourceFile("QW-TRANS.MOD")},
          {name("OXL1.DAT"), SourceFile("OXL1.DAT")},
          {name("OXL-0893.NFO"), DosText(tag)},
          {name("OXL-0893.TX2"), DosText("TX2")},
          {name("OXL-0893.TX1"), DosText("TX1")}};
}

enum class Form { kFolder, kZip, kTarGz };

void WriteArchive(const fs::path& path, Form form, const Files& files) {
  archive* out = archive_write_new();
  if (form == Form::kZip) {
    archive_write_set_format_zip(out);
  } else {
    archive_write_set_format_pax_restricted(out);
    archive_write_add_filter_gzip(out);
  }
  ASSERT_EQ(archive_write_open_filename(out, path.c_str()), ARCHIVE_OK);
  for (const auto& [name, bytes] : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, name.ends_with('/') ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, name.ends_with('/') ? 0755 : 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK);
    for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
      const std::size_t n = std::min<std::size_t>(1 << 20, bytes.size() - at);
      ASSERT_EQ(archive_write_data(out, bytes.data() + at, n), static_cast<la_ssize_t>(n));
    }
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

struct Layout {
  const char* what;
  Form form;
  Files files;
  bool fromCurrentFolder = false;  // no pack named: run in the folder
  bool withSample = false;         // an installed sample pack exists
  // What the run shows: the NFO's first line, or the error and its detail.
  std::string nfoFirstLine;
  int errorCode = 0;
  std::string errorDetail;
  std::uint16_t musicStatus = music::kPlayStarted;
  std::string noMusicBecause;
  bool sampleNote = false;  // a line after the run
  std::string noteSays;     // what that line says (empty: it names the sample pack's folder)
};

std::vector<Layout> Layouts() {
  Files lowerWithExact = Pack("", true, "lower");
  lowerWithExact["OXL-0893.NFO"] = DosText("exact");
  Files twoCases = Pack("", false, "exact");
  twoCases.erase("OXL-0893.NFO");
  twoCases["oXL-0893.NFO"] = DosText("oX");
  twoCases["Oxl-0893.nfo"] = DosText("Ox");  // 'O' < 'o': this one
  Files nestedDeeper = Pack("", false, "top");
  nestedDeeper["sub1/sub2/OXL-0893.NFO"] = DosText("deep");
  Files onlyDeep = Pack("a/b/", false, "deep");
  Files bomb = Pack("", false, "unused");
  bomb["OXL-0893.NFO"] = std::string(20u << 20, 'A');  // one line, never ending
  bomb["QW-TRANS.MOD"] = std::string(2u << 20, '\0');  // past the player's memory
  Files onlyMusic = {{"QW-TRANS.MOD", SourceFile("QW-TRANS.MOD")}};
  Files twoFolders = Pack("b/", false, "second");
  twoFolders.merge(Pack("a/", false, "first"));
  Files nfoFolder = Pack("", false, "unused");
  nfoFolder.erase("OXL-0893.NFO");
  nfoFolder["OXL-0893.NFO/"] = "";
  const std::string nfoIsFolder = "OXL-0893.NFO: Is a directory";
  const std::string noNfo = "OXL-0893.NFO: No such file or directory";
  const auto plays = music::kPlayStarted;
  const auto missing = music::kPlayNotAModule;
  const std::string noMod = "QW-TRANS.MOD: No such file or directory";
  return {
      {"exact names", Form::kFolder, Pack("", false, "exact"), false, false, "exact", 0, "", plays,
       "", false, ""},
      {"lower-case names", Form::kFolder, Pack("", true, "lower"), false, false, "lower", 0, "",
       plays, "", false, ""},
      {"the exact name before another case", Form::kFolder, lowerWithExact, false, false, "exact",
       0, "", plays, "", false, ""},
      {"mixed case: the first in byte order", Form::kFolder, twoCases, false, false, "Ox", 0, "",
       plays, "", false, ""},
      {"a ZIP", Form::kZip, Pack("", false, "zip"), false, false, "zip", 0, "", plays, "", false,
       ""},
      {"a ZIP with the pack in one folder, lower case", Form::kZip,
       Pack("oxl-0893/", true, "zip folder"), false, false, "zip folder", 0, "", plays, "", false,
       ""},
      {"a tar.gz: the top wins over deeper copies", Form::kTarGz, nestedDeeper, false, false, "top",
       0, "", plays, "", false, ""},
      {"a ZIP with the pack in two folders: the first in byte order, and said", Form::kZip,
       twoFolders, false, false, "first", 0, "", plays, "", true,
       "the pack's files are in more than one folder (a/, b/); read from a/"},
      {"a folder in place of the NFO", Form::kFolder, nfoFolder, false, false, "", 5, nfoIsFolder,
       plays, "", false, ""},
      {"a ZIP with a folder in place of the NFO: as in a folder", Form::kZip, nfoFolder, false,
       false, "", 5, nfoIsFolder, plays, "", false, ""},
      {"a ZIP with the pack two folders down", Form::kZip, onlyDeep, false, false, "", 2, noNfo,
       missing, noMod, false, ""},
      {"a ZIP whose members inflate without end", Form::kZip, bomb, false, false, "", 100,
       "OXL-0893.NFO: more than 16 MiB to read in the archive (the rest is not inflated)",
       music::kPlayOutOfMemory, "QW-TRANS.MOD: larger than the player's 1048576 bytes of memory",
       false, ""},
      {"no pack here, a sample pack installed",
       Form::kFolder,
       {},
       true,
       true,
       "sample",
       0,
       "",
       plays,
       "",
       true,
       ""},
      {"no pack here, none installed: where it was looked for is said",
       Form::kFolder,
       {},
       true,
       false,
       "",
       2,
       noNfo,
       missing,
       noMod,
       true,
       ""},
      {"only the music here: no sample pack in its place", Form::kFolder, onlyMusic, true, true, "",
       2, noNfo, plays, "", false, ""},
  };
}

class PackLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::ResetEverything(); }
  void TearDown() override {
    scratch_.Leave();
    test_support::ResetEverything();
  }

  static void WriteFiles(const fs::path& folder, const Files& files) {
    for (const auto& [name, bytes] : files) {
      if (name.ends_with('/')) {
        fs::create_directories(folder / name);
        continue;
      }
      fs::create_directories((folder / name).parent_path());
      std::ofstream(folder / name, std::ios::binary) << bytes;
    }
  }

  const test_support::ScratchFolder scratch_{"pack"};
  const fs::path root_ = scratch_.path();
  const fs::path previous_ = scratch_.startFolder();  // where the test began
};

TEST_F(PackLayoutTest, EachLayoutReachesTheViewerOrItsStatedEnd) {
  int index = 0;
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.what);
    test_support::ResetEverything();
    const fs::path here = root_ / std::to_string(index++);
    fs::create_directories(here / "run");
    driver::Options options;
    if (layout.fromCurrentFolder) {
      WriteFiles(here / "run", layout.files);
      fs::current_path(here / "run");
    } else if (layout.form == Form::kFolder) {
      WriteFiles(here / "pack", layout.files);
      options.packPath = (here / "pack").string();
    } else {
      options.packPath = (here / "pack.archive").string();
      options.packIsArchive = true;
      WriteArchive(options.packPath, layout.form, layout.files);
    }
    const fs::path sample = here / "sample";
    if (layout.withSample) WriteFiles(sample, Pack("", false, "sample"));

    driver::PackChoice choice = driver::OpenPack(options, sample.string());
    ASSERT_TRUE(choice.source) << choice.problem;
    EXPECT_EQ(!choice.note.empty(), layout.sampleNote) << choice.note;
    if (layout.sampleNote) {
      EXPECT_NE(choice.note.find(layout.noteSays.empty() ? sample.string() : layout.noteSays),
                std::string::npos)
          << choice.note;
      EXPECT_EQ(choice.note.find('\n'), std::string::npos) << choice.note;
    }
    machine::pack::InstallSource(std::move(choice.source));
    // The run's folder is never entered, and nothing is written anywhere.
    EXPECT_EQ(fs::current_path(), layout.fromCurrentFolder ? here / "run" : previous_);

    music::InitPlayer();
    music::PlayOffline(true);
    std::uint16_t status = 99;
    music::PlayModule(status, music::kDeviceSoundBlaster, 22000, 0, music::kPlayModeLoop,
                      "QW-TRANS.MOD");
    EXPECT_EQ(status, layout.musicStatus);
    EXPECT_EQ(music::MusicNotPlayedReason(), layout.noMusicBecause);
    music::StopPlayer();

    hosts::HeadlessHost host;
    host.TypeChar(13);  // the NFO, first in the menu
    host.TypeChar(27);
    try {
      browser::BrowseStep();
      EXPECT_EQ(layout.errorCode, 0);
      EXPECT_EQ(test_support::RowText(4, 1, static_cast<int>(layout.nfoFirstLine.size())),
                layout.nfoFirstLine);
    } catch (const machine::ProgramEnded& end) {
      EXPECT_EQ(end.exitCode, layout.errorCode);
      EXPECT_EQ(end.detail, layout.errorDetail);
    }
    fs::current_path(previous_);
  }
}

TEST_F(PackLayoutTest, WhatIsNotAPackIsRefusedBeforeTheRun) {
  std::ofstream(root_ / "notes.txt") << "just some text, not an archive\n";
  fs::create_directories(root_ / "folder");
  const struct {
    std::string path;
    bool archive;
    std::string problem;
  } cases[] = {
      {(root_ / "notes.txt").string(), true, "not a folder or an archive"},
      {(root_ / "missing").string(), false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    driver::Options options;
    options.packPath = c.path;
    options.packIsArchive = c.archive;
    const driver::PackChoice choice = driver::OpenPack(options, "");
    EXPECT_FALSE(choice.source);
    EXPECT_EQ(choice.problem.rfind("oxlview: " + c.path + ": " + c.problem, 0), 0u)
        << choice.problem;
  }
}

// The cap on what a member inflates: a member of exactly the cap reads whole
// to its end, one byte more fails saying so, in a ZIP and a tar.gz alike.
TEST_F(PackLayoutTest, AMemberOfExactlyTheCapReadsWholeOneByteMoreFails) {
  constexpr std::size_t kCap = 1u << 20;
  for (const Form form : {Form::kZip, Form::kTarGz}) {
    for (const std::size_t size : {kCap, kCap + 1}) {
      SCOPED_TRACE(std::to_string(size) + (form == Form::kZip ? " zip" : " tar.gz"));
      Files files = Pack("", false, "unused");
      files["OXL-0893.NFO"] = std::string(size, 'n');
      const fs::path path = root_ / (form == Form::kZip ? "cap.zip" : "cap.tar.gz");
      WriteArchive(path, form, files);
      std::string problem;
      const auto source = machine::pack::OpenArchive(path.string(), problem, kCap);
      ASSERT_TRUE(source) << problem;
      machine::pack::Opened opened = source->Open("OXL-0893.NFO");
      ASSERT_TRUE(opened.member) << opened.reason;
      std::vector<std::uint8_t> buffer(1000);  // reads that do not divide the cap
      std::size_t total = 0;
      long n = 0;
      // Bounded: a member that never ends must fail here, not hang.
      while (total <= kCap + 1 && (n = opened.member->Read(buffer.data(), buffer.size())) > 0) {
        total += static_cast<std::size_t>(n);
      }
      if (size == kCap) {
        EXPECT_EQ(n, 0);
        EXPECT_EQ(total, kCap);
      } else {
        EXPECT_EQ(n, -1);
        EXPECT_EQ(total, kCap);
        EXPECT_EQ(opened.member->Problem(),
                  "more than 1 MiB to read in the archive (the rest is not inflated)");
      }
    }
  }
}

// A member is inflated only as far as it is read: the viewer's 100 lines of
// a text of a million lines read a small part of it.
TEST_F(PackLayoutTest, AMemberIsReadOnlyAsFarAsTheProgramReads) {
  std::string huge;
  for (int i = 0; i < 1'000'000; ++i) huge += "line " + std::to_string(i) + "\r\n";
  Files files = Pack("", false, "unused");
  files["OXL-0893.NFO"] = huge;
  const fs::path path = root_ / "big.zip";
  WriteArchive(path, Form::kZip, files);
  std::string problem;
  // A cap of 1 MiB: the 13 MB member would fail past it, the 100 lines do not.
  auto source = machine::pack::OpenArchive(path.string(), problem, 1u << 20);
  ASSERT_TRUE(source) << problem;
  machine::pack::InstallSource(std::move(source));
  hosts::HeadlessHost host;
  host.TypeChar(13);
  host.TypeChar(27);
  browser::BrowseStep();
  EXPECT_EQ(browser::viewer.lineCount, 100);
  EXPECT_EQ(test_support::RowText(4, 1, 6), "line 0");
}

}  // namespace
