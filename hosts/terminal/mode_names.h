// A table of modes and their names, as the command line reads and lists
// them: each row has a `mode` and a `name`. Header only, as the tables are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hosts::terminal {

// The mode of that name, if a row has it.
template <typename Row, std::size_t N>
auto ModeNamed(const Row (&rows)[N], std::string_view name) -> std::optional<decltype(Row::mode)> {
  for (const Row& row : rows) {
    if (name == row.name) return row.mode;
  }
  return std::nullopt;
}

// The name of that mode ("?" for none of the table's).
template <typename Row, std::size_t N>
const char* NameOfMode(const Row (&rows)[N], decltype(Row::mode) mode) {
  for (const Row& row : rows) {
    if (row.mode == mode) return row.name;
  }
  return "?";
}

// "a, b or c"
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
