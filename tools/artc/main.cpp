// artc, the art compiler: checks the art sources and writes the catalogue.
//
//   artc --source-dir DIR --output FILE   build the catalogue source from DIR
//   artc --check FILE.art [--items FILE]  check the pictures of one source
//
// On a broken rule it prints the message and exits with status 1.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "tools/artc/artc.h"

namespace {

using artc::Error;
using artc::Picture;

// Opens `path` but names `shown` in the message, and `why` tells the user what the file is needed
// for. Binary mode passes the bytes on without newline translation.
std::string ReadFile(const std::string& path, const std::string& shown, const std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(shown + ": missing or unreadable; " + why);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Crunches a checked picture, decodes the stream back and requires exactly
// the same cells, so the catalogue draws what the source shows.
std::vector<std::uint8_t> CrunchChecked(const Picture& picture) {
  std::vector<std::uint8_t> stream = artc::Crunch(picture);
  const Picture back = artc::Decode(stream, picture.originRow);
  // Both grids are compared because a written cell of character 0 and attribute 0 equals an
  // untouched one; only `written` tells them apart.
  if (back.written != picture.written || back.cells != picture.cells)
    throw Error(picture.where + ": " + picture.name + ": the crunched stream draws other cells");
  return stream;
}

// The origin row must be set before CrunchChecked sees the picture, since the stream is both
// encoded and decoded from that row. Until then it holds the default of 1.
void PrepareAndCheck(Picture& picture, const artc::MenuItems* items) {
  picture.originRow = artc::OriginRow(picture.name);
  artc::CheckPicture(picture, items);
}

// Checks the pictures in file order and stops at the first broken rule, which leaves as an Error.
// Without an items file the menu texts themselves are not compared.
int CheckOne(const std::string& path, const std::string& itemsPath) {
  artc::MenuItems items;
  if (!itemsPath.empty())
    items = artc::ParseMenuItems(ReadFile(itemsPath, itemsPath, "given by --items"), itemsPath);
  for (Picture& picture : artc::ParseArt(ReadFile(path, path, "given by --check"), path)) {
    PrepareAndCheck(picture, itemsPath.empty() ? nullptr : &items);
    CrunchChecked(picture);
  }
  return 0;
}

// Reads, checks and crunches everything before it opens the output for writing, so a broken rule
// leaves an existing catalogue as it was.
int Build(const std::string& dir, const std::string& output) {
  struct Source {
    const char* file;
    std::vector<std::string> images;
  };
  const std::vector<std::string>& glyphs = artc::GlyphNames();
  // Each list is both what a file may contain and what it must contain; the loop below enforces
  // the two directions.
  const std::vector<Source> sources = {
      {"device_menu.art", {"DeviceMenuImage"}},
      {"file_menu.art", {"FileMenuImage"}},
      {"viewer_frame.art", {"ViewerFrameImage"}},
      {"logo.art", {"LogoStage1Image", "LogoStage2Image", "LogoFrame1"}},
      {"glyphs.art", glyphs},
  };
  // Messages name sources as art/FILE whatever directory was passed in, while `path` gives the
  // real location.
  auto shown = [](const std::string& file) { return "art/" + file; };
  auto path = [&](const std::string& file) { return dir + "/" + file; };

  const artc::MenuItems items =
      artc::ParseMenuItems(ReadFile(path("menu_items.txt"), shown("menu_items.txt"),
                                    "it holds the device and file menu item texts"),
                           shown("menu_items.txt"));

  std::map<std::string, Picture> pictures;
  for (const Source& source : sources) {
    // For logo.art this gives "the catalogue needs it for LogoStage1Image and 2 more".
    std::string why = "the catalogue needs it for " + source.images.front();
    if (source.images.size() > 1)
      why += " and " + std::to_string(source.images.size() - 1) + " more";
    const std::string text = ReadFile(path(source.file), shown(source.file), why);
    for (Picture& picture : artc::ParseArt(text, shown(source.file))) {
      // A copy, because the picture is moved into the map below while the messages still need its
      // name.
      const std::string name = picture.name;
      if (std::find(source.images.begin(), source.images.end(), name) == source.images.end())
        throw Error(shown(source.file) + ": image '" + name + "' does not belong in this file");
      if (!pictures.emplace(name, std::move(picture)).second)
        throw Error(shown(source.file) + ": image '" + name + "' is given twice");
    }
    // Strangers and duplicates are already rejected, so passing this means each listed image is
    // present exactly once and the later at() calls find theirs.
    for (const std::string& name : source.images)
      if (!pictures.count(name))
        throw Error(shown(source.file) + ": image '" + name + "' is missing");
  }

  artc::Catalogue catalogue;
  catalogue.items = items;
  // LogoFrame1 is checked here but not stored under its own name; it goes into the catalogue as
  // the first entry of frames.
  for (auto& [name, picture] : pictures) {
    PrepareAndCheck(picture, &items);
    if (name != "LogoFrame1") catalogue.images[name] = CrunchChecked(picture);
  }
  const Picture& frame1 = pictures.at("LogoFrame1");
  artc::CheckLayering(pictures.at("LogoStage1Image"), pictures.at("LogoStage2Image"), frame1);

  catalogue.scrollText =
      artc::ParseScrollText(ReadFile(path("scroll_text.txt"), shown("scroll_text.txt"),
                                     "it holds the title scroller's message"),
                            shown("scroll_text.txt"));

  const std::string bandFile = shown("band.txt");
  const auto band = artc::ParseBand(
      ReadFile(path("band.txt"), bandFile, "it places the band in the logo frames"), bandFile);
  // The copy keeps the origin row set above and takes the animation's name, because CheckPicture
  // picks its rules by name.
  Picture first = frame1;
  first.name = "LogoFrames[1]";
  artc::CheckPicture(first, nullptr);
  catalogue.frames.push_back(CrunchChecked(first));
  // Position decides the index: frame 1 already sits at 0, so frame n lands at n - 1 only while
  // the band entries come in ascending order. ComposeFrame sets the origin row itself, so
  // PrepareAndCheck is not needed.
  for (const artc::BandFrame& b : band) {
    const Picture frame = artc::ComposeFrame(frame1, b, bandFile);
    artc::CheckPicture(frame, nullptr);
    catalogue.frames.push_back(CrunchChecked(frame));
  }

  const std::string source = artc::CatalogueSource(catalogue);
  // The file is written only when it is absent or its text differs, so an unchanged catalogue
  // keeps its modification time and does not set off a rebuild of what depends on it.
  std::ifstream old(output, std::ios::binary);
  std::ostringstream oldText;
  if (old) oldText << old.rdbuf();
  if (!old || oldText.str() != source) {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out) throw Error(output + ": cannot write the catalogue");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, output, check, itemsPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "artc: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--source-dir")
      dir = value();
    else if (arg == "--output")
      output = value();
    else if (arg == "--check")
      check = value();
    else if (arg == "--items")
      itemsPath = value();
    else {
      std::cerr << "usage: artc --source-dir DIR --output FILE | --check FILE.art [--items FILE]\n";
      // Status 2 marks a wrong command line, apart from status 1 for a broken rule.
      return 2;
    }
  }
  try {
    // --check wins when build options are given as well.
    if (!check.empty()) return CheckOne(check, itemsPath);
    if (dir.empty() || output.empty()) {
      std::cerr << "usage: artc --source-dir DIR --output FILE | --check FILE.art [--items FILE]\n";
      return 2;
    }
    return Build(dir, output);
  } catch (const Error& e) {
    std::cerr << "artc: " << e.what() << "\n";
    return 1;
  }
}
