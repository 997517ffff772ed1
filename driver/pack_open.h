// Which pack a run reads: the one the command line names (a folder or an
// archive), else the current folder; and when the current folder holds none
// of the pack's files, the sample pack installed with the program.
#pragma once

#include <memory>
#include <string>

#include "driver/options.h"
#include "machine/pack/pack_source.h"

namespace driver {

struct PackChoice {
  std::unique_ptr<machine::pack::Source> source;  // null: `problem` says why
  std::string problem;                            // "oxlview: PATH: why", printable, for stderr
  // The line after the run: the sample pack stood in, or was looked for and
  // not found; an archive's files came from more than one folder.
  std::string note;
};

// Opens the pack before anything else is touched. `samplePack` is the folder
// of the installed sample pack (InstalledPackFolder()).
PackChoice OpenPack(const Options& options, const std::string& samplePack);

}  // namespace driver
