#include "app/win32/CommandLine.h"

namespace {

constexpr char kQuote = '"';

bool IsSeparator(char byte) { return static_cast<unsigned char>(byte) <= ' '; }

// Reads the argument that starts at or after `at` into `argument`; returns
// where the next one may start.
std::size_t ReadArgument(std::string_view line, std::size_t at, std::string& argument) {
  argument.clear();
  for (;;) {
    while (at < line.size() && IsSeparator(line[at])) ++at;
    if (line.substr(at, 2) != "\"\"") break;
    at += 2;
  }
  const auto keep = [&argument](char byte) {
    if (argument.size() < kArgumentCapacity) argument.push_back(byte);
  };
  while (at < line.size() && !IsSeparator(line[at])) {
    if (line[at] == kQuote) {
      for (++at; at < line.size() && line[at] != kQuote; ++at) keep(line[at]);
      if (at < line.size()) ++at;
    } else {
      keep(line[at++]);
    }
  }
  return at;
}

}  // namespace

std::vector<std::string> CommandArguments(std::string_view command_line) {
  std::vector<std::string> arguments;
  std::string argument;
  std::size_t at = ReadArgument(command_line, 0, argument);
  // Only the end of the line reads as an empty argument: a pair of quotes
  // in front of one is skipped.
  while ((at = ReadArgument(command_line, at, argument)), !argument.empty()) {
    arguments.push_back(argument);
  }
  return arguments;
}
