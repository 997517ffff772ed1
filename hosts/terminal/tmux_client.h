// What tmux says of the terminal its client runs in: the features of the
// client (client_termfeatures), asked of the tmux server this process runs
// under (the one TMUX names) by running `tmux display-message -p`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hosts::terminal {

// The client's features as tmux lists them ("256,RGB,title,..."), or nothing
// where tmux did not answer within timeoutMillis (no tmux on PATH, another
// server, an old tmux). Runs tmux without a shell, its input and errors on
// /dev/null, and never leaves it running.
std::optional<std::string> TmuxClientFeatures(int timeoutMillis);

// Whether such a list names 24-bit colour (RGB, or Tc as tmux 3.1 called it).
bool FeaturesSayRgb(std::string_view features);

}  // namespace hosts::terminal
