/*
 * Picks the source a run reads its pack from and words the message about it. A path from the
 * command line is opened as given or reported as a problem. Without one the current folder is
 * used, unless it holds no pack files and the sample pack does.
 */
#include "driver/pack_open.h"

#include "hosts/printable.h"
#include "machine/pack/pack_archive.h"

namespace driver {

PackChoice OpenPack(const Options& options, const std::string& samplePack) {
  namespace pack = machine::pack;
  PackChoice choice;
  std::string problem;
  if (options.packPath.empty()) {
    choice.source = pack::CurrentFolder();
    // A program installed for every user has no pack beside it: run from a
    // folder without any of the pack's files, it shows the sample pack.
    if (!pack::HoldsAnyPackFile(*choice.source) && !samplePack.empty()) {
      // A sample that won't open is not an error: its reason in `problem` is dropped,
      // `choice.problem` stays empty and the source remains the current folder.
      if (auto sample = pack::OpenFolder(samplePack, problem);
          sample && pack::HoldsAnyPackFile(*sample)) {
        choice.source = std::move(sample);
        choice.note =
            "oxlview: none of the pack's files are in this folder: this was the sample pack in " +
            hosts::Printable(samplePack);
      } else {
        choice.note =
            "oxlview: none of the pack's files are in this folder, and there is no sample pack "
            "in " +
            hosts::Printable(samplePack);
      }
    }
    return choice;
  }
  choice.source = options.packIsArchive ? pack::OpenArchive(options.packPath, problem)
                                        : pack::OpenFolder(options.packPath, problem);
  if (!choice.source) {
    choice.problem =
        "oxlview: " + hosts::Printable(options.packPath) + ": " + hosts::Printable(problem);
  } else if (const std::string note = choice.source->Note(); !note.empty()) {
    choice.note = "oxlview: " + hosts::Printable(options.packPath) + ": " + hosts::Printable(note);
  }
  return choice;
}

}  // namespace driver
