// The names of a table of modes as the command line lists them: "a, b or c".
// Header only, as the tables are.
#pragma once

#include <cstddef>
#include <string>

namespace hosts::terminal {

// Each row has a `name`.
template <typename Row, std::size_t N>
std::string NamesOf(const Row (&rows)[N]) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += i + 1 == N ? " or " : ", ";
    out += rows[i].name;
  }
  return out;
}

}  // namespace hosts::terminal
