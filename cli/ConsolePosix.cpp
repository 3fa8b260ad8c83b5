#include "cli/Console.h"

// Terminals here take bytes: the UTF-8 a file gets.
TConsoleWrite WriteToConsole(const std::string&, std::string&) {
  return TConsoleWrite::kNotAConsole;
}
