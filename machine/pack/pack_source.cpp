/*
 * Owns the program's one pack source. Installing another destroys the former, so a reference from
 * CurrentSource() must not be kept across InstallSource().
 */
#include "machine/pack/pack_source.h"

namespace machine::pack {

namespace {

std::unique_ptr<Source> installed;

}  // namespace

void InstallSource(std::unique_ptr<Source> source) {
  installed = std::move(source);
}

Source& CurrentSource() {
  if (!installed) installed = CurrentFolder();
  return *installed;
}

bool HoldsAnyPackFile(Source& source) {
  for (const char* name : kPackNames) {
    if (source.Holds(name)) return true;
  }
  return false;
}

}  // namespace machine::pack
