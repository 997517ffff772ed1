// The pack's two modules, composed here: the main tune and the small
// alternate one for machines short of memory.
#pragma once

#include "tools/modmaker/mod_writer.h"

namespace modmaker {

// "QW-TRANS.MOD": twelve patterns, twenty positions, about two and a half minutes.
Module MainSong();
// "OXL1.DAT": three short patterns from the same tune, under 9 KiB in all.
Module SmallSong();

}  // namespace modmaker
