// The first argument of a program that is handed its command line as one
// string, the way Windows hands it over.
#ifndef KESTRUNE_APP_WIN32_COMMANDLINE_H_
#define KESTRUNE_APP_WIN32_COMMANDLINE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The longest argument kept; the bytes past it are dropped.
constexpr std::size_t kArgumentCapacity = 4096;

// The argument after the program's name, or none when the line holds no
// more. Arguments are separated by bytes of value 32 or less; double quotes
// group bytes, blanks included, and are dropped, with no escape character;
// a pair of double quotes in front of an argument is skipped.
std::optional<std::string> FirstArgument(std::string_view command_line);

// Every argument after the program's name, read the same way; one that
// reads as empty is left out, as FirstArgument gives none for it.
std::vector<std::string> Arguments(std::string_view command_line);

#endif  // KESTRUNE_APP_WIN32_COMMANDLINE_H_
