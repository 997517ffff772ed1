// The sound output of the web page: the page's Web Audio graph pulls the mixer
// (web_output.cpp says how).
#pragma once

#include <memory>

#include "music/player_output.h"

namespace hosts::audio {

// The player's opener of this output (music::UsePlayerOutput). The page has
// no offline runs.
std::unique_ptr<music::PlayerOutput> OpenWebOutput(music::ModuleMixer& mixer);

}  // namespace hosts::audio
