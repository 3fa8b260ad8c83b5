// The arguments of a program that is handed its command line as one string,
// the way Windows hands it over.
#ifndef KESTRUNE_APP_WIN32_COMMANDLINE_H_
#define KESTRUNE_APP_WIN32_COMMANDLINE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The longest argument kept; the bytes past it are dropped.
constexpr std::size_t kArgumentCapacity = 4096;

// The arguments after the program's name. Arguments are separated by bytes
// of value 32 or less; double quotes group bytes, blanks included, and are
// dropped, with no escape character; a pair of double quotes in front of an
// argument is skipped.
std::vector<std::string> CommandArguments(std::string_view command_line);

#endif  // KESTRUNE_APP_WIN32_COMMANDLINE_H_
